/*
 * Tests the MPRIS service by publishing it on a private D-Bus and driving it from a second
 * connection that acts as a desktop client. The client calls methods, reads and writes properties
 * through the standard Properties interface, and records every PropertiesChanged and Seeked signal
 * in a BusListener. Tests that need playback attach a real Player on a clip made by makeClip and
 * call settleChanges to skip the signals their setup caused. They then consume signals one at a
 * time with nextChange, which keeps its place in seenChanges_. Requests the service turns into Qt
 * signals are checked with QSignalSpy, with a trailing Raise call acting as an ordering marker.
 */
#include "PrivateBus.h"
#include "TestMedia.h"
#include "playback/Player.h"
#include "playback/PlayerItem.h"
#include "ui/MprisService.h"
#include "update/BuildInfo.h"

#include <gtest/gtest.h>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

namespace {

// The two MPRIS interfaces the service serves, plus the standard D-Bus interface through which
// Get, Set and PropertiesChanged travel.
const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// What a client on the bus receives from the service's object.
class BusListener : public QObject {
    Q_OBJECT
public:
    // One PropertiesChanged signal as received; the list of invalidated names is not kept.
    struct Change {
        QString interface;
        QVariantMap properties;
    };
    // Only ever appended to, in arrival order, so nextChange can address signals by index.
    QList<Change> changes;
    // Seeked positions in microseconds, in arrival order.
    QList<qlonglong> seeks;

public Q_SLOTS:
    // The invalidated-names argument is ignored because the tests compare only the changed values.
    void propertiesChanged(const QString& interface, const QVariantMap& properties, const QStringList&) {
        changes << Change{interface, properties};
    }
    void seeked(qlonglong position) { seeks << position; }
};

// A D-Bus value as the client reads it: nested maps arrive as D-Bus arguments.
QVariant plain(const QVariant& value) {
    // Only a QDBusArgument is demarshalled, as a map of string to variant; any other value is
    // returned as it is.
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value;
}

// The service published on a private bus, and a client of its own on the same bus.
class MprisServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test before the body runs, so no test talks to a bus that
        // never started.
        ASSERT_TRUE(bus_.isRunning()) << bus_.error().toStdString();
        // The service and the client use separate connections, so calls and signals cross the bus
        // as they would from a separate desktop program.
        serviceConnection_ = bus_.connect(QStringLiteral("mpris-service"));
        client_ = bus_.connect(QStringLiteral("mpris-client"));
        ASSERT_TRUE(client_.isConnected());
        // registerOn claims the well-known name and exports the object; the subscriptions below
        // use that name and path.
        ASSERT_TRUE(service_.registerOn(serviceConnection_));
        // The slot's parameter types tell QtDBus which signature to accept: a string, a map and a
        // string list.
        ASSERT_TRUE(client_.connect(MprisService::busName(), MprisService::objectPath(), propertiesInterface,
                                    QStringLiteral("PropertiesChanged"), &listener_,
                                    SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        // Seeked carries one 64-bit position, which matches qlonglong.
        ASSERT_TRUE(client_.connect(MprisService::busName(), MprisService::objectPath(), playerInterface,
                                    QStringLiteral("Seeked"), &listener_, SLOT(seeked(qlonglong))));
    }

    // Calls the service the way a desktop client does. The service answers on this thread, so
    // the wait runs the event loop.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(MprisService::busName(), MprisService::objectPath(), interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = client_.call(message, QDBus::BlockWithGui);
        // An error reply fails the test without stopping it and is still returned, so callers
        // reading its arguments get default values.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }
    // The reply is dropped; the checks in call still apply.
    void callPlayer(const QString& method, const QVariantList& arguments = {}) {
        call(playerInterface, method, arguments);
    }

    QVariant property(const QString& interface, const QString& name) {
        // Get answers with a single variant argument. On an error reply the argument list is
        // empty, so value(0) yields an invalid QVariant and the property reads as invalid.
        const QDBusMessage reply = call(propertiesInterface, QStringLiteral("Get"), {interface, name});
        return plain(reply.arguments().value(0).value<QDBusVariant>().variant());
    }
    QVariant playerProperty(const QString& name) { return property(playerInterface, name); }
    // Metadata is a map of string to variant, so it passes through plain before toMap.
    QVariantMap metadata() { return playerProperty(QStringLiteral("Metadata")).toMap(); }

    void setPlayerProperty(const QString& name, const QVariant& value) {
        // The value is wrapped in QDBusVariant so it is sent as a D-Bus variant, which the Set
        // method's signature requires.
        call(propertiesInterface, QStringLiteral("Set"),
             {playerInterface, name, QVariant::fromValue(QDBusVariant(value))});
    }

    // Waits for the next PropertiesChanged after those already seen and returns its properties.
    QVariantMap nextChange() {
        // Exactly one signal is consumed even if several are waiting. For example, with three
        // received and seenChanges_ at 1, this returns changes[1], and the next call returns
        // changes[2] without waiting.
        const qsizetype seen = seenChanges_;
        if (!waitUntil([&] { return listener_.changes.size() > seen; })) {
            ADD_FAILURE() << "no PropertiesChanged arrived";
            return {};
        }
        seenChanges_ = seen + 1;
        const BusListener::Change& change = listener_.changes[seen];
        // Every test expects changes only on the player interface.
        EXPECT_EQ(change.interface, playerInterface);
        QVariantMap properties;
        // Each value goes through plain so that a nested Metadata map compares equal to a
        // QVariantMap.
        for (auto it = change.properties.cbegin(); it != change.properties.cend(); ++it)
            properties.insert(it.key(), plain(it.value()));
        return properties;
    }
    // Skips the PropertiesChanged signals the setup of a test caused.
    void settleChanges() {
        call(playerInterface, QStringLiteral("Pause"));  // a round trip: earlier signals have arrived
        // All signals received before the reply count as seen, so the next nextChange waits for a
        // signal caused by the test's own step.
        seenChanges_ = listener_.changes.size();
    }

    // A real player, without picture or sound, with a clip of `seconds` open and paused.
    std::unique_ptr<Player> openPlayer(const QString& name, double seconds) {
        const QString path = folder_.filePath(name);
        // On failure this returns nullptr, which each caller checks with ASSERT_TRUE before using
        // the player.
        if (!makeClip(path, {.seconds = seconds})) {
            ADD_FAILURE() << "ffmpeg could not make " << path.toStdString();
            return nullptr;
        }
        auto player = std::make_unique<Player>(Player::Options{false, false});
        // A load that takes longer than 10000 ms only fails the test without stopping it; the
        // player is still returned.
        player->replaceCurrentItem(getPlayerItem(QUrl::fromLocalFile(path), seconds));
        EXPECT_TRUE(waitUntil([&] { return player->isLoaded(); }, 10000));
        return player;
    }

    // Only path, title and length vary; the other fields are fixed, so records for the same file
    // differ only where a test makes them differ.
    static VideoItem movie(const QString& path, const QString& title, double seconds) {
        return VideoItem(QUrl::fromLocalFile(path), QStringLiteral("2024-01-01 10:00:00"), title, QString(),
                         ItemColor::white, seconds);
    }

    PrivateBus bus_;  // first: it outlives the connections and the service
    QTemporaryDir folder_;
    // Unnamed placeholders, replaced in SetUp. Members are destroyed in reverse order, so service_
    // goes first, then the listener, the connections, the folder and finally the bus.
    QDBusConnection serviceConnection_{QString()};
    QDBusConnection client_{QString()};
    BusListener listener_;
    MprisService service_;
    // Index into listener_.changes of the first signal nextChange has not yet returned.
    qsizetype seenChanges_ = 0;
};

TEST_F(MprisServiceTest, PublishesTheProgramsIdentityAndAbilities) {
    const struct {
        QString interface, name;
        QVariant value;
    } cases[] = {
        {rootInterface, QStringLiteral("Identity"), QString::fromUtf8(BuildInfo::name)},           // "Reelnook"
        {rootInterface, QStringLiteral("DesktopEntry"), QString::fromUtf8(BuildInfo::desktopId)},  // "reelnook"
        {rootInterface, QStringLiteral("CanQuit"), true},
        {rootInterface, QStringLiteral("CanRaise"), true},
        {rootInterface, QStringLiteral("HasTrackList"), false},
        {rootInterface, QStringLiteral("SupportedUriSchemes"), QStringList{QStringLiteral("file")}},
        {rootInterface, QStringLiteral("SupportedMimeTypes"),
         QStringList{QStringLiteral("video/mp4"), QStringLiteral("video/quicktime")}},
        {playerInterface, QStringLiteral("CanControl"), true},
        {playerInterface, QStringLiteral("Rate"), 1.0},
        {playerInterface, QStringLiteral("MinimumRate"), 0.25},
        {playerInterface, QStringLiteral("MaximumRate"), 4.0},
        // Nothing to play yet.
        {playerInterface, QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")},
        {playerInterface, QStringLiteral("CanPlay"), false},
        {playerInterface, QStringLiteral("CanSeek"), false},
        {playerInterface, QStringLiteral("CanGoNext"), false},
    };
    // Each mismatch is reported with the property's name.
    for (const auto& c : cases)
        EXPECT_EQ(property(c.interface, c.name), c.value) << c.name.toStdString();
    // With no movie set, Metadata holds only the track id of an empty URL.
    EXPECT_EQ(metadata(),
              (QVariantMap{{QStringLiteral("mpris:trackid"), QVariant::fromValue(MprisService::trackId(QUrl()))}}));
}

// Each step's method, then whether the real player plays and where it is.
TEST_F(MprisServiceTest, TransportMethodsDriveTheRealPlayerAndAnnounceTheStatus) {
    // A six-second clip leaves room for the steps without reaching the end.
    auto player = openPlayer(QStringLiteral("transport.mp4"), 6);
    ASSERT_TRUE(player);
    service_.setPlayer(player.get());
    // Discards the signals caused by setPlayer, so the first step's change is the first one read.
    settleChanges();

    const struct {
        QString method;
        bool playing;
    } steps[] = {
        {QStringLiteral("PlayPause"), true}, {QStringLiteral("PlayPause"), false}, {QStringLiteral("Play"), true},
        {QStringLiteral("Play"), true},      {QStringLiteral("Pause"), false},     {QStringLiteral("Play"), true},
        {QStringLiteral("Stop"), false},
    };
    // Starts false because openPlayer leaves the clip paused.
    bool wasPlaying = false;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.method.toStdString());
        callPlayer(step.method);
        // Checked right after the reply, so the service must act on the player before it answers
        // the call.
        EXPECT_EQ(player->isPlaying(), step.playing);
        // Stop is expected to read as Paused, not Stopped, while a player is attached.
        const QString status = step.playing ? QStringLiteral("Playing") : QStringLiteral("Paused");
        EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")), status);
        // Only a change of status is expected to send a signal. If the repeated Play sent one, the
        // Pause step would read that stale Playing change instead of Paused.
        if (step.playing != wasPlaying) {
            EXPECT_EQ(nextChange().value(QStringLiteral("PlaybackStatus")), status);
        }
        wasPlaying = step.playing;
    }
    // Stop is a pause at the start.
    ASSERT_TRUE(waitUntil([&] { return player->currentTime() < 0.05; }));
    // value(0, -1) yields -1 if no Seeked arrived, so the check fails instead of reading past the
    // end.
    EXPECT_EQ(listener_.seeks.value(0, -1), 0);

