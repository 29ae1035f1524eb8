// Runs `reelnook --export-clips` as a script would: without any display, reading what it prints.
#include "models/MediaProbe.h"

#include "TestMedia.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The result of one run. exitCode stays -1 when the program is still running after 120 s or does
// not exit normally, and then nothing is read.
struct ProgramRun {
    int exitCode = -1;
    QStringList printed;  // stdout lines
    QString told;         // stderr
};

// The program with no display of any kind: a window it tried to open would end it.
ProgramRun reelnook(const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The display variables are removed only from the copy handed to the child; the test's own
    // environment is unchanged.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(env);
    // The program is expected next to the test executable.
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/reelnook"), arguments);
    ProgramRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    // Blank lines are dropped, so printed holds only the lines that have text.
    run.printed = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.told = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A movie of numbered frames whose sidecar has a title, a plain cue and one mark of each kind.
class ClipCommand : public testing::Test {
protected:
    void SetUp() override {
        movie = dir.filePath(QStringLiteral("raid.mp4"));
        ASSERT_TRUE(makeNumberedClip(movie));
        // The cues are not in time order: the 6.5 s death comes before the 2 s and 4 s marks, and
        // the expectations below are in time order. The Start: cue supplies the Raid night title
        // in clip names, and the plain cue matches no kind.
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("raid.srt")),
                              "1\r\n00:00:00,000 --> 00:00:01,000\r\n"
                              "Start: Raid night\r\n\r\n"
                              "2\r\n00:00:01,000 --> 00:00:02,000\r\n"
                              "just a line\r\n\r\n"
                              "3\r\n00:00:06,500 --> 00:00:07,000\r\n"
                              "Death: Eve (E)\r\n\r\n"
                              "4\r\n00:00:02,000 --> 00:00:03,000\r\n"
                              "Mark: door\r\n\r\n"
                              "5\r\n00:00:04,000 --> 00:00:05,000\r\n"
                              "Death: Bob (F)\r\n\r\n"));
        // The clips folder must exist beforehand, since a missing --out folder is one of the error
        // cases.
        ASSERT_TRUE(QDir().mkpath(out()));
    }
    QString out() const { return dir.filePath(QStringLiteral("clips")); }
    QString clip(const char* name) const { return out() + u'/' + QString::fromUtf8(name); }

    QTemporaryDir dir;
    QString movie;
};

