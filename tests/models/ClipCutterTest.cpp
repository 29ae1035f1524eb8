#include "models/ClipCutter.h"

#include "models/MediaProbe.h"

#include "TestMedia.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

using ClipCutter::Mode;

namespace {

// Every name in `folder`, hidden ones included: a temporary file left behind shows here.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A 10-s movie of numbered frames at 10 frames a second with a key frame every 2 s (frames 0,
// 20, 40, ...), in a folder of its own; clips go to a second folder.
class ClipCutterTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(movieDir.isValid() && clipDir.isValid());
        movie = movieDir.filePath(QStringLiteral("movie.mp4"));
        ASSERT_TRUE(makeNumberedClip(movie));
    }

    ClipCutter::Request request(double start, double end, Mode mode, const QString& name = QStringLiteral("clip.mp4")) {
        return ClipCutter::Request{movie, start, end, mode, clipDir.filePath(name)};
    }

    QTemporaryDir movieDir;
    QTemporaryDir clipDir;
    QString movie;
};

TEST_F(ClipCutterTest, FastStartsOnTheKeyFrameBeforeAndExactOnTheAskedFrame) {
    struct Case {
        const char* name;
        Mode mode;
        double start, end;
        int firstFrame;   // the movie's frame the clip starts with
        double duration;  // seconds
    };
    const Case cases[] = {
        // Frame 33 is no key frame: a copy starts with frame 20, the key frame before it.
        {"fast between key frames", Mode::fast, 3.3, 6.3, 20, 6.3 - 2.0},
        {"fast on a key frame", Mode::fast, 4.0, 7.0, 40, 3.0},
        {"exact on a frame", Mode::exact, 3.3, 6.3, 33, 3.0},
        // Between frames 33 and 34: the first frame at or after the start.
        {"exact between frames", Mode::exact, 3.35, 5.35, 34, 2.0 - 0.05},
        {"exact from the first frame", Mode::exact, 0.0, 1.5, 0, 1.5},
        // Key frame 40 is decoded at 3.8 s (before B-frames) but shown at 4.0: frame 39 needs the
        // group of pictures before it.
        {"fast just before a key frame", Mode::fast, 3.85, 5.85, 20, 5.85 - 2.0},
        {"exact just before a key frame", Mode::exact, 3.85, 5.85, 39, 2.0 - 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double reported = -1;
        const auto result = ClipCutter::cut(request(c.start, c.end, c.mode), nullptr, [&](double part) {
            EXPECT_GE(part, reported);  // never goes back
            reported = part;
        });
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(result.path, clipDir.filePath(QStringLiteral("clip.mp4")));
        EXPECT_GT(reported, 0.0);
        EXPECT_EQ(firstFrameNumber(result.path), c.firstFrame);
        // A copy may end a few frames late (frames shown after the end that were decoded before it).
        EXPECT_NEAR(MediaProbe::duration(result.path), c.duration, c.mode == Mode::fast ? 0.35 : 0.11);
        const auto tracks = MediaProbe::tracks(result.path);
        ASSERT_TRUE(tracks.has_value());
        EXPECT_EQ(tracks->size(), 2);  // video and sound
        EXPECT_EQ(entries(clipDir.path()), QStringList{QStringLiteral("clip.mp4")});
        QFile::remove(result.path);
    }
}

// The Cancel button sets the cut's own flag; a quit stops every cut under way.
TEST_F(ClipCutterTest, ACancelOrAQuitLeavesNothingInEitherMode) {
    for (const bool quit : {false, true}) {
        for (const Mode mode : {Mode::fast, Mode::exact}) {
            SCOPED_TRACE(std::string(quit ? "quit, " : "cancel, ") + (mode == Mode::fast ? "fast" : "exact"));
            std::atomic<bool> cancel{false};
            bool wrote = false;
            // Stopped once the clip is under way.
            const auto result = ClipCutter::cut(request(1.0, 9.0, mode), &cancel, [&](double) {
                wrote = true;
                if (quit)
                    ClipCutter::interruptAll();
                else
                    cancel = true;
            });
            EXPECT_TRUE(wrote);
            EXPECT_TRUE(result.cancelled);
            EXPECT_FALSE(result.ok());
            EXPECT_TRUE(result.error.isEmpty());
            EXPECT_EQ(entries(clipDir.path()), QStringList{});
            if (quit) {
                // No cut starts after a quit, until cuts are resumed.
                EXPECT_TRUE(ClipCutter::cut(request(1.0, 3.0, mode)).cancelled);
                ClipCutter::resumeForTesting();
                EXPECT_TRUE(ClipCutter::cut(request(1.0, 3.0, mode)).ok());
                QFile::remove(clipDir.filePath(QStringLiteral("clip.mp4")));
            }
        }
    }
}

// The file size limit makes the kernel refuse writes past it, as a full disk does.
TEST_F(ClipCutterTest, AWriteFailureLeavesNothingAndSaysWhy) {
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const Mode mode : {Mode::fast, Mode::exact}) {
        SCOPED_TRACE(mode == Mode::fast ? "fast" : "exact");
        rlimit small = old;
        small.rlim_cur = 8 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto result = ClipCutter::cut(request(0.0, 10.0, mode));
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.cancelled);
        EXPECT_TRUE(result.error.contains(clipDir.filePath(QStringLiteral("clip.mp4")))) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QStringLiteral("too large"))) << result.error.toStdString();
        EXPECT_EQ(entries(clipDir.path()), QStringList{});
    }
    std::signal(SIGXFSZ, oldHandler);
    // The same cut goes through without the limit: the limit was what stopped it.
    EXPECT_TRUE(ClipCutter::cut(request(0.0, 10.0, Mode::fast)).ok());
}

