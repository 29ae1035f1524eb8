/*
 * Tests of the movie library model. Each test builds files in a temporary movies folder that the
 * global app state is pointed at, runs MoviesViewModel refreshes to their end, and checks the
 * published items, their order, when and how often the list changed, and the lengths that arrive
 * afterwards. The Library fixture wires one observer to the model's row signals, its
 * lengthMeasured signal and the global "videoUpdated" event, and counts each of them. A
 * LibraryClock shared with the model lets a test move the scanner's "now" forward, so freshly
 * written files count as settled. The last test checks FileStamp and StampedCache directly: a file
 * time far ahead of the clock is not a recent change.
 */
#include "models/MoviesViewModel.h"

#include "TestMedia.h"
#include "core/AppState.h"
#include "core/Events.h"
#include "models/FileStamp.h"
#include "models/FolderWatch.h"
#include "models/MediaProbe.h"
#include "models/StampedCache.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>

namespace {

// The fields of a record that a scan determines; ids are fresh on every scan.
struct Row {
    QString file;
    QString time;
    QString text;
    QString BID;
    double duration = 0;
    // The defaulted equality compares all five fields, and the duration exactly, so rows from two
    // lists match only when the same measured value was kept.
    friend bool operator==(const Row&, const Row&) = default;
    // Lets gtest print a Row in failure messages instead of its raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Row& r) {
        return out << "{" << r.file.toStdString() << ", " << r.time.toStdString() << ", " << r.text.toStdString()
                   << ", " << r.BID.toStdString() << ", " << r.duration << "}";
    }
};

// Keeps the model's order and reduces each URL to its file name, so expected rows can be written
// without the temporary folder's path.
QList<Row> rows(const QList<VideoItem>& items) {
    QList<Row> result;
    for (const auto& item : items)
        result.append({QFileInfo(item.url().toLocalFile()).fileName(), item.time, item.text, item.BID, item.duration});
    return result;
}

// Only the names, in the model's order; used where order or membership is all that is checked.
QStringList files(const QList<VideoItem>& items) {
    QStringList names;
    for (const auto& row : rows(items))
        names.append(row.file);
    return names;
}

// One cue from 0 to 1 s with CRLF line ends, carrying the given lines as its text; the library
// takes "Start:" and "BID:" lines from it, as the tests below expect.
QByteArray srt(const QByteArray& lines) { return "1\r\n00:00:00,000 --> 00:00:01,000\r\n" + lines + "\r\n\r\n"; }

// The bundle identifier every row is expected to have when no sidecar names one.
const QString fallbackBID = QStringLiteral("com.apple.QuickTimePlayerX");

// Waits until the wall clock has just entered a new second.
void waitForNextSecond() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Sleeps to 50 ms past the next second boundary: with now % 1000 = 930 it sleeps 120 ms. The
    // 50 ms margin keeps the wake-up past the boundary despite timer slack.
    QThread::msleep(static_cast<unsigned long>(1000 - now % 1000 + 50));
}

// The library's clock: the wall clock, moved on by what the tests let pass.
struct LibraryClock {
    // Shared and atomic so that every clock handed out sees later settle() calls, including a
    // clock copy called from the worker that reads the folder.
    std::shared_ptr<std::atomic<qint64>> passedNs = std::make_shared<std::atomic<qint64>>(0);
    LibraryScanner::Clock clock() const {
        // Captures the shared counter, not the LibraryClock, so the returned clock stays valid on
        // its own.
        return [passed = passedNs] { return fileClockNowNs() + passed->load(); };
    }
    // Files read within two seconds of their last change are read again on the next refresh;
    // the tests let that time pass on the library's clock where they want the remembered
    // results to be used.
    void settle() const { *passedNs += 2100 * qint64(1000000); }
};

