/*
 * Tests the three mark export forms (an FFmetadata chapter file, a timestamped chapter list and a
 * CSV table) by comparing their exact bytes for lists of subtitle items. It also writes files
 * through MarkExport::write and has ffmpeg, ffprobe and mpv read the FFmetadata output back. The
 * helper cue builds items and panelList gives a shared list out of time order. The helper run
 * launches an external tool and captures its output, and chaptersInMp4 muxes a chapter file into
 * an MP4 copy and reads the chapters back. The file tests rely on the TempFiles folder helpers and
 * on those three programs being runnable.
 */
#include "subtitles/MarkExport.h"

#include "TempFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace {

// A negative etime means no end was given, so the item lasts two seconds: cue(10, ...) ends at 12.
SubtitleItem cue(double stime, const QString& text, ItemColor color = ItemColor::white, double etime = -1) {
    return SubtitleItem(stime, etime < 0 ? stime + 2 : etime, text, color, 0);
}

// A marks panel's list as the model holds it: every kind, one note of two lines, out of time order.
QList<SubtitleItem> panelList() {
    return {
        cue(65.5, QStringLiteral("Mark: Opening fight"), ItemColor::gray),
        cue(10, QStringLiteral("Death: Bob (F)"), ItemColor::green),
        cue(120.25, QStringLiteral("first line\r\nsecond line")),
        cue(150, QStringLiteral("Death: Ann (E)"), ItemColor::orange),
    };
}

// finished stays false when the wait times out. exitCode starts at -1 until the process reports
// one.
struct Ran {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// Waits up to 120 seconds and keeps only stdout. A nonzero exit adds a test failure that shows
// stderr but still returns, so callers must check finished and exitCode themselves.
Ran run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    Ran ran;
    ran.finished = process.waitForFinished(120000);
    ran.exitCode = process.exitCode();
    ran.output = process.readAllStandardOutput();
    if (ran.exitCode != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
    return ran;
}

// Start and end are in seconds as ffprobe reports them; title is the chapter's title tag.
struct Chapter {
    double start;
    double end;
    QString title;
};

// The chapters of `clip` once FFmpeg put the metadata file `chapters` into an MP4 copy of it
// (which, unlike MKV, has no gaps between chapters), as ffprobe reads them.
QList<Chapter> chaptersInMp4(const QString& clip, const QString& chapters, const QString& copy) {
    // Input 1, the metadata file, supplies both the global metadata and the chapters. Streams are
    // copied without re-encoding, and -y overwrites a copy left from an earlier run.
    const Ran ffmpeg = run(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                            QStringLiteral("-y"), QStringLiteral("-i"), clip, QStringLiteral("-i"), chapters,
                            QStringLiteral("-map_metadata"), QStringLiteral("1"), QStringLiteral("-map_chapters"),
                            QStringLiteral("1"), QStringLiteral("-codec"), QStringLiteral("copy"), copy});
    // A failed mux yields an empty list, which the callers' size assertions then report.
    if (!ffmpeg.finished || ffmpeg.exitCode != 0)
        return {};
    const Ran ffprobe =
        run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_chapters"),
                                        QStringLiteral("-of"), QStringLiteral("json"), copy});
    QList<Chapter> found;
    for (const QJsonValue value :
         QJsonDocument::fromJson(ffprobe.output).object().value(QStringLiteral("chapters")).toArray()) {
        const QJsonObject chapter = value.toObject();
        found.append({chapter.value(QStringLiteral("start_time")).toString().toDouble(),
                      chapter.value(QStringLiteral("end_time")).toString().toDouble(),
                      chapter.value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString()});
    }
    return found;
}

}  // namespace

// Items come out sorted by start, in milliseconds (65.5 s becomes 65500). Each chapter ends where
// the next begins, and the last ends at the duration (200 s becomes 200000). Because the first
// item starts at 10 s, an Intro chapter fills 0 to 10000. The CR LF inside a note becomes one
// space. An empty list gives only the header line.
TEST(MarkExportTest, FFmetadataHasOneChapterPerItemInTimeOrder) {
    const QByteArray expected =
        ";FFMETADATA1\n"
        "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=10000\ntitle=Intro\n"
        "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=10000\nEND=65500\ntitle=Death: Bob (F)\n"
        "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=65500\nEND=120250\ntitle=Mark: Opening fight\n"
        "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=120250\nEND=150000\ntitle=first line second line\n"
        "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=150000\nEND=200000\ntitle=Death: Ann (E)\n";
    EXPECT_EQ(MarkExport::ffmetadata(panelList(), 200), expected);
    EXPECT_EQ(MarkExport::ffmetadata({}, 200), QByteArray(";FFMETADATA1\n"));
}