TEST_F(ClipCommand, WritesOneClipPerMatchingMarkAndPrintsTheirPaths) {
    const QString door = clip("Raid night 00-00-02 Mark_ door.mp4");
    const QString bob = clip("Raid night 00-00-04 Death_ Bob (F).mp4");
    const QString eve = clip("Raid night 00-00-06 Death_ Eve (E).mp4");
    struct Case {
        const char* kind;
        QStringList expected;  // in time order
    };
    // Each --kind filter picks its marks: all three, only the Mark: cue, both deaths, or the F or
    // E death alone.
    const Case cases[] = {
        {"all", {door, bob, eve}}, {"mark", {door}}, {"death", {bob, eve}}, {"death-f", {bob}}, {"death-e", {eve}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const ProgramRun run =
            reelnook({QStringLiteral("--export-clips"), movie, QStringLiteral("--kind"), QString::fromLatin1(c.kind),
                      QStringLiteral("--before"), QStringLiteral("1"), QStringLiteral("--after"), QStringLiteral("1.5"),
                      QStringLiteral("--out"), out()});
        EXPECT_EQ(run.exitCode, 0) << run.told.toStdString();
        EXPECT_EQ(run.printed, c.expected);
        for (const QString& path : c.expected) {
            // A copy starts on the key frame before (frames 0, 20, 40, 60: every 2 s).
            EXPECT_GE(MediaProbe::duration(path), 2.5 - 0.05) << path.toStdString();
            EXPECT_LE(MediaProbe::duration(path), 2.5 + 2.0 + 0.35) << path.toStdString();
            QFile::remove(path);
        }
        // Every expected clip was removed just above, so an empty folder, hidden files included,
        // shows that nothing else was written. It also gives the next case an empty folder.
        EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }
}

TEST_F(ClipCommand, ExactClipsStartOnTheMarkAndNothingIsOverwritten) {
    const QStringList arguments{QStringLiteral("--export-clips"),
                                movie,
                                QStringLiteral("--kind"),
                                QStringLiteral("death-f"),
                                QStringLiteral("--before"),
                                QStringLiteral("0.7"),
                                QStringLiteral("--exact"),
                                QStringLiteral("--out"),
                                out()};
    const ProgramRun first = reelnook(arguments);
    ASSERT_EQ(first.exitCode, 0) << first.told.toStdString();
    const QString bob = clip("Raid night 00-00-04 Death_ Bob (F).mp4");
    EXPECT_EQ(first.printed, QStringList{bob});
    EXPECT_EQ(firstFrameNumber(bob), 33);  // 4.0 - 0.7 s at 10 frames a second
    // Without --after, the expected length is the 0.7 s before the mark plus 5.0 s, within 0.11 s.
    EXPECT_NEAR(MediaProbe::duration(bob), 0.7 + 5.0, 0.11);

    // The same again: a second name, the first clip kept.
    const qint64 size = QFileInfo(bob).size();
    // Running the same export again must not replace the clip: the new one gets a (2) suffix and
    // the first keeps its size.
    const ProgramRun second = reelnook(arguments);
    ASSERT_EQ(second.exitCode, 0) << second.told.toStdString();
    EXPECT_EQ(second.printed, QStringList{clip("Raid night 00-00-04 Death_ Bob (F) (2).mp4")});
    EXPECT_EQ(QFileInfo(bob).size(), size);
}

TEST_F(ClipCommand, ErrorsAreToldAndEndWithAFailure) {
    const QString bare = dir.filePath(QStringLiteral("bare.mp4"));
    // A 2 s numbered clip with no sidecar beside it.
    ASSERT_TRUE(makeNumberedClip(bare, {.seconds = 2}));
    const QString broken = dir.filePath(QStringLiteral("broken.mp4"));
    // broken.mp4 does have a sidecar, so its failure comes from reading the movie itself.
    ASSERT_TRUE(writeFile(broken, "no movie here"));
    ASSERT_TRUE(
        writeFile(dir.filePath(QStringLiteral("broken.srt")), "1\r\n00:00:01,000 --> 00:00:02,000\r\nMark: x\r\n\r\n"));
    const QString aFile = dir.filePath(QStringLiteral("raid.srt"));
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString told;  // a part of what stderr says
    };
    const QString exportClips = QStringLiteral("--export-clips");
    // Problems with files end with exit code 1 and invalid arguments with 2. Each case expects the
    // offending path or value on stderr and nothing on stdout.
    const Case cases[] = {
        {"no sidecar", {exportClips, bare}, 1, dir.filePath(QStringLiteral("bare.srt"))},
        {"no movie", {exportClips, dir.filePath(QStringLiteral("gone.mp4"))}, 1, QStringLiteral("no such file")},
        {"unreadable movie", {exportClips, broken}, 1, broken},
        {"no folder",
         {exportClips, movie, QStringLiteral("--out"), dir.filePath(QStringLiteral("none"))},
         1,
         dir.filePath(QStringLiteral("none"))},
        {"a file for a folder", {exportClips, movie, QStringLiteral("--out"), aFile}, 1, aFile},
        {"unknown kind",
         {exportClips, movie, QStringLiteral("--kind"), QStringLiteral("boss")},
         2,
         QStringLiteral("boss")},
        {"negative seconds",
         {exportClips, movie, QStringLiteral("--before"), QStringLiteral("-3")},
         2,
         QStringLiteral("--before")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = reelnook(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.told.toStdString();
        EXPECT_TRUE(run.printed.isEmpty());
        EXPECT_TRUE(run.told.contains(c.told)) << run.told.toStdString();
    }
    // Nothing was written anywhere.
    EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    // No partial file and no clip named with a time was left in the movie's folder either.
    EXPECT_EQ(
        QDir(dir.path()).entryList({QStringLiteral("*part*"), QStringLiteral("*00-00*")}, QDir::Files | QDir::Hidden),
        QStringList{});
}

}  // namespace