// Every test starts from an empty movies folder inside its own temporary directory.
class Library : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QStringLiteral("/movies");
        ASSERT_TRUE(QDir().mkpath(folder));
        // The model reads the folder the global state names; TearDown clears the override so no
        // later test sees this directory.
        global().setMoviesFolderOverride(folder);
        // A direct connection runs the handler at the moment of the post, so itemsWhenPosted is
        // the list as it stood when "videoUpdated" went out, not as it is later.
        QObject::connect(
            &notify(), &ApplicationEvents::videoUpdated, &observer,
            [this] {
                ++updates;
                itemsWhenPosted = model.items();
            },
            Qt::DirectConnection);
        // Only changes to the set or order of rows are counted; a value updated in place within a
        // row is not, which is how the tests tell in-place updates from a replaced list.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &observer, [this] { ++rowChanges; });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &observer, [this] { ++rowChanges; });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &observer, [this] { ++rowChanges; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &observer, [this] { ++rowChanges; });
        // Kept in arrival order, so tests can check which movie was measured first.
        QObject::connect(&model, &MoviesViewModel::lengthMeasured, &observer, [this](const QUrl& url, double seconds) {
            measured.append({url, seconds});
        });
    }
    void TearDown() override { global().setMoviesFolderOverride({}); }

    QString path(const QString& name) const { return folder + QStringLiteral("/") + name; }

    // One refresh of `m`, run to its end; the number of "videoUpdated" posted.
    int refresh(MoviesViewModel& m) {
        bool ended = false;
        // Connected before refresh() is called, so an end signalled during the call is not missed.
        const auto connection = QObject::connect(&m, &MoviesViewModel::refreshed, [&] { ended = true; });
        const int before = updates;
        m.refresh();
        // Up to 30 s, since a refresh may probe every movie in the folder.
        EXPECT_TRUE(waitUntil([&] { return ended; }, 30000));
        // The handler refers to this call's local flag, so it must not outlive the call.
        QObject::disconnect(connection);
        // Only the posts made by this refresh, whatever happened before it.
        return updates - before;
    }
    int refresh() { return refresh(model); }

    QTemporaryDir dir;
    QString folder;
    LibraryClock libraryClock;
    // Declared after libraryClock, so the clock already exists when the model is built from it.
    MoviesViewModel model{libraryClock.clock()};
    // The connections above use this object as their context, and it is destroyed before the
    // model, so no handler runs while the model is being torn down.
    QObject observer;
    int updates = 0;
    int rowChanges = 0;  // resets, layout changes, row insertions and removals
    QList<VideoItem> itemsWhenPosted;
    QList<std::pair<QUrl, double>> measured;  // lengthMeasured, in order
};

}  // namespace

TEST_F(Library, KeepsFilesWhoseExtensionIsMp4OrMovInAnyCase) {
    // Listed: clip.mp4, clip.mov, CLIP.MP4, clip.Mov and a.tar.mov. Not listed: "mp4" (no
    // extension), ".mp4" and clip.mp4.txt.
    for (const QString& name : {QStringLiteral("clip.mp4"), QStringLiteral("clip.mov"), QStringLiteral("CLIP.MP4"),
                                QStringLiteral("clip.Mov"), QStringLiteral("mp4"), QStringLiteral(".mp4"),
                                QStringLiteral("a.tar.mov"), QStringLiteral("clip.mp4.txt")})
        ASSERT_TRUE(makeClip(path(name), {.seconds = 1.0}));
    // A sidecar is matched by the complete base name, so a.tar.mov takes a.tar.srt, while a.srt
    // belongs to no movie.
    ASSERT_TRUE(writeFile(path(QStringLiteral("a.tar.srt")), srt("Start: Tarred")));
    ASSERT_TRUE(writeFile(path(QStringLiteral("a.srt")), srt("Start: Wrong sidecar")));

    // The whole first scan is published as one "videoUpdated".
    EXPECT_EQ(refresh(), 1);
    QStringList listed = files(model.items());
    // Sorted, because the model orders by date rather than by name.
    listed.sort();
    EXPECT_EQ(listed, QStringList({QStringLiteral("CLIP.MP4"), QStringLiteral("a.tar.mov"), QStringLiteral("clip.Mov"),
                                   QStringLiteral("clip.mov"), QStringLiteral("clip.mp4")}));
    for (const auto& row : rows(model.items())) {
        // Without a sidecar the title is the complete base name: "clip.Mov" gives "clip".
        EXPECT_EQ(row.text, row.file == QStringLiteral("a.tar.mov") ? QStringLiteral("Tarred")
                                                                    : QFileInfo(row.file).completeBaseName());
        EXPECT_NEAR(row.duration, 1.0, 0.1);
    }
}

