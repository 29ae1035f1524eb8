/*
 * Tests what the program does at quit and at launch: quitting removes its cached subtitle files
 * and stops a sidecar load from leaving one behind, log categories print only warnings by default,
 * a second launch hands its files to the first over a local socket, and the version page is
 * fetched again on every call. The tests share testHome(), the shared SidecarLoader and
 * workQueues(), so each one that quits goes through cleanUpAsAtQuit to leave the probes measuring
 * for the next. The SingleInstance tests run each later launch on its own QThread, so this thread
 * stays free to let the listening instance accept and answer while the launch waits.
 */
#include "PrivateBus.h"
#include "TestEnv.h"
#include "TestMedia.h"
#include "core/WorkQueues.h"
#include "models/ClipCutter.h"
#include "models/LibraryCacheFile.h"
#include "models/LibraryLog.h"
#include "models/MediaProbe.h"
#include "models/SidecarLoader.h"
#include "playback/PlayerLog.h"
#include "subtitles/SubtitlesLog.h"
#include "ui/AppDelegate.h"
#include "ui/DesktopLog.h"
#include "ui/SingleInstance.h"
#include "update/UpdateLog.h"
#include "update/VersionCheck.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// The quit's clean-up, after which this test process goes on: the probes it interrupted
// measure again for the tests that follow.
void cleanUpAsAtQuit() {
    AppDelegate().cleanUp();
    MediaProbe::resumeForTesting();
    ClipCutter::resumeForTesting();
}

}  // namespace

// Only names ending in exactly ".vtt" or ".mks" go: of the eight, a.vtt and e.mks are removed,
// while upper-case B.VTT-style suffixes, a bare "vtt", "d.vtt.bak" (last suffix "bak"), c.srt and
// g.mkv stay.
TEST(QuitCleanup, RemovesExactlyThePlayersSubtitleFiles) {
    QTemporaryDir cache;
    for (const char* name : {"a.vtt", "b.VTT", "c.srt", "vtt", "d.vtt.bak", "e.mks", "f.MKS", "g.mkv"})
        ASSERT_TRUE(writeFile(cache.filePath(QString::fromLatin1(name)), "x"));
    AppDelegate::removeCachedSubtitles(cache.path());
    // QDir::Files lists files only, and QDir::Name fixes the order, so the list can be compared as
    // a whole.
    const QStringList left = QDir(cache.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList{QStringLiteral("b.VTT"), QStringLiteral("c.srt"), QStringLiteral("d.vtt.bak"),
                                 QStringLiteral("f.MKS"), QStringLiteral("g.mkv"), QStringLiteral("vtt")}));
}

TEST(QuitCleanup, EmptyOrMissingCacheDoesNothing) {
    QTemporaryDir cache;
    AppDelegate::removeCachedSubtitles(cache.path());
    EXPECT_TRUE(QDir(cache.path()).isEmpty());
    AppDelegate::removeCachedSubtitles(cache.path() + QStringLiteral("/missing"));
    // The missing folder must not be created by the call.
    EXPECT_FALSE(QDir(cache.path() + QStringLiteral("/missing")).exists());
}

// Only regular files of this user go, and only from a real folder of this user: a cache
// folder that is a link to another folder, and a folder, a link or another user's file named
// like the player's files, stay with what they hold or lead to.
TEST(QuitCleanup, RemovesNothingThroughALinkNorAnyFolder) {
    QTemporaryDir root;
    const QString other = root.filePath(QStringLiteral("other"));
    for (const char* name : {"a.vtt", "b.mks", "sub.vtt/inside.txt"})
        ASSERT_TRUE(writeFile(other + u'/' + QString::fromLatin1(name), "theirs"));
    const QString linked = root.filePath(QStringLiteral("linked"));
    // On Unix QFile::link makes a symbolic link, so "linked" is a folder reached only through a
    // link.
    ASSERT_TRUE(QFile::link(other, linked));
    AppDelegate::removeCachedSubtitles(linked);
    EXPECT_TRUE(QFile::exists(other + QStringLiteral("/a.vtt")));
    EXPECT_TRUE(QFile::exists(other + QStringLiteral("/b.mks")));
    EXPECT_TRUE(QFile::exists(other + QStringLiteral("/sub.vtt/inside.txt")));

    const QString cache = root.filePath(QStringLiteral("cache"));
    ASSERT_TRUE(writeFile(cache + QStringLiteral("/movie.vtt"), "WEBVTT"));
    // A folder named like a subtitle file; it and its contents must survive.
    ASSERT_TRUE(writeFile(cache + QStringLiteral("/folder.vtt/inside.txt"), "kept"));
    // A link named like a subtitle file; the link itself stays, and so does the file it leads to.
    ASSERT_TRUE(QFile::link(other + QStringLiteral("/a.vtt"), cache + QStringLiteral("/link.vtt")));
    const QString others = cache + QStringLiteral("/others.mks");
    ASSERT_TRUE(writeFile(others, "theirs"));
    // chown to another owner succeeds only with the right to give files away; when it fails the
    // file is still this user's and is expected to be removed, so the check below compares
    // existence with haveOthers.
    const bool haveOthers = ::chown(QFile::encodeName(others).constData(), 65534, 65534) == 0;
    AppDelegate::removeCachedSubtitles(cache);
    EXPECT_FALSE(QFile::exists(cache + QStringLiteral("/movie.vtt")));
    EXPECT_TRUE(QFile::exists(cache + QStringLiteral("/folder.vtt/inside.txt")));
    EXPECT_TRUE(QFileInfo(cache + QStringLiteral("/link.vtt")).isSymLink());
    EXPECT_TRUE(QFile::exists(other + QStringLiteral("/a.vtt")));
    EXPECT_EQ(QFile::exists(others), haveOthers);  // another user's file can be made by root only
}