    // The player going away leaves nothing to play.
    player.reset();
    // Destroying the player must by itself announce both Stopped and CanPlay false in a single
    // signal.
    const QVariantMap gone = nextChange();
    EXPECT_EQ(gone.value(QStringLiteral("PlaybackStatus")), QStringLiteral("Stopped"));
    EXPECT_EQ(gone.value(QStringLiteral("CanPlay")), false);
    // With no player, the call is still expected to get a normal reply.
    callPlayer(QStringLiteral("PlayPause"));  // harmless
}

TEST_F(MprisServiceTest, MetadataFollowsTheMovieAndItsIdStaysWithTheFile) {
    const QString path = folder_.filePath(QStringLiteral("a movie.mp4"));
    // No player is attached; setting the movie alone announces new Metadata.
    service_.setMovie(movie(path, QStringLiteral("A movie"), 12.5));
    // 12.5 seconds becomes 12 500 000 microseconds in mpris:length.
    const QVariantMap expected{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(MprisService::trackId(QUrl::fromLocalFile(path)))},
        {QStringLiteral("mpris:length"), qlonglong(12'500'000)},
        {QStringLiteral("xesam:title"), QStringLiteral("A movie")},
        {QStringLiteral("xesam:url"), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)},
    };
    EXPECT_EQ(nextChange(), (QVariantMap{{QStringLiteral("Metadata"), expected}}));
    EXPECT_EQ(metadata(), expected);
    // The URL is fully encoded, so the space in the file name appears as %20.
    EXPECT_TRUE(expected.value(QStringLiteral("xesam:url")).toString().endsWith(QStringLiteral("/a%20movie.mp4")));

    // The id is a valid path, the same for the same file whatever the record, and differs
    // between files.
    const QDBusObjectPath id = MprisService::trackId(QUrl::fromLocalFile(path));
    EXPECT_FALSE(id.path().isEmpty());
    EXPECT_NE(id, MprisService::trackId(QUrl()));
    // The id depends only on the file: a different title and length give the same id.
    EXPECT_EQ(id, MprisService::trackId(movie(path, QStringLiteral("Renamed"), 1).url()));
    EXPECT_NE(id, MprisService::trackId(QUrl::fromLocalFile(folder_.filePath(QStringLiteral("other.mp4")))));

    // A movie of unknown length has no length; no movie is MPRIS's "no track".
    service_.setMovie(movie(path, QStringLiteral("A movie"), 0));
    EXPECT_FALSE(nextChange().value(QStringLiteral("Metadata")).toMap().contains(QStringLiteral("mpris:length")));
    // An empty record returns Metadata to the same no-track map the service starts with.
    service_.setMovie(VideoItem());
    EXPECT_EQ(nextChange().value(QStringLiteral("Metadata")).toMap(),
              (QVariantMap{{QStringLiteral("mpris:trackid"), QVariant::fromValue(MprisService::trackId(QUrl()))}}));
}