TEST_F(Library, TitleAndBundleIdentifierComeFromTheSidecarFieldByField) {
    struct Case {
        QString movie;
        QByteArray sidecar;  // empty: no sidecar
        QString text;
        QString BID;
    };
    const QList<Case> cases{
        {QStringLiteral("plain.mp4"), {}, QStringLiteral("plain"), fallbackBID},
        {QStringLiteral("both.mp4"), srt("BID: org.example.Editor\r\nStart: Both"), QStringLiteral("Both"),
         QStringLiteral("org.example.Editor")},
        {QStringLiteral("title.mp4"), srt("Start: Only a title"), QStringLiteral("Only a title"), fallbackBID},
        {QStringLiteral("bid.mp4"), srt("BID: org.example.Viewer"), QStringLiteral("bid"),
         QStringLiteral("org.example.Viewer")},
        {QStringLiteral("garbage.mp4"), QByteArray("\x00\xff\xfe\x89PNG\r\n\x1a\n\x00\x00\xc3(Start\x00: x\x80", 26),
         QStringLiteral("garbage"), fallbackBID},
        // A "Start:" line that names nothing leaves the file name, not a blank row.
        {QStringLiteral("empty title.mp4"), srt("Start:\r\nmore"), QStringLiteral("empty title"), fallbackBID},
        {QStringLiteral("blank title.mov"), srt("Start: \t \r\nStart: Later"), QStringLiteral("blank title"),
         fallbackBID},
        {QStringLiteral("Ünï 'q' \"d\"\nline.mov"), srt("Start: Ünïcödé"), QStringLiteral("Ünïcödé"), fallbackBID},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(makeClip(path(c.movie), {.seconds = 1.0}));
        if (!c.sidecar.isEmpty()) {
            // The sidecar sits beside the movie under its complete base name with ".srt".
            ASSERT_TRUE(writeFile(path(QFileInfo(c.movie).completeBaseName() + QStringLiteral(".srt")), c.sidecar));
        }
    }
    ASSERT_EQ(refresh(), 1);
    ASSERT_EQ(model.items().size(), cases.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movie.toStdString());
        // Looked up by URL, since the rows are ordered by date, not in the order of the cases.
        const auto found = std::find_if(model.items().cbegin(), model.items().cend(), [&](const VideoItem& item) {
            return item.url() == QUrl::fromLocalFile(path(c.movie));
        });
        ASSERT_NE(found, model.items().cend());
        EXPECT_EQ(found->text, c.text);
        EXPECT_EQ(found->BID, c.BID);
        EXPECT_EQ(found->color, ItemColor::white);
        EXPECT_NEAR(found->duration, 1.0, 0.1);
    }
}

TEST_F(Library, ListsFilesThatAreNoMoviesWithNeutralValuesAndNeverHangs) {
    QTemporaryDir outside;
    ASSERT_TRUE(makeClip(outside.filePath(QStringLiteral("real.mp4")), {.seconds = 2.0}));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("real.mp4")), path(QStringLiteral("link.mov"))));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("gone.mp4")), path(QStringLiteral("dangling.mp4"))));
    ASSERT_TRUE(writeFile(path(QStringLiteral("text.mp4")), "this is not a movie\n"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("empty.mov")), ""));
    QFile whole(outside.filePath(QStringLiteral("real.mp4")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // Half of a real clip: the probe must fail on it without hanging, and the row keeps a length
    // of 0.
    ASSERT_TRUE(writeFile(path(QStringLiteral("truncated.mp4")), whole.read(whole.size() / 2)));
    // A folder with a movie's name.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("folder.mp4")));
    // A FIFO with no writer would block a plain open, so listing or probing it must not open it
    // that way.
    ASSERT_EQ(mkfifo(QFile::encodeName(path(QStringLiteral("pipe.mp4"))).constData(), 0600), 0);
    // Sidecars that are no regular files count as none.
    ASSERT_EQ(mkfifo(QFile::encodeName(path(QStringLiteral("text.srt"))).constData(), 0600), 0);
    // A sidecar that is a link to /dev/zero would never end if it were read.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path(QStringLiteral("empty.srt"))));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("truncated.srt")));

    ASSERT_EQ(refresh(), 1);
    QStringList listed = files(model.items());
    listed.sort();
    // A folder and a FIFO of a movie's name are no movies; a link that leads nowhere may be one.
    EXPECT_EQ(listed,
              QStringList({QStringLiteral("dangling.mp4"), QStringLiteral("empty.mov"), QStringLiteral("link.mov"),
                           QStringLiteral("text.mp4"), QStringLiteral("truncated.mp4")}));
    for (const auto& row : rows(model.items())) {
        SCOPED_TRACE(row.file.toStdString());
        // The link is followed to the 2 s clip outside the folder.
        if (row.file == QStringLiteral("link.mov"))
            EXPECT_NEAR(row.duration, 2.0, 0.1);
        else
            EXPECT_EQ(row.duration, 0.0);
        EXPECT_EQ(row.text, QFileInfo(row.file).completeBaseName());
    }
    // The dangling link has no date and comes last.
    EXPECT_EQ(rows(model.items()).last(), (Row{QStringLiteral("dangling.mp4"), QStringLiteral("0000-00-00 00:00:00"),
                                               QStringLiteral("dangling"), fallbackBID, 0}));
}

TEST_F(Library, OrdersNewestFirstKeepingListingOrderForEqualDatesAndUndatedLast) {
    // A link to nowhere has no birth time; its name sorts first, yet it is expected last.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nowhere.mp4")), path(QStringLiteral("0undated.mp4"))));
    ASSERT_TRUE(makeClip(path(QStringLiteral("older.mp4")), {.seconds = 1.0}));
    // Two movies born in one second, after the older one's: copied from a clip made ahead (a
    // copy is born when it is made), again until both copies fall into one second.
    QTemporaryDir spare;
    // A copy is born when it is made, so copying this one clip makes two movies whose birth times
    // can be brought into one second.
    const QString made = spare.filePath(QStringLiteral("made.mp4"));
    ASSERT_TRUE(makeClip(made, {.seconds = 1.0}));
    const auto bornSecond = [&](const QString& name) { return QFileInfo(path(name)).birthTime().toSecsSinceEpoch(); };
    bool sameSecond = false;
    // At most five attempts, each started just after a second boundary so that both copies fit
    // before the next one.
    for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
        waitForNextSecond();
        for (const QString& name : {QStringLiteral("b.mp4"), QStringLiteral("a.mov")}) {
            // The old copy is removed first, since QFile::copy does not overwrite an existing
            // file, and a new file gets a new birth time.
            QFile::remove(path(name));
            ASSERT_TRUE(QFile::copy(made, path(name)));
        }
        sameSecond = bornSecond(QStringLiteral("b.mp4")) == bornSecond(QStringLiteral("a.mov"));
    }
    ASSERT_TRUE(sameSecond) << "the copies never fell into one second";

    ASSERT_EQ(refresh(), 1);
    // The two equal dates keep the order in which they were listed, which here puts a.mov before
    // b.mp4; the undated link comes last.
    EXPECT_EQ(files(model.items()), QStringList({QStringLiteral("a.mov"), QStringLiteral("b.mp4"),
                                                 QStringLiteral("older.mp4"), QStringLiteral("0undated.mp4")}));
    for (const auto& item : model.items()) {
        const QDateTime born = QFileInfo(item.url().toLocalFile()).birthTime();
        // An invalid birth time shows as the all-zero date text.
        EXPECT_EQ(item.time, born.isValid() ? born.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                            : QStringLiteral("0000-00-00 00:00:00"));
    }
    EXPECT_EQ(model.items()[0].time, model.items()[1].time);
    // The fixed-width "yyyy-MM-dd HH:mm:ss" text compares as a string in time order.
    EXPECT_GT(model.items()[1].time, model.items()[2].time);
}