TEST(QuitCleanup, ASidecarLoadUnderWayLeavesNoFileBehind) {
    // The folder sits under testHome() and is removed with the QTemporaryDir when the test ends.
    QTemporaryDir folder(testHome() + QStringLiteral("/quit-XXXXXX"));
    const QString movie = folder.filePath(QStringLiteral("big.mp4"));
    ASSERT_TRUE(writeFile(movie, "movie"));
    // Builds an SRT of at least 16 * 1024 * 1024 = 16,777,216 bytes; each cue is about 54 bytes,
    // so roughly 310,000 cues. A file this large keeps the worker reading, so the load is still
    // pending when the clean-up runs.
    QByteArray srt;
    for (int i = 0; srt.size() < 16 * 1024 * 1024; ++i)
        srt += "1\r\n00:00:01,000 --> 00:00:02,000\r\nMark: cue " + QByteArray::number(i) + "\r\n\r\n";
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("big.srt")), srt));
    // The path is asked for before the load starts, so the test knows which file a late load would
    // write.
    const QString playerFile = SidecarLoader::shared().playerFile(QUrl::fromLocalFile(movie)).path;

    SidecarLoader::shared().open(QUrl::fromLocalFile(movie), 10);  // read on a worker
    // If the load had already finished, the test would prove nothing about a load that is still
    // under way.
    ASSERT_TRUE(SidecarLoader::shared().playerFile(QUrl::fromLocalFile(movie)).pending);
    cleanUpAsAtQuit();
    // Whatever the worker was doing, nothing lands after the clean-up: neither from the worker
    // nor from what it handed back to this thread.
    ASSERT_TRUE(workQueues().finish(30000));
    // Results the worker posted back to this thread are handled now. Handling them could queue
    // more work, so the queues are finished a second time before the check.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(workQueues().finish(30000));
    EXPECT_FALSE(QFile::exists(playerFile)) << qPrintable(playerFile);
}

TEST(Logging, OnlyWarningsPrintUnlessTheRulesAskForMore) {
    for (const QLoggingCategory* category : {&lcLibrary(), &lcPlayer(), &lcSubtitles(), &lcDesktop(), &lcUpdate()}) {
        SCOPED_TRACE(category->categoryName());
        EXPECT_FALSE(category->isDebugEnabled());
        EXPECT_FALSE(category->isInfoEnabled());
        EXPECT_TRUE(category->isWarningEnabled());
    }
    // The wildcard turns on debug output for every category named under "reelnook.", and lcUpdate
    // is one of them.
    QLoggingCategory::setFilterRules(QStringLiteral("reelnook.*.debug=true"));
    EXPECT_TRUE(lcUpdate().isDebugEnabled());
    // Filter rules apply to the whole process; clearing them keeps debug output off for the tests
    // that follow.
    QLoggingCategory::setFilterRules({});
    EXPECT_FALSE(lcUpdate().isDebugEnabled());
}

TEST(QuitCleanup, QuittingCleansTheProgramsOwnCache) {
    ASSERT_TRUE(writeFile(testHome() + QStringLiteral("/.cache/reelnook/movie.vtt"), "WEBVTT"));
    // Lies in the parent of the program's cache folder, so the clean-up must not reach it.
    ASSERT_TRUE(writeFile(testHome() + QStringLiteral("/.cache/other.vtt"), "WEBVTT"));  // not ours
    // Not a subtitle file, so it must outlast the quit.
    ASSERT_TRUE(writeFile(LibraryCacheFile::defaultPath(), "kept"));  // the library, kept across launches
    cleanUpAsAtQuit();
    EXPECT_FALSE(QFile::exists(testHome() + QStringLiteral("/.cache/reelnook/movie.vtt")));
    EXPECT_TRUE(QFile::exists(testHome() + QStringLiteral("/.cache/other.vtt")));
    EXPECT_TRUE(QFile::exists(LibraryCacheFile::defaultPath()));
}