TEST_F(MprisServiceTest, VolumeGoesBothWaysAndOnlyChangesAreAnnounced) {
    auto player = openPlayer(QStringLiteral("volume.mp4"), 3);
    ASSERT_TRUE(player);
    service_.setPlayer(player.get());
    settleChanges();
    QSignalSpy fromBus(&service_, &MprisService::volumeChangedFromBus);

    // Values outside 0 to 1 are clamped: 1.7 becomes 1.0 and -0.5 becomes 0.0.
    const struct { double set, expected; } cases[] = {{0.4, 0.4}, {1.7, 1.0}, {-0.5, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        // Cleared for each case, so exactly one emission is counted per Set.
        fromBus.clear();
        setPlayerProperty(QStringLiteral("Volume"), c.set);
        EXPECT_FLOAT_EQ(player->volume(), float(c.expected));
        // The window hears the clamped value once per Set, through volumeChangedFromBus.
        ASSERT_EQ(fromBus.size(), 1);
        EXPECT_FLOAT_EQ(fromBus.first().first().toDouble(), c.expected);
        const QVariantMap change = nextChange();
        // A volume Set must announce Volume alone, with no other property.
        EXPECT_EQ(change.keys(), QStringList{QStringLiteral("Volume")});
        EXPECT_FLOAT_EQ(change.value(QStringLiteral("Volume")).toDouble(), c.expected);
    }

    // The toolbar's change reaches the bus too, and a repeated value is not announced.
    player->setVolume(0.7f);
    player->setVolume(0.7f);
    // The first argument is published as CanGoNext.
    service_.setNavigation(true, false);
    const QVariantMap volume = nextChange();
    EXPECT_EQ(volume.keys(), QStringList{QStringLiteral("Volume")});
    EXPECT_FLOAT_EQ(volume.value(QStringLiteral("Volume")).toDouble(), 0.7);
    EXPECT_EQ(nextChange(), (QVariantMap{{QStringLiteral("CanGoNext"), true}}));
    EXPECT_FLOAT_EQ(playerProperty(QStringLiteral("Volume")).toDouble(), 0.7);
}

TEST_F(MprisServiceTest, SeekAndSetPositionMoveThePlayerAndIgnoreWhatDoesNotFit) {
    const double seconds = 4;
    auto player = openPlayer(QStringLiteral("seek.mp4"), seconds);
    ASSERT_TRUE(player);
    // The record is built from the player's own file, so its track id matches the one SetPosition
    // expects.
    const VideoItem item = movie(player->currentItem()->url.toLocalFile(), QStringLiteral("Seek"), seconds);
    const QDBusObjectPath track = MprisService::trackId(item.url());
    service_.setPlayer(player.get());
    service_.setMovie(item);
    // Waits until the player is within 0.05 seconds of the target.
    auto at = [&](double target) { return waitUntil([&] { return std::abs(player->currentTime() - target) < 0.05; }); };

    // SetPosition is absolute and in microseconds: 2 500 000 means 2.5 seconds.
    callPlayer(QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(2'500'000)});
    ASSERT_TRUE(at(2.5));
    // The tolerance is 50 000 microseconds, which is 0.05 seconds.
    EXPECT_NEAR(playerProperty(QStringLiteral("Position")).toLongLong(), 2'500'000, 50'000);  // read live
    // Seek is relative: 2.5 - 1.0 = 1.5 seconds.
    callPlayer(QStringLiteral("Seek"), {qlonglong(-1'000'000)});
    ASSERT_TRUE(at(1.5));
    // 1.5 - 9 = -7.5 seconds, which is clamped to 0.
    callPlayer(QStringLiteral("Seek"), {qlonglong(-9'000'000)});  // before the start: the start
    ASSERT_TRUE(at(0));

    // Seek starts from the shown frame, so its targets are within a frame of the whole steps.
    ASSERT_TRUE(waitUntil([&] { return listener_.seeks.size() == 3; }));
    const qlonglong expected[] = {2'500'000, 1'500'000, 0};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(listener_.seeks[i], expected[i], 50'000) << i;

    // Ignored: another track's id, a position before the start or after the end. The Seeked
    // signals arrive in order, so none of these sent one if the next one is the first after.
    callPlayer(QStringLiteral("SetPosition"),
               {QVariant::fromValue(MprisService::trackId(QUrl::fromLocalFile(QStringLiteral("/other.mp4")))),
                qlonglong(1'000'000)});
    callPlayer(QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(-1)});
    // 5 000 000 microseconds lies past the 4-second clip, so this call is ignored. The valid 3 000
    // 000 call that follows is the marker.
    callPlayer(QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(5'000'000)});
    callPlayer(QStringLiteral("SetPosition"), {QVariant::fromValue(track), qlonglong(3'000'000)});
    ASSERT_TRUE(at(3));
    ASSERT_TRUE(waitUntil([&] { return listener_.seeks.size() > 3; }));
    // Only the marker's Seeked follows the first three, so none of the ignored calls moved the
    // player.
    EXPECT_EQ(listener_.seeks.mid(3), QList<qlonglong>{3'000'000});

    // Past the end is the next movie, where there is one.
    QSignalSpy next(&service_, &MprisService::nextRequested);
    // Allowing next turns an overshoot into a request for the next movie.
    service_.setNavigation(true, true);
    // 3 + 2 = 5 seconds is past the 4-second end, so nextRequested fires and the player stays at
    // 3.
    callPlayer(QStringLiteral("Seek"), {qlonglong(2'000'000)});
    ASSERT_TRUE(waitUntil([&] { return next.size() == 1; }));
    EXPECT_NEAR(player->currentTime(), 3, 0.05);
}