TEST_F(Library, PublishesOnlyWhenRecordsChangeAndPostsOnceTheListIsInPlace) {
    // An empty library stays empty: nothing is posted and no row changes.
    EXPECT_EQ(refresh(), 0);  // empty folder, empty library
    EXPECT_EQ(rowChanges, 0);

    ASSERT_TRUE(makeClip(path(QStringLiteral("a.mp4")), {.seconds = 1.0}));
    // Not waited for, so the state during the refresh can be seen.
    model.refresh();
    // The folder is read on a worker: the list stays as it is until the refresh comes back,
    // and "videoUpdated" goes out once the new list is in place. The length follows in place.
    EXPECT_TRUE(model.isRefreshing());
    EXPECT_TRUE(model.items().isEmpty());
    // The single post is checked below to have come after the new list was in place.
    ASSERT_TRUE(waitUntil([&] { return updates == 1; }));
    EXPECT_EQ(rowChanges, 1);
    ASSERT_EQ(itemsWhenPosted.size(), 1);
    ASSERT_EQ(model.items().size(), 1);
    const QUrl a = QUrl::fromLocalFile(path(QStringLiteral("a.mp4")));
    // The refresh is still under way until the length is measured, after the list was published.
    ASSERT_TRUE(waitUntil([&] { return !model.isRefreshing(); }));
    EXPECT_NEAR(model.items()[0].duration, 1.0, 0.1);
    ASSERT_EQ(measured.size(), 1);
    EXPECT_EQ(measured[0].first, a);
    EXPECT_EQ(measured[0].second, model.items()[0].duration);

    // Nothing changed, so nothing is posted and nothing is measured again.
    EXPECT_EQ(refresh(), 0);
    EXPECT_EQ(measured.size(), 1);

    // Another movie written into the same file (its creation date stays): the same record with
    // a new length, which arrives in place.
    QTemporaryDir spare;
    ASSERT_TRUE(makeClip(spare.filePath(QStringLiteral("b.mp4")), {.seconds = 2.0}));
    QFile longer(spare.filePath(QStringLiteral("b.mp4")));
    ASSERT_TRUE(longer.open(QIODevice::ReadOnly));
    // New bytes written into the existing file: its birth time, and so its row and place, stay.
    ASSERT_TRUE(writeFile(path(QStringLiteral("a.mp4")), longer.readAll()));
    EXPECT_EQ(refresh(), 0);
    // Still only the first insertion: the new length reached the existing row in place.
    EXPECT_EQ(rowChanges, 1);
    EXPECT_NEAR(model.items()[0].duration, 2.0, 0.1);
    ASSERT_EQ(measured.size(), 2);
    EXPECT_NEAR(measured[1].second, 2.0, 0.1);

    ASSERT_TRUE(writeFile(path(QStringLiteral("a.srt")), srt("Start: Renamed")));
    // A new title is a changed record, so it is posted.
    EXPECT_EQ(refresh(), 1);
    ASSERT_EQ(model.items().size(), 1);
    EXPECT_EQ(model.items()[0].text, QStringLiteral("Renamed"));
    EXPECT_NEAR(model.items()[0].duration, 2.0, 0.1);

    // A folder that cannot be listed changes nothing.
    const QList<VideoItem> before = model.items();
    // A folder that is gone cannot be listed; the shown list is kept rather than emptied.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(refresh(), 0);
    // A regular file where the folder was cannot be listed either.
    ASSERT_TRUE(writeFile(folder, "a file where the folder was"));
    EXPECT_EQ(refresh(), 0);
    EXPECT_EQ(model.items(), before);
    // The title change above updated its row in place, so the count is still the one insertion.
    EXPECT_EQ(rowChanges, 1);  // the new title changed its row in place

    // The folder back, but empty: the empty list is published once.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A readable, empty folder is a real change: the empty list is posted once, then nothing.
    EXPECT_EQ(refresh(), 1);
    EXPECT_TRUE(model.items().isEmpty());
    EXPECT_EQ(refresh(), 0);
}

