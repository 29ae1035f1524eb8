/*
 * Publishes the player on the session bus as an MPRIS media player, so desktop media keys and
 * panels can read its state and drive it. registerOn exports the object and its two adaptors, then
 * claims the bus name. The getters read the current Player, the selected movie and the navigation
 * flags, and announcedProperties gathers them into one snapshot. Each setter and player signal
 * calls announceChanges, which compares a new snapshot with the last one and sends only the
 * changed values. Bus commands either act on the player directly or are emitted as queued request
 * signals for the window to handle.
 */
#include "ui/MprisService.h"

#include "models/MovieFiles.h"
#include "playback/Player.h"
#include "ui/DesktopLog.h"
#include "ui/MprisAdaptors.h"
#include "update/BuildInfo.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QString playerInterfaceName = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A NaN or infinite time gives 0 rather than an undefined rounding; for example, 1.5 s gives
// 1500000.
qlonglong microseconds(double seconds) { return std::isfinite(seconds) ? std::llround(seconds * 1e6) : 0; }

}  // namespace

MprisService::MprisService(QObject* parent) : QObject(parent) {
    new MprisRootAdaptor(this);  // the adaptors belong to this object
    playerInterface_ = new MprisPlayerAdaptor(this);
    // The first snapshot is taken here, so the first announceChanges sends only what has changed
    // since construction.
    announced_ = announcedProperties();
}

MprisService::~MprisService() {
    // Only a successful registerOn sets registered_, so a failed or absent registration leaves
    // nothing to undo.
    if (!registered_)
        return;
    connection_.unregisterService(busName());
    connection_.unregisterObject(objectPath());
}

QString MprisService::busName() {
    return QStringLiteral("org.mpris.MediaPlayer2.") + QLatin1String(BuildInfo::desktopId);
}

QString MprisService::objectPath() { return QStringLiteral("/org/mpris/MediaPlayer2"); }

QDBusObjectPath MprisService::trackId(const QUrl& url) {
    // With no movie the interface's NoTrack path is used; otherwise the first 16 hex digits of the
    // SHA-1 of the encoded URL keep the id stable for the same movie.
    if (url.isEmpty())
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    // A path element takes only [A-Za-z0-9_], so the URL goes in as a hash.
    const QByteArray hash = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha1).toHex().left(16);
    return QDBusObjectPath(QStringLiteral("/org/reelnook/track/") + QString::fromLatin1(hash));
}

bool MprisService::registerOn(const QDBusConnection& connection) {
    QDBusConnection bus = connection;
    // On each failure the connection is not kept and registered_ stays false, so announceChanges
    // never sends anything.
    if (!bus.isConnected()) {
        qCWarning(lcDesktop, "No session bus, so no media keys or desktop media controls: %s",
                  qUtf8Printable(bus.lastError().message()));
        return false;
    }
    // The object first: when the name appears, its interfaces are there.
    if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcDesktop, "No media keys or desktop media controls: %s is taken on the session bus",
                  qUtf8Printable(objectPath()));
        return false;
    }
    if (!bus.registerService(busName())) {
        // The object goes again when the name is taken, so the path is not left exported without
        // the service.
        bus.unregisterObject(objectPath());
        qCWarning(lcDesktop, "No media keys or desktop media controls: %s is taken on the session bus (%s)",
                  qUtf8Printable(busName()), qUtf8Printable(bus.lastError().message()));
        return false;
    }
    connection_ = bus;
    registered_ = true;
    // Refreshed so that later changes are measured against the state at the moment the name
    // appeared.
    announced_ = announcedProperties();
    return true;
}

void MprisService::setPlayer(Player* player) {
    // The same player again would connect its signals twice, so it is skipped.
    if (player_ == player)
        return;
    if (player_)
        disconnect(player_, nullptr, this, nullptr);
    player_ = player;
    if (player) {
        connect(player, &Player::stateChanged, this, &MprisService::announceChanges);
        connect(player, &Player::volumeChanged, this, &MprisService::announceChanges);
        // The guard is already clear when destroyed() arrives: the status reads as stopped.
        connect(player, &QObject::destroyed, this, &MprisService::announceChanges);
    }
    // Announced even for a null player, so the status falls back to Stopped.
    announceChanges();
}

void MprisService::setMovie(const VideoItem& movie) {
    movie_ = movie;
    announceChanges();
}

void MprisService::setMovieLength(double seconds) {
    movie_.duration = seconds;
    announceChanges();
}

void MprisService::setNavigation(bool canGoNext, bool canGoPrevious) {
    canGoNext_ = canGoNext;
    canGoPrevious_ = canGoPrevious;
    announceChanges();
}

// Playing only while the player plays; a movie that can play but does not reads as Paused; no
// playable movie reads as Stopped.
QString MprisService::playbackStatus() const {
    if (player_ && player_->isPlaying())
        return QStringLiteral("Playing");
    return canPlay() ? QStringLiteral("Paused") : QStringLiteral("Stopped");
}

QVariantMap MprisService::metadata() const {
    QVariantMap map{{QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId(movie_.url()))}};
    // With no movie path the map holds only the track id, and a length appears only once a
    // positive duration is known.
    if (movie_.path.isEmpty())
        return map;
    if (movie_.duration > 0)
        map.insert(QStringLiteral("mpris:length"), microseconds(movie_.duration));
    map.insert(QStringLiteral("xesam:title"), movie_.text);
    map.insert(QStringLiteral("xesam:url"), movie_.url().toString(QUrl::FullyEncoded));
    return map;
}