TEST_F(MprisServiceTest, RequestsReachTheWindowOnlyWhereTheyLead) {
    QSignalSpy raise(&service_, &MprisService::raiseRequested);
    QSignalSpy quit(&service_, &MprisService::quitRequested);
    QSignalSpy next(&service_, &MprisService::nextRequested);
    QSignalSpy previous(&service_, &MprisService::previousRequested);
    QSignalSpy open(&service_, &MprisService::openRequested);

    // Requests arrive queued and in order: one that was dropped would arrive before the marker.
    auto requestAndMark = [&](const QString& interface, const QString& method, const QVariantList& arguments = {}) {
        // Counts the markers sent so far, so each request waits for exactly its own marker.
        const qsizetype marks = raise.size();
        call(interface, method, arguments);
        call(rootInterface, QStringLiteral("Raise"));
        EXPECT_TRUE(waitUntil([&] { return raise.size() == marks + 1; })) << method.toStdString();
    };

    // With navigation disallowed, Next and Previous are expected to emit nothing, and so is this
    // OpenUri.
    service_.setNavigation(false, false);
    requestAndMark(playerInterface, QStringLiteral("Next"));
    requestAndMark(playerInterface, QStringLiteral("Previous"));
    requestAndMark(playerInterface, QStringLiteral("OpenUri"), {QStringLiteral("https://example.org/movie.mp4")});
    EXPECT_TRUE(next.isEmpty());
    EXPECT_TRUE(previous.isEmpty());
    EXPECT_TRUE(open.isEmpty());

    service_.setNavigation(true, true);
    // Both abilities are published as soon as navigation is allowed.
    EXPECT_EQ(playerProperty(QStringLiteral("CanGoNext")), true);
    EXPECT_EQ(playerProperty(QStringLiteral("CanGoPrevious")), true);
    requestAndMark(playerInterface, QStringLiteral("Next"));
    EXPECT_EQ(next.size(), 1);
    requestAndMark(playerInterface, QStringLiteral("Previous"));
    EXPECT_EQ(previous.size(), 1);
    requestAndMark(playerInterface, QStringLiteral("OpenUri"), {QStringLiteral("file:///movies/a%20b.mp4")});
    ASSERT_EQ(open.size(), 1);
    // The window receives a decoded local path: %20 becomes a space.
    EXPECT_EQ(open.first().first().toString(), QStringLiteral("/movies/a b.mp4"));
    requestAndMark(rootInterface, QStringLiteral("Quit"));
    // Quit reaches the window as quitRequested, once.
    EXPECT_EQ(quit.size(), 1);
}