TEST_F(Library, RemovesOneRowInPlaceAndServesTheRecordsByRole) {
    ASSERT_TRUE(makeClip(path(QStringLiteral("one.mp4")), {.seconds = 1.0}));
    ASSERT_TRUE(makeClip(path(QStringLiteral("two.mov")), {.seconds = 1.0}));
    ASSERT_TRUE(writeFile(path(QStringLiteral("two.srt")), srt("BID: org.example.Two\r\nStart: Second")));
    ASSERT_EQ(refresh(), 1);
    ASSERT_EQ(model.rowCount(), 2);

    // The rows are ordered by date, so the one titled "Second" is found by its title.
    const int row = model.items()[0].text == QStringLiteral("Second") ? 0 : 1;
    const QModelIndex index = model.index(row);
    const VideoItem item = model.items()[row];
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), QStringLiteral("Second"));
    EXPECT_EQ(index.data(MoviesViewModel::TextRole).toString(), QStringLiteral("Second"));
    EXPECT_EQ(index.data(MoviesViewModel::TimeRole).toString(), item.time);
    EXPECT_EQ(index.data(MoviesViewModel::BIDRole).toString(), QStringLiteral("org.example.Two"));
    EXPECT_EQ(index.data(MoviesViewModel::ColorRole).value<ItemColor>(), ItemColor::white);
    EXPECT_EQ(index.data(MoviesViewModel::URLRole).toUrl(), QUrl::fromLocalFile(path(QStringLiteral("two.mov"))));
    EXPECT_EQ(index.data(MoviesViewModel::DurationRole).toDouble(), item.duration);
    EXPECT_EQ(index.data(MoviesViewModel::ItemRole).value<VideoItem>(), item);
    // An index past the last row gives an invalid value rather than failing.
    EXPECT_FALSE(model.index(5).data().isValid());

    int removed = 0;
    // The model announces the removal before changing its list, for exactly the one row.
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &observer,
                     [&](const QModelIndex&, int first, int last) {
                         EXPECT_EQ(first, row);
                         EXPECT_EQ(last, row);
                         EXPECT_EQ(model.items().size(), 2);  // told before the change
                         ++removed;
                     });
    // Out-of-range rows are ignored, so only the third call announces a removal.
    model.removeItem(-1);
    model.removeItem(2);
    model.removeItem(row);
    EXPECT_EQ(removed, 1);
    ASSERT_EQ(model.items().size(), 1);
    EXPECT_EQ(model.items()[0].url(), QUrl::fromLocalFile(path(QStringLiteral("one.mp4"))));

    // The library was changed in place; the next scan finds two titles again.
    EXPECT_EQ(refresh(), 1);
    // The removal did not touch the folder, so the next scan lists both movies again.
    EXPECT_EQ(model.items().size(), 2);
}