qlonglong MprisService::position() const { return player_ ? microseconds(player_->currentTime()) : 0; }

double MprisService::volume() const { return player_ ? double(player_->volume()) : 1.0; }

double MprisService::rate() const { return player_ ? player_->speed() : 1.0; }

void MprisService::setRateFromBus(double rate) {
    // A rate of 0 means pause, as the interface defines it.
    if (!player_)
        return;
    // The speed is left as it was, so a later play resumes at the old rate.
    if (rate <= 0)
        player_->pause();
    else
        player_->setSpeed(rate);
}

void MprisService::setVolumeFromBus(double volume) {
    if (!player_)
        return;
    player_->setVolume(float(volume));  // the player clamps it to 0..1
    // The clamped value is read back and emitted, so the window's transport bar moves to what the
    // player really took.
    Q_EMIT volumeChangedFromBus(double(player_->volume()));
}

// Play, pause and seek all need a player, a current item and no error.
bool MprisService::canPlay() const { return player_ && player_->currentItem() && player_->error().isEmpty(); }

bool MprisService::canSeek() const { return canPlay(); }

void MprisService::play() {
    if (canPlay())
        player_->play();
}

void MprisService::pause() {
    if (player_)
        player_->pause();
}

void MprisService::playPause() {
    if (player_ && player_->isPlaying())
        pause();
    else
        play();
}

// There is no stopped state apart from "no movie": stopping pauses at the start.
void MprisService::stop() {
    pause();
    if (canSeek())
        seekTo(0);
}

void MprisService::seekBy(qlonglong offset) {
    if (!canSeek())
        return;
    // The offset is in microseconds and the target is clamped at the start; for example, at 10 s
    // an offset of -15000000 gives 0.
    const double target = std::max(0.0, player_->currentTime() + double(offset) / 1e6);
    // Past the end acts as Next, as MPRIS asks.
    if (movie_.duration > 0 && target > movie_.duration) {
        // Forwarded to next, which does nothing when there is no next movie.
        next();
        return;
    }
    seekTo(target);
}

void MprisService::setPosition(const QDBusObjectPath& track, qlonglong position) {
    // A position for another track is stale; one outside the movie is ignored.
    if (!canSeek() || track != trackId(movie_.url()) || position < 0)
        return;
    if (movie_.duration > 0 && position > microseconds(movie_.duration))
        return;
    seekTo(double(position) / 1e6);
}

// Callers check canSeek first, because player_ is used here without a test; Seeked reports the
// requested time, not one read back from the player.
void MprisService::seekTo(double seconds) {
    player_->seek(seconds);
    Q_EMIT playerInterface_->Seeked(microseconds(seconds));
}

void MprisService::openUri(const QString& uri) {
    // The bus takes what a drop takes: a local file named as a movie.
    const QUrl url(uri);
    if (!url.isLocalFile() || !MovieFiles::isMovieName(QFileInfo(url.toLocalFile()).fileName())) {
        // Any caller may send any length: the log keeps the start.
        constexpr qsizetype shown = 300;
        qCWarning(lcDesktop, "Not opened from the bus, not a local movie file: %s%s", qUtf8Printable(uri.left(shown)),
                  uri.size() > shown ? "..." : "");
        return;
    }
    // Queued so the bus reply goes out before the window may ask about unsaved marks.
    QMetaObject::invokeMethod(
        this, [this, path = url.toLocalFile()] { Q_EMIT openRequested(path); }, Qt::QueuedConnection);
}

void MprisService::next() {
    if (canGoNext_)
        request(&MprisService::nextRequested);
}

void MprisService::previous() {
    if (canGoPrevious_)
        request(&MprisService::previousRequested);
}

void MprisService::raise() { request(&MprisService::raiseRequested); }

void MprisService::quit() { request(&MprisService::quitRequested); }

// Queued, so the caller's reply goes out first: a question the window asks in its own event
// loop would otherwise hold the reply until the caller's timeout.
void MprisService::request(void (MprisService::*signal)()) {
    QMetaObject::invokeMethod(
        this, [this, signal] { Q_EMIT std::invoke(signal, this); }, Qt::QueuedConnection);
}

QVariantMap MprisService::announcedProperties() const {
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("Volume"), volume()},
        {QStringLiteral("Rate"), rate()},
        {QStringLiteral("CanPlay"), canPlay()},
        {QStringLiteral("CanPause"), canPlay()},
        {QStringLiteral("CanSeek"), canSeek()},
        {QStringLiteral("CanGoNext"), canGoNext_},
        {QStringLiteral("CanGoPrevious"), canGoPrevious_},
    };
}

void MprisService::announceChanges() {
    const QVariantMap now = announcedProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // A key missing from the old snapshot gives an invalid QVariant, which never equals a real
        // value, so new keys count as changed.
        if (announced_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // The snapshot is kept even while unregistered, so nothing stale is sent after registration.
    announced_ = now;
    if (!registered_ || changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The arguments are the interface name, the changed values, and an empty list of invalidated
    // properties.
    signal << playerInterfaceName << changed << QStringList();
    // Only the first failed send is logged; later failures stay silent.
    if (!connection_.send(signal) && !sendFailed_) {
        sendFailed_ = true;  // a bus that went away fails every change: one line is enough
        qCWarning(lcDesktop, "Media controls not told of a change: %s",
                  qUtf8Printable(connection_.lastError().message()));
    }
}