TEST_F(MprisServiceTest, OpenUriTakesWhatADropTakesAndLogsTheStartOfTheRest) {
    QSignalSpy raise(&service_, &MprisService::raiseRequested);
    QSignalSpy open(&service_, &MprisService::openRequested);
    // The URI is over a million characters long, to check that the log line stays short.
    const QString longUri = QStringLiteral("file:///movies/") + QString(1024 * 1024, QLatin1Char('x'));
    const struct {
        QString uri;
        QString opened;  // empty: refused, and said so in one line
    } cases[] = {
        {QStringLiteral("file:///etc/passwd"), {}},
        {QStringLiteral("file:///movies/notes.txt"), {}},
        {QStringLiteral("file:///movies/.mp4"), {}},
        {longUri, {}},
        {QStringLiteral("file:///movies/Camera.MOV"), QStringLiteral("/movies/Camera.MOV")},
        {QStringLiteral("file:///movies/trip.final.mp4"), QStringLiteral("/movies/trip.final.mp4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri.left(60).toStdString());
        // Capture is scoped to one case, so each case counts only its own log lines.
        DesktopLogCapture log;
        open.clear();
        // Requests arrive queued and in order: one dropped would arrive before the marker.
        const qsizetype marks = raise.size();
        callPlayer(QStringLiteral("OpenUri"), {c.uri});
        call(rootInterface, QStringLiteral("Raise"));
        ASSERT_TRUE(waitUntil([&] { return raise.size() == marks + 1; }));
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(open.isEmpty());
            // A refusal logs exactly one line holding the first 100 characters of the URI, kept
            // under 1000 characters even for the long URI.
            ASSERT_EQ(log.lines.size(), 1);
            EXPECT_TRUE(log.lines.first().contains(c.uri.left(100)));
            EXPECT_LT(log.lines.first().size(), 1000);
        } else {
            // The accepted cases show that an upper-case .MOV and a name with an extra dot both
            // open, as local paths.
            ASSERT_EQ(open.size(), 1);
            EXPECT_EQ(open.first().first().toString(), c.opened);
            // An accepted URI logs nothing.
            EXPECT_TRUE(log.lines.isEmpty());
        }
    }
}

TEST(MprisServiceRegistration, WithoutABusOrWithTheNameTakenTheProgramRunsWithoutControls) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    MprisService first;
    // The first service holds the well-known name for the rest of the test.
    ASSERT_TRUE(first.registerOn(bus.connect(QStringLiteral("first"))));

    const struct {
        const char* name;
        QDBusConnection connection;
    } cases[] = {
        {"no bus",
         QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus"))},
        {"name taken", bus.connect(QStringLiteral("second"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopLogCapture log;
        MprisService service;
        // Both failures are reported through the return value and isRegistered, with exactly one
        // log line each, instead of stopping the program.
        EXPECT_FALSE(service.registerOn(c.connection));
        EXPECT_FALSE(service.isRegistered());
        EXPECT_EQ(log.lines.size(), 1) << log.lines.join(QStringLiteral("\n")).toStdString();
    }
    // Removes the named connection that the failed connection attempt left registered.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));

    // The first keeps the name and answers.
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    QDBusMessage get = QDBusMessage::createMethodCall(MprisService::busName(), MprisService::objectPath(),
                                                      propertiesInterface, QStringLiteral("Get"));
    get << rootInterface << QStringLiteral("Identity");
    const QDBusMessage reply = client.call(get, QDBus::BlockWithGui);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // Identity is a plain string, so the reply needs no demarshalling through plain.
    EXPECT_EQ(reply.arguments().value(0).value<QDBusVariant>().variant(), QString::fromUtf8(BuildInfo::name));
}

}  // namespace

#include "MprisServiceTest.moc"