TEST_F(ClipCutterTest, AnExistingFileIsReplacedOnlyWhenAsked) {
    const QString taken = clipDir.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(writeFile(taken, "mine"));
    auto ask = request(1.0, 3.0, Mode::fast);
    const auto refused = ClipCutter::cut(ask);
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error.contains(taken)) << refused.error.toStdString();
    QFile kept(taken);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "mine");
    kept.close();

    ask.replaceExisting = true;
    const auto replaced = ClipCutter::cut(ask);
    ASSERT_TRUE(replaced.ok()) << replaced.error.toStdString();
    EXPECT_NEAR(MediaProbe::duration(taken), 3.0, 0.35);  // from the key frame at 0
    EXPECT_EQ(entries(clipDir.path()), QStringList{QStringLiteral("clip.mp4")});
}

TEST_F(ClipCutterTest, FailuresNameTheFileAndTheReason) {
    const QString noMovie = movieDir.filePath(QStringLiteral("gone.mp4"));
    const QString notAMovie = movieDir.filePath(QStringLiteral("text.mp4"));
    ASSERT_TRUE(writeFile(notAMovie, "not a movie at all"));
    struct Case {
        const char* name;
        ClipCutter::Request request;
        QString named;
    };
    const Case cases[] = {
        {"no movie", {noMovie, 1, 2, Mode::fast, clipDir.filePath(QStringLiteral("a.mp4"))}, noMovie},
        {"no movie inside", {notAMovie, 1, 2, Mode::exact, clipDir.filePath(QStringLiteral("a.mp4"))}, notAMovie},
        {"no folder",
         {movie, 1, 2, Mode::fast, clipDir.filePath(QStringLiteral("none/a.mp4"))},
         clipDir.filePath(QStringLiteral("none"))},
        {"start after the movie", {movie, 20, 25, Mode::fast, clipDir.filePath(QStringLiteral("a.mp4"))}, movie},
        {"end before start", {movie, 5, 4, Mode::exact, clipDir.filePath(QStringLiteral("a.mp4"))}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ClipCutter::cut(c.request);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.cancelled);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_TRUE(result.error.contains(c.named)) << result.error.toStdString();
        EXPECT_EQ(entries(clipDir.path()), QStringList{});
    }
}