TEST(SingleInstance, SecondLaunchHandsItsFilesToTheFirst) {
    const QString name = testHome() + QStringLiteral("/runtime/test.socket");
    // With no server on the name, the hand-over fails rather than waiting.
    EXPECT_FALSE(SingleInstance(name).handOver({QStringLiteral("/x.mp4")}, 200));  // nobody listens yet
    SingleInstance first(name);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    ASSERT_TRUE(first.listen());
    // An empty folder is what later launches are told; here only the files matter.
    first.serve({});
    QStringList received;
    // The slot runs on this thread when the first instance emits, so received is written here and
    // read by the waits below.
    QObject::connect(&first, &SingleInstance::filesReceived, [&](const QStringList& files) { received = files; });

    SingleInstance::Role role = SingleInstance::Role::primary;
    std::unique_ptr<QThread> second(QThread::create([&] {
        // The names carry a space and a non-ASCII letter, to check that both survive the trip over
        // the socket unchanged.
        role = SingleInstance(name).start({QStringLiteral("/a b.mp4"), QStringLiteral("/\u00fc.mov")});
    }));
    second->start();
    EXPECT_TRUE(waitUntil([&] { return second->isFinished(); }));
    EXPECT_EQ(role, SingleInstance::Role::handedOver);
    EXPECT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, (QStringList{QStringLiteral("/a b.mp4"), QStringLiteral("/\u00fc.mov")}));
}

TEST(SingleInstance, AForeignListenerTakesNothingAndTheLaunchOpensItsOwnWindow) {
    const QString name = testHome() + QStringLiteral("/runtime/foreign.socket");
    QLocalServer foreign;  // another program on the name: reads, never answers
    // Removes a socket file left on the name, so that listen can take it.
    QLocalServer::removeServer(name);
    ASSERT_TRUE(foreign.listen(name));
    QList<QLocalSocket*> accepted;
    QObject::connect(&foreign, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* socket = foreign.nextPendingConnection()) {
            accepted << socket;
            // The socket is read and emptied but never written to, so the launch gets no answer.
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
        }
    });

    SingleInstance::Role role = SingleInstance::Role::handedOver;
    std::unique_ptr<QThread> launch(
        QThread::create([&] { role = SingleInstance(name).start({QStringLiteral("/a.mp4")}); }));
    launch->start();
    EXPECT_TRUE(waitUntil([&] { return launch->isFinished(); }, 10000));
    // A non-empty list shows that the launch did connect; it became primary only after getting no
    // answer.
    EXPECT_FALSE(accepted.isEmpty());
    EXPECT_EQ(role, SingleInstance::Role::primary);
}

TEST(SingleInstance, AStaleSocketIsTakenOver) {
    const QString name = testHome() + QStringLiteral("/runtime/stale.socket");
    // An ordinary file where the socket should be; start must still become primary, and listen
    // must replace the file.
    ASSERT_TRUE(writeFile(name, ""));  // left by a run that crashed
    SingleInstance instance(name);
    EXPECT_EQ(instance.start({}), SingleInstance::Role::primary);
    EXPECT_TRUE(instance.listen());
}

TEST(SingleInstance, LaunchesWaitForTheWindowBeingBuiltAndEachIsToldItsFolder) {
    const QString name = testHome() + QStringLiteral("/runtime/building.socket");
    SingleInstance first(name);
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    ASSERT_TRUE(first.listen());  // listening, but the window is not built yet
    QStringList received;
    QObject::connect(&first, &SingleInstance::filesReceived, [&](const QStringList& files) { received << files; });

    constexpr int launchCount = 6;
    struct Launch {
        std::unique_ptr<QThread> thread;
        SingleInstance::Role role = SingleInstance::Role::primary;
        QString folder;
    };
    // The vector is sized once and never grows, so the Launch references captured by each thread
    // stay valid.
    std::vector<Launch> launches(launchCount);
    QStringList handed;
    for (int i = 0; i < launchCount; ++i) {
        const QString file = QStringLiteral("/movie-%1.mp4").arg(i);
        handed << file;
        Launch& launch = launches[size_t(i)];
        // name and file are captured by value, because file goes out of scope when the loop moves
        // on; launch is captured by reference so the thread can set its results.
        launch.thread.reset(QThread::create([&launch, name, file] {
            SingleInstance instance(name);
            launch.role = instance.start({file});
            launch.folder = instance.windowMoviesFolder();
        }));
        launch.thread->start();
    }
    // Every launch has connected and sent its files; none is answered while the window is built.
    auto* server = first.findChild<QLocalServer*>();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto sockets = server->findChildren<QLocalSocket*>();
            return sockets.size() == launchCount &&
                   std::all_of(sockets.begin(), sockets.end(), [](QLocalSocket* s) { return s->bytesAvailable() > 0; });
        },
        30000));
    for (const Launch& launch : launches)
        EXPECT_FALSE(launch.thread->isFinished());
    EXPECT_TRUE(received.isEmpty());

    // Serving releases every waiting launch at once, and each is told this folder.
    first.serve(QStringLiteral("/the/window's/movies"));
    for (Launch& launch : launches) {
        EXPECT_TRUE(waitUntil([&] { return launch.thread->isFinished(); }, 30000));
        EXPECT_EQ(launch.role, SingleInstance::Role::handedOver);
        EXPECT_EQ(launch.folder, QStringLiteral("/the/window's/movies"));
    }
    EXPECT_TRUE(waitUntil([&] { return received.size() == launchCount; }));
    // Launches arrive in any order. handed was built as movie-0 to movie-5, which is already
    // sorted, so the two lists can be compared after sorting received.
    received.sort();
    EXPECT_EQ(received, handed);
}