TEST(MarkExportTest, FFmetadataEscapesTitlesAndNeverEndsAChapterAtItsStart) {
    const QList<SubtitleItem> items{
        cue(5, QStringLiteral("Mark: a=b;c#d\\e"), ItemColor::gray),
        cue(5, QStringLiteral("same start")),
        cue(0.0004, QStringLiteral("rounds to zero")),
        cue(30, QStringLiteral("after the end")),
    };
    const QByteArray expected =
        ";FFMETADATA1\n"
        "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=5000\ntitle=rounds to zero\n"
        "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\nEND=5001\ntitle=Mark: a\\=b\\;c\\#d\\\\e\n"
        "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\nEND=30000\ntitle=same start\n"
        "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=30000\nEND=30001\ntitle=after the end\n";
    EXPECT_EQ(MarkExport::ffmetadata(items, 20), expected);
}

// Lines read "MM:SS title" with seconds truncated, not rounded: 75.9 gives 01:15 and 0.4 gives
// 00:00, so that list needs no Intro line. A duration of 3600 already puts hours on every line, so
// 3725 gives 01:02:05. Items in the same whole second share one line joined by " / ". Unlike
// ffmetadata, an empty list gives empty output.
TEST(MarkExportTest, ChapterListStartsAtZero) {
    struct Case {
        const char* name;
        QList<SubtitleItem> items;
        double duration;
        QByteArray expected;
    };
    const QList<Case> cases{
        {"first item at the start",
         {cue(0.4, QStringLiteral("Mark: Cold open"), ItemColor::gray), cue(75.9, QStringLiteral("Later"))},
         600,
         "00:00 Mark: Cold open\n01:15 Later\n"},
        {"first item later: an intro line", panelList(), 200,
         "00:00 Intro\n00:10 Death: Bob (F)\n01:05 Mark: Opening fight\n02:00 first line second line\n02:30 Death: Ann "
         "(E)\n"},
        {"an hour-long movie: hours on every line",
         {cue(0, QStringLiteral("Start")), cue(3725, QStringLiteral("End game"))},
         3600,
         "00:00:00 Start\n01:02:05 End game\n"},
        {"two marks in one second share its line",
         {cue(32.2, QStringLiteral("Death: Bob (F)"), ItemColor::green),
          cue(32.9, QStringLiteral("Mark: door"), ItemColor::gray), cue(33, QStringLiteral("Later"))},
         100,
         "00:00 Intro\n00:32 Death: Bob (F) / Mark: door\n00:33 Later\n"},
        {"no items", {}, 100, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkExport::chapterList(c.items, c.duration), c.expected) << c.name;
    // The optional third argument replaces "Intro" as the text of the 00:00 line.
    EXPECT_EQ(MarkExport::chapterList({cue(42, QStringLiteral("x"))}, 100, QStringLiteral("My Movie")),
              QByteArray("00:00 My Movie\n00:42 x\n"));
}

// Rows are sorted by start, with times at three decimals and a header row first. The kind column
// reads mark, cue or death with its letter. A field holding a comma, quote or line break is
// quoted, inner quotes are doubled, and a CR LF in the text stays inside the quotes.
TEST(MarkExportTest, CsvQuotesPerRfc4180WithCrlfLineEnds) {
    const QList<SubtitleItem> items{
        cue(1.0005, QStringLiteral("plain"), ItemColor::white, 3.25),
        cue(0, QStringLiteral("Mark: comma, here"), ItemColor::gray, 2),
        cue(7, QStringLiteral("Death: \"Red\" (F)"), ItemColor::green, 9),
        cue(8, QStringLiteral("Death: two\r\nlines (E)"), ItemColor::orange, 10.5),
    };
    const QByteArray expected =
        "start,end,kind,text\r\n"
        "0.000,2.000,mark,\"Mark: comma, here\"\r\n"
        "1.001,3.250,cue,plain\r\n"
        "7.000,9.000,death F,\"Death: \"\"Red\"\" (F)\"\r\n"
        "8.000,10.500,death E,\"Death: two\r\nlines (E)\"\r\n";
    EXPECT_EQ(MarkExport::csv(items), expected);
}

// Cells a spreadsheet would evaluate start with "'"; anything else is written as it is.
TEST(MarkExportTest, CsvCellsASpreadsheetWouldEvaluateAreNeutralised) {
    // A cell starting with =, +, -, @, tab or CR gets an apostrophe, and quoting is applied after
    // that when the cell holds a quote, comma or CR. A leading space or any text before the =
    // leaves the cell unchanged.
    const struct {
        const char* text;
        const char* cell;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1+1", "'+1+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=1,2", "\"'=1,2\""},
        {"Mark: =1", "Mark: =1"},
        {" =1", " =1"},
        {"a-b", "a-b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Each case uses one white item from 1 to 2 s, so only the text cell differs between
        // cases.
        const QByteArray csv = MarkExport::csv({cue(1, QString::fromUtf8(c.text), ItemColor::white, 2)});
        EXPECT_EQ(csv, QByteArray("start,end,kind,text\r\n1.000,2.000,cue,") + c.cell + "\r\n") << c.text;
    }
}

TEST(MarkExportTest, EveryFormCarriesTheSameTextsAndNoneTheTitleLine) {
    QList<SubtitleItem> items = panelList();
    // Both added items start at 1 s, before Bob at 10, so if they were exported they would become
    // the first chapter or line.
    items << cue(1, QStringLiteral("Start: Night Run")) << cue(1, QStringLiteral("BID: com.example.game"));
    const QString chapters = QString::fromUtf8(MarkExport::chapterList(items, 200, QStringLiteral("Night Run")));
    const QString metadata = QString::fromUtf8(MarkExport::ffmetadata(items, 200));
    const QString table = QString::fromUtf8(MarkExport::csv(items));
    for (const QString& text :
         {QStringLiteral("Death: Bob (F)"), QStringLiteral("Mark: Opening fight"), QStringLiteral("Death: Ann (E)")}) {
        EXPECT_EQ(chapters.count(text), 1) << qPrintable(text);
        // Titles are matched with their newline and CSV cells with their comma and CR LF, so each
        // hit must be a whole field rather than part of a longer text.
        EXPECT_EQ(metadata.count(QStringLiteral("title=") + text + u'\n'), 1) << qPrintable(text);
        EXPECT_EQ(table.count(u',' + text + QStringLiteral("\r\n")), 1) << qPrintable(text);
    }
    for (const QString& form : {chapters, metadata, table}) {
        EXPECT_FALSE(form.contains(QStringLiteral("Start:"))) << qPrintable(form);
        EXPECT_FALSE(form.contains(QStringLiteral("BID:"))) << qPrintable(form);
    }
    EXPECT_EQ(chapters.count(QStringLiteral("Night Run")), 1);  // the 00:00 line only
    EXPECT_TRUE(chapters.startsWith(QStringLiteral("00:00 Night Run\n00:10 Death: Bob (F)\n")));
    EXPECT_EQ(metadata.count(QStringLiteral("[CHAPTER]")), 4 + 1);  // the marks and the intro
    EXPECT_EQ(table.count(QStringLiteral("\r\n")), 1 + 4 + 1);      // header, 4 rows, one quoted line break
}

// Gives these tests the TempFiles folder helpers such as path, url and contents.
class MarkExportFileTest : public TempFiles {};

// write returns whether the file was written, and the CSV written equals csv() of the same list. A
// path inside a missing folder fails and fills the error string.
TEST_F(MarkExportFileTest, WritesTheChosenFormatAndReportsFailure) {
    ASSERT_TRUE(MarkExport::write(path(QStringLiteral("marks.csv")), MarkExport::Format::csv, panelList(), 200));
    EXPECT_EQ(contents(url(QStringLiteral("marks.csv"))), MarkExport::csv(panelList()));

    QString error;
    EXPECT_FALSE(MarkExport::write(path(QStringLiteral("missing/marks.txt")), MarkExport::Format::ffmetadata,
                                   panelList(), 200, QStringLiteral("Intro"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// The exported file as FFmpeg and mpv read it: times and titles arrive whole, escapes and
// non-ASCII text included.
TEST_F(MarkExportFileTest, FFmpegEmbedsTheChaptersAndMpvReadsThem) {
    const QString clip = path(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(makeClip(clip, ClipShape{10.0, QStringLiteral("160x120"), false, true, 25}));
    const QList<SubtitleItem> items{
        cue(0, QStringLiteral("Mark: Start"), ItemColor::gray),
        cue(2.5, QStringLiteral("Mark: a=b; c#d \\ e"), ItemColor::gray),
        cue(6.125, QStringLiteral("Death: Zoë 東京 (E)"), ItemColor::orange),
    };
    // Each end is the next start and the last is the duration given to write (10). The escaped
    // characters and the non-ASCII title must come back unescaped and whole.
    const QList<Chapter> expected{
        {0, 2.5, QStringLiteral("Mark: Start")},
        {2.5, 6.125, QStringLiteral("Mark: a=b; c#d \\ e")},
        {6.125, 10, QStringLiteral("Death: Zoë 東京 (E)")},
    };
    const QString chapters = path(QStringLiteral("chapters.txt"));
    ASSERT_TRUE(MarkExport::write(chapters, MarkExport::Format::ffmetadata, items, 10));

    const QList<Chapter> probed = chaptersInMp4(clip, chapters, path(QStringLiteral("with-chapters.mp4")));
    ASSERT_EQ(probed.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(probed[i].start, expected[i].start) << i;
        EXPECT_DOUBLE_EQ(probed[i].end, expected[i].end) << i;
        EXPECT_EQ(probed[i].title, expected[i].title);
    }

    // mpv prints the chapter list it read once playback starts.
    QString message = QStringLiteral("CHAPTERS ${chapter-list/count}");
    for (qsizetype i = 0; i < expected.size(); ++i)
        message += QStringLiteral("|${=chapter-list/%1/time}|${chapter-list/%1/title}").arg(i);
    // --no-config keeps user settings out, the null outputs need no screen or sound, and --end=0.1
    // stops almost at once. The status line is emptied so the playing message is the line the test
    // searches for in stdout.
    const Ran mpv =
        run(QStringLiteral("mpv"),
            {QStringLiteral("--no-config"), QStringLiteral("--vo=null"), QStringLiteral("--ao=null"),
             QStringLiteral("--end=0.1"), QStringLiteral("--term-status-msg="),
             QStringLiteral("--chapters-file=") + chapters, QStringLiteral("--term-playing-msg=") + message, clip});
    ASSERT_TRUE(mpv.finished && mpv.exitCode == 0);
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("^CHAPTERS (.*)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(mpv.output));
    ASSERT_TRUE(line.hasMatch()) << mpv.output.toStdString();
    const QStringList fields = line.captured(1).split(u'|');
    // The count field plus a time and a title for each chapter: 1 + 2 × 3 = 7 fields here.
    ASSERT_EQ(fields.size(), 1 + 2 * expected.size()) << line.captured(1).toStdString();
    EXPECT_EQ(fields[0].toInt(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Half a millisecond of tolerance, matching the millisecond timebase of the chapter file.
        EXPECT_NEAR(fields[1 + 2 * i].toDouble(), expected[i].start, 0.0005) << i;
        EXPECT_EQ(fields[2 + 2 * i], expected[i].title) << i;
    }
}

// MP4 chapters have no gaps: without a chapter from 0, the first mark's would start at 0 there.
TEST_F(MarkExportFileTest, InAnMp4TheFirstMarkKeepsItsStartBehindAnIntroChapter) {
    // Passing a title makes write add a chapter from 0 to 4 named Night Run, so the death mark
    // keeps its start of 4 s after the MP4 mux.
    const QString clip = path(QStringLiteral("later.mp4"));
    ASSERT_TRUE(makeClip(clip, ClipShape{10.0, QStringLiteral("160x120"), false, true, 25}));
    const QString chapters = path(QStringLiteral("later.ffmeta.txt"));
    ASSERT_TRUE(MarkExport::write(chapters, MarkExport::Format::ffmetadata,
                                  {cue(4, QStringLiteral("Death: Bob (F)"), ItemColor::green),
                                   cue(7.5, QStringLiteral("Mark: door"), ItemColor::gray)},
                                  10, QStringLiteral("Night Run")));
    const QList<Chapter> probed = chaptersInMp4(clip, chapters, path(QStringLiteral("later-chapters.mp4")));
    ASSERT_EQ(probed.size(), 3);
    const Chapter expected[] = {{0, 4, QStringLiteral("Night Run")},
                                {4, 7.5, QStringLiteral("Death: Bob (F)")},
                                {7.5, 10, QStringLiteral("Mark: door")}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(probed[i].start, expected[i].start) << i;
        EXPECT_DOUBLE_EQ(probed[i].end, expected[i].end) << i;
        EXPECT_EQ(probed[i].title, expected[i].title) << i;
    }
}