TEST_F(Library, LoadItemBuildsTheRecordOfAnyFile) {
    QTemporaryDir outside;
    ASSERT_TRUE(makeClip(outside.filePath(QStringLiteral("x.y.mov")), {.seconds = 2.0}));
    ASSERT_TRUE(writeFile(outside.filePath(QStringLiteral("x.y.srt")), srt("BID: org.example.X")));
    const QUrl url = QUrl::fromLocalFile(outside.filePath(QStringLiteral("x.y.mov")));
    const VideoItem item = model.loadItem(url);
    // The sidecar x.y.srt gives only a bundle id, so the title stays the complete base name "x.y".
    EXPECT_EQ(item.text, QStringLiteral("x.y"));
    EXPECT_EQ(item.BID, QStringLiteral("org.example.X"));
    EXPECT_EQ(item.time, QFileInfo(outside.filePath(QStringLiteral("x.y.mov")))
                             .birthTime()
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // Nothing is probed on the caller's thread: the length comes afterwards.
    EXPECT_EQ(item.duration, 0.0);
    // The probe runs elsewhere and reports through lengthMeasured.
    ASSERT_TRUE(waitUntil([&] { return !measured.isEmpty(); }));
    EXPECT_EQ(measured[0].first, url);
    EXPECT_NEAR(measured[0].second, 2.0, 0.1);

    // A movie of the library is known from its refresh.
    ASSERT_TRUE(makeClip(path(QStringLiteral("known.mp4")), {.seconds = 1.0}));
    ASSERT_EQ(refresh(), 1);
    measured.clear();
    // A movie already measured by a refresh comes back with its length at once.
    EXPECT_NEAR(model.loadItem(QUrl::fromLocalFile(path(QStringLiteral("known.mp4")))).duration, 1.0, 0.1);
    // Probes run one after another: once a movie asked for later is measured, the known one
    // would have been too.
    ASSERT_TRUE(makeClip(outside.filePath(QStringLiteral("later.mov")), {.seconds = 1.0}));
    const QUrl later = QUrl::fromLocalFile(outside.filePath(QStringLiteral("later.mov")));
    model.loadItem(later);
    // Probes run in order, so once "later" has reported, any probe of the known movie would
    // already have shown up before it.
    ASSERT_TRUE(waitUntil([&] { return !measured.isEmpty(); }));
    EXPECT_EQ(measured.size(), 1);
    EXPECT_EQ(measured[0].first, later);

    // A file that does not exist still gets a record: no date, its base name as title, the
    // fallback bundle id and no length.
    const VideoItem missing = model.loadItem(QUrl::fromLocalFile(outside.filePath(QStringLiteral("missing.mp4"))));
    EXPECT_EQ(rows({missing}), QList<Row>({{QStringLiteral("missing.mp4"), QStringLiteral("0000-00-00 00:00:00"),
                                            QStringLiteral("missing"), fallbackBID, 0}}));
    // Each loaded record gets its own id.
    EXPECT_NE(missing.id, item.id);
}

TEST_F(Library, AMovieStillBeingCopiedGetsItsLengthOnceComplete) {
    QTemporaryDir outside;
    ASSERT_TRUE(makeClip(outside.filePath(QStringLiteral("whole.mp4")), {.seconds = 2.0}));
    QFile whole(outside.filePath(QStringLiteral("whole.mp4")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // A quarter of the clip, as a copy still under way would leave it: its probe finds no length,
    // so the row shows 0.
    ASSERT_TRUE(writeFile(path(QStringLiteral("copy.mp4")), bytes.left(bytes.size() / 4)));
    ASSERT_EQ(refresh(), 1);
    EXPECT_EQ(model.items()[0].duration, 0.0);

    // The file is complete now and changed since its first read, so the next refresh measures it
    // again.
    ASSERT_TRUE(writeFile(path(QStringLiteral("copy.mp4")), bytes));
    refresh();
    EXPECT_NEAR(model.items()[0].duration, 2.0, 0.1);
    ASSERT_FALSE(measured.isEmpty());
    EXPECT_NEAR(measured.last().second, 2.0, 0.1);
    // The longer length went into the row in place, and nothing else changed, so nothing is
    // posted.
    EXPECT_EQ(refresh(), 0);
}

TEST_F(Library, ListsBeforeMeasuringAndMeasuresTheOpenMovieFirst) {
    // The newest movie's probe is held up as on a slow disk; the oldest is open.
    ASSERT_TRUE(makeClip(path(QStringLiteral("oldest.mp4")), {.seconds = 1.0}));
    ASSERT_TRUE(makeClip(path(QStringLiteral("middle.mp4")), {.seconds = 1.0}));
    waitForNextSecond();
    // Made a second later, so it is dated newest and listed first.
    ASSERT_TRUE(makeClip(path(QStringLiteral("newest.mp4")), {.seconds = 2.0}));
    const QUrl oldest = QUrl::fromLocalFile(path(QStringLiteral("oldest.mp4")));
    // Marks the oldest movie as the open one, which the refresh must measure before the others.
    Q_EMIT notify().videoSelected(VideoItem(oldest, {}, QStringLiteral("oldest"), {}, ItemColor::white, 0));
    MediaProbe::setSlowFileForTesting(QStringLiteral("newest.mp4"), 1000);
    // Restores the probe's normal speed even when an assertion returns early; a non-null pointer
    // is needed because unique_ptr calls its deleter only for non-null values.
    const std::unique_ptr<void, void (*)(void*)> restore(this, [](void*) { MediaProbe::setSlowFileForTesting({}, 0); });

    refresh();
    // The list went out before any length was known.
    ASSERT_EQ(files(itemsWhenPosted).first(), QStringLiteral("newest.mp4"));
    // The list was posted before any probe had finished.
    for (const VideoItem& item : itemsWhenPosted)
        EXPECT_EQ(item.duration, 0.0);
    // The open movie came first, though it is listed last.
    ASSERT_EQ(measured.size(), 3);
    EXPECT_EQ(measured[0].first, oldest);
    for (const Row& row : rows(model.items()))
        EXPECT_NEAR(row.duration, row.file == QStringLiteral("newest.mp4") ? 2.0 : 1.0, 0.1) << row;
}

TEST_F(Library, RemembersTheLibraryAcrossLaunchesInItsCacheFile) {
    const QString cacheFile = dir.filePath(QStringLiteral("cache/library.cbor"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cacheFile).path()));
    ASSERT_TRUE(makeClip(path(QStringLiteral("a.mp4")), {.seconds = 1.0}));
    ASSERT_TRUE(makeClip(path(QStringLiteral("b.mov")), {.seconds = 2.0}));
    ASSERT_TRUE(writeFile(path(QStringLiteral("b.srt")), srt("Start: Bee\r\nBID: org.example.B")));
    // The library's clock is moved past the two seconds after the files were written, so the
    // lengths read at the first launch are kept in the cache file.
    libraryClock.settle();

    // One launch of the program: a model that starts from the file and refreshes once.
    struct Launch {
        QList<VideoItem> first;  // the list as first published
        QList<VideoItem> last;   // the list once refreshed
        int measured = 0;        // lengths that had to be measured
    };
    const auto launch = [&] {
        // A new model for each launch, sharing only the cache file and the library clock.
        MoviesViewModel next(libraryClock.clock());
        next.setCacheFile(cacheFile);
        Launch result;
        QObject::connect(&next, &QAbstractItemModel::rowsInserted, &observer, [&] {
            // Captures only the first insertion, the list as it was first shown to a view.
            if (result.first.isEmpty())
                result.first = next.items();
        });
        QObject::connect(&next, &MoviesViewModel::lengthMeasured, &observer, [&] { ++result.measured; });
        refresh(next);
        result.last = next.items();
        return result;
    };

    const Launch first = launch();
    EXPECT_EQ(first.measured, 2);
    ASSERT_TRUE(QFileInfo(cacheFile).isFile());
    const QList<Row> expected = rows(first.last);
    ASSERT_EQ(expected.size(), 2);
    for (const Row& row : expected)
        EXPECT_NEAR(row.duration, row.file == QStringLiteral("b.mov") ? 2.0 : 1.0, 0.1) << row;
    // The next launch shows the whole library at once and measures nothing.
    const Launch second = launch();
    // The second launch shows the whole library from the cache file at once, with the lengths of
    // the first.
    EXPECT_EQ(rows(second.first), expected);
    EXPECT_EQ(second.measured, 0);

    // A movie changed since is measured again, alone.
    ASSERT_TRUE(makeClip(path(QStringLiteral("a.mp4")), {.seconds = 3.0}));
    // Without this the rewritten movie would still be within two seconds of its change, and its
    // new length would not be kept for the next launch.
    libraryClock.settle();
    // Only the changed movie is probed; the launch after it probes nothing.
    EXPECT_EQ(launch().measured, 1);
    EXPECT_EQ(launch().measured, 0);

    // A file that is not ours, or damaged, is ignored and replaced.
    QFile cache(cacheFile);
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QByteArray good = cache.readAll();
    cache.close();
    const QList<std::pair<const char*, QByteArray>> damaged = {
        {"empty", {}},
        {"garbage", "\xff\xfe not cbor at all"},
        {"truncated", good.left(good.size() / 2)},
        {"another format", QByteArray::fromHex("a166666f726d617463787878")},  // {"format": "xxx"}
        {"a folder", {}},
    };
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        // Removes what the previous case left, whether a file or a folder.
        ASSERT_TRUE(QFile::remove(cacheFile) || QDir(cacheFile).removeRecursively());
        if (qstrcmp(name, "a folder") == 0)
            ASSERT_TRUE(QDir().mkpath(cacheFile));
        else
            ASSERT_TRUE(writeFile(cacheFile, bytes));
        const Launch again = launch();
        // Nothing is taken from a refused file, so both movies are probed again and both are still
        // listed.
        EXPECT_EQ(again.measured, 2);
        EXPECT_EQ(again.first.size(), 2);
        if (qstrcmp(name, "a folder") != 0)
            EXPECT_EQ(launch().measured, 0);  // rewritten whole
        else
            EXPECT_TRUE(QFileInfo(cacheFile).isDir());  // told, nothing else harmed
    }
}

// Each kind of change shows at the next refresh: through the folder's watch, and through the
// whole reading where the folder cannot be watched.
TEST_F(Library, EachChangeOfTheFolderShowsAtTheNextRefresh) {
    QTemporaryDir spare;
    ASSERT_TRUE(makeClip(spare.filePath(QStringLiteral("two.mp4")), {.seconds = 2.0}));
    QFile whole(spare.filePath(QStringLiteral("two.mp4")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    for (const bool watching : {true, false}) {
        SCOPED_TRACE(watching ? "watched" : "not watched");
        // Makes the folder watch fail on the second pass, so every refresh there reads the whole
        // folder.
        FolderWatch::setFailingForTesting(!watching);
        ASSERT_TRUE(QDir(folder).removeRecursively() && QDir().mkpath(folder));
        ASSERT_TRUE(makeClip(path(QStringLiteral("old.mp4")), {.seconds = 1.0}));
        // Built with the default clock: nothing is settled here, so each change must show on its
        // own.
        MoviesViewModel fresh;
        refresh(fresh);
        ASSERT_EQ(fresh.items().size(), 1);
        const auto find = [&](const QString& name) -> const VideoItem* {
            for (const VideoItem& item : fresh.items())
                if (item.url().fileName() == name)
                    return &item;
            return nullptr;
        };
        const struct {
            const char* change;
            std::function<bool()> make;
            std::function<bool()> shows;
        } steps[] = {
            {"created", [&] { return writeFile(path(QStringLiteral("new.mp4")), bytes.left(bytes.size() / 3)); },
             [&] { return find(QStringLiteral("new.mp4")) && find(QStringLiteral("new.mp4"))->duration == 0; }},
            {"grown", [&] { return writeFile(path(QStringLiteral("new.mp4")), bytes); },
             [&] {
                 // The grown file now has the full clip's length, within 0.1 s of 2 s.
                 return find(QStringLiteral("new.mp4")) &&
                        std::abs(find(QStringLiteral("new.mp4"))->duration - 2) < 0.1;
             }},
            {"renamed", [&] { return QFile::rename(path(QStringLiteral("new.mp4")), path(QStringLiteral("New.MOV"))); },
             [&] { return !find(QStringLiteral("new.mp4")) && find(QStringLiteral("New.MOV")); }},
            {"sidecar written", [&] { return writeFile(path(QStringLiteral("New.srt")), srt("Start: Titled")); },
             [&] {
                 // The sidecar New.srt matches the renamed New.MOV by base name.
                 return find(QStringLiteral("New.MOV")) &&
                        find(QStringLiteral("New.MOV"))->text == QStringLiteral("Titled");
             }},
            {"sidecar edited", [&] { return writeFile(path(QStringLiteral("New.srt")), srt("Start: Retitled")); },
             [&] {
                 return find(QStringLiteral("New.MOV")) &&
                        find(QStringLiteral("New.MOV"))->text == QStringLiteral("Retitled");
             }},
            {"deleted", [&] { return QFile::remove(path(QStringLiteral("old.mp4"))); },
             [&] { return !find(QStringLiteral("old.mp4")) && fresh.items().size() == 1; }},
        };
        // The steps build on each other: each one acts on the names the previous step left.
        for (const auto& step : steps) {
            SCOPED_TRACE(step.change);
            ASSERT_TRUE(step.make());
            refresh(fresh);
            EXPECT_TRUE(step.shows()) << rows(fresh.items()).size();
        }
    }
    // Restores the watch, so later tests are not left without it.
    FolderWatch::setFailingForTesting(false);
}

// A file time ahead of the clock is no recent change: what was read from such a file is kept.
TEST(FileStampTest, ATimeInTheFutureIsNoRecentChange) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("future.mp4"));
    ASSERT_TRUE(writeFile(file, "bytes"));
    const qint64 now = fileClockNowNs();
    const struct {
        qint64 modified;
        bool racy;
    } cases[] = {
        {now - 10'000'000'000, false},                 // long ago
        {now - 500'000'000, true},                     // just now
        {now + 500'000'000, true},                     // within a coarse clock's tick
        {now + 86400LL * 365 * 1'000'000'000, false},  // a year ahead
    };
    for (const auto& c : cases) {
        const timespec times[2] = {
            {0, UTIME_OMIT},
            {static_cast<time_t>(c.modified / 1000000000), static_cast<long>(c.modified % 1000000000)}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        auto stamp = FileStamp::of(file);
        ASSERT_TRUE(stamp);
        // The change time is set well in the past, so only the modification time decides whether
        // the stamp is racy.
        stamp->changedNs = now - 10'000'000'000;  // as the clock would have it some time later
        EXPECT_EQ(stamp->isRacyAt(fileClockNowNs()), c.racy) << c.modified - now;
        StampedCache<int> cache;
        cache.insert(file, *stamp, fileClockNowNs(), 1);
        // The cache gives back the stored value only when the stamp was not racy at the time of
        // insertion.
        EXPECT_EQ(cache.use(file, *stamp) != nullptr, !c.racy) << c.modified - now;
    }
}