TEST(SingleInstance, ALockThatCannotBeTakenOrJudgedMakesTheWindowAtOnce) {
    const QString runtime = testHome() + QStringLiteral("/runtime");
    const struct {
        const char* name;
        QString socket;
        std::function<bool(const QString& lock)> prepare;
        QString reason;  // what the log says of the lock
        bool listens;
    } cases[] = {
        {"a lock naming another host", runtime + QStringLiteral("/other-host.socket"),
         [](const QString& lock) { return writeFile(lock, "4242\nreelnook\nanother-host.example\n"); },
         QStringLiteral("another-host.example"), true},
        {"a lock that cannot be read", runtime + QStringLiteral("/unreadable.socket"),
         [](const QString& lock) { return QDir().mkpath(lock); }, QStringLiteral("cannot be read"), true},
        {"a runtime folder that cannot hold the lock", runtime + QStringLiteral("/missing/none.socket"),
         [](const QString&) { return true; }, QStringLiteral("cannot be written"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each lock lives at the socket path plus ".lock". The third case creates nothing, so its
        // folder stays missing and the lock cannot be written.
        ASSERT_TRUE(c.prepare(c.socket + QStringLiteral(".lock")));
        SingleInstance window(c.socket);
        {
            // The capture lasts only for this block, so it holds exactly the lines that start()
            // logs.
            DesktopLogCapture log;
            EXPECT_EQ(window.start({}), SingleInstance::Role::primary);
            ASSERT_EQ(log.lines.size(), 1) << log.lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(log.lines.first().contains(c.socket + QStringLiteral(".lock")));
            EXPECT_TRUE(log.lines.first().contains(c.reason)) << log.lines.first().toStdString();
        }
        // Without the lock the window still takes later launches' files.
        EXPECT_EQ(window.listen(), c.listens);
        // In the missing folder no socket can be made either, so there is no later launch to test.
        if (!c.listens)
            continue;
        window.serve({});
        QStringList received;
        QObject::connect(&window, &SingleInstance::filesReceived, [&](const QStringList& files) { received = files; });
        SingleInstance::Role role = SingleInstance::Role::primary;
        std::unique_ptr<QThread> later(
            QThread::create([&] { role = SingleInstance(c.socket).start({QStringLiteral("/later.mp4")}); }));
        later->start();
        EXPECT_TRUE(waitUntil([&] { return later->isFinished(); }, 30000));
        EXPECT_EQ(role, SingleInstance::Role::handedOver);
        EXPECT_EQ(received, QStringList{QStringLiteral("/later.mp4")});
    }
}

TEST(VersionPage, IsRequestedOnEachCallAndNotRead) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QStringList requests;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                // Keeps only the request line, e.g. "GET /player/version/?type=free HTTP/1.1",
                // from the bytes read.
                requests << QString::fromLatin1(socket->readAll().split('\r').first());
                // Content-Length 2 matches the body "ok"; after writing it the server closes the
                // connection.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
            });
    });
    VersionChecker checker(nullptr);
    // listen() was given no port, so the system picked one and serverPort() reports it.
    const QString page = QStringLiteral("http://127.0.0.1:%1/player/version/?type=free").arg(server.serverPort());
    checker.requestVersionPage(page);
    EXPECT_TRUE(waitUntil([&] { return requests.size() == 1; }));
    // A second request reaching the server shows that the page is not cached between calls.
    checker.requestVersionPage(page);
    EXPECT_TRUE(waitUntil([&] { return requests.size() == 2; }));
    EXPECT_EQ(requests.first(), QStringLiteral("GET /player/version/?type=free HTTP/1.1"));

    checker.requestVersionPage(QString{});  // loads nothing, and does not fail
}