TEST(ClipNaming, TitleTimeAndMarkMakeANameEveryFileSystemHolds) {
    struct Case {
        QString title;
        double seconds;
        QString mark;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("Raid night"), 3725.9, QStringLiteral("Death: Bob (F)"),
         QStringLiteral("Raid night 01-02-05 Death_ Bob (F).mp4")},
        {QStringLiteral("a/b"), 5, QStringLiteral("Mark: two\r\nlines <*?|\\\">"),
         QStringLiteral("a_b 00-00-05 Mark_ two lines _______.mp4")},
        {QStringLiteral("..hidden"), 59.999, QStringLiteral("Mark:  \t spaced  "),
         QStringLiteral("hidden 00-00-59 Mark_ spaced.mp4")},
        {QString(), 0, QString(), QStringLiteral("00-00-00.mp4")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipCutter::fileName(c.title, c.seconds, c.mark), c.expected) << c.expected.toStdString();

    // A long text is cut to what a file name holds, without splitting a character.
    const QString name = ClipCutter::fileName(QString(300, QChar(0x00E9)), 1, QStringLiteral("Mark: x"));
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.startsWith(QString(10, QChar(0x00E9))));
    EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
}

TEST(ClipNaming, AFreeNameIsFoundBesideTakenOnes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    EXPECT_EQ(ClipCutter::freePath(path), path);
    ASSERT_TRUE(writeFile(path, "x"));
    EXPECT_EQ(ClipCutter::freePath(path), dir.filePath(QStringLiteral("clip (2).mp4")));
    // Names given to earlier clips of the same batch count as taken.
    EXPECT_EQ(ClipCutter::freePath(path, {dir.filePath(QStringLiteral("clip (2).mp4"))}),
              dir.filePath(QStringLiteral("clip (3).mp4")));
}

}  // namespace

namespace {

bool ffmpeg(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                        QStringLiteral("error"), QStringLiteral("-y")} +
                                                arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

// Movies of other containers and codecs: an exact clip re-encodes whatever they hold; a fast one
// copies what MP4 can hold and says so for what it cannot.
TEST(ClipCutterContainers, ExactTakesAnyMovieAndFastSaysWhatMp4CannotHold) {
    QTemporaryDir dir;
    const QStringList video{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc=size=160x120:rate=30000/1001:duration=6")};
    const QStringList sound{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=duration=6:sample_rate=48000")};
    struct Case {
        QString name;
        QStringList codecs;
        bool fastCopies;
    };
    const Case cases[] = {
        // Vorbis has no place in MP4.
        {QStringLiteral("vorbis.mkv"),
         {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"), QStringLiteral("libvorbis")},
         false},
        // AVI names the sound's channels without their layout.
        {QStringLiteral("mp3.avi"),
         {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
          QStringLiteral("-ac"), QStringLiteral("2")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString movie = dir.filePath(c.name);
        ASSERT_TRUE(ffmpeg(video + sound + c.codecs + QStringList{movie}));
        const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
        const auto exact = ClipCutter::cut({movie, 2.3, 4.3, Mode::exact, clip});
        ASSERT_TRUE(exact.ok()) << exact.error.toStdString();
        EXPECT_NEAR(MediaProbe::duration(clip), 2.0, 0.05);
        QFile::remove(clip);
        const auto fast = ClipCutter::cut({movie, 2.3, 4.3, Mode::fast, clip});
        EXPECT_EQ(fast.ok(), c.fastCopies) << fast.error.toStdString();
        if (!c.fastCopies) {
            EXPECT_TRUE(fast.error.contains(QStringLiteral("vorbis"))) << fast.error.toStdString();
            EXPECT_TRUE(fast.error.contains(QStringLiteral("exact"))) << fast.error.toStdString();
            EXPECT_FALSE(QFileInfo::exists(clip));
        }
        QFile::remove(clip);
    }
}
