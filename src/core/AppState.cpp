/*
 * Gives the process-wide Config, read from a JSON file beside the program, and the Global holding
 * the movies folder, plus the per-user cache folder, settings store and the volume and subtitle
 * placement read from those settings. The movies folder is the override when one is set, otherwise
 * the system Movies location joined with the config's moviesPath.
 */
#include "core/AppState.h"

#include "core/OwnFiles.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

void Config::load() { load(resourcePath()); }

// All three keys must be strings or nothing is set: a missing file, JSON that is not an object, or
// one non-string key leaves every field as it was.
void Config::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return;
    const QJsonObject obj = doc.object();
    const QJsonValue u = obj.value(QStringLiteral("username")), e = obj.value(QStringLiteral("email")),
                     m = obj.value(QStringLiteral("moviesPath"));
    if (!u.isString() || !e.isString() || !m.isString())
        return;
    username = u.toString();
    email = e.toString();
    moviesPath = m.toString();
}

QString Config::resourcePath() {
    // Relative to the executable's folder: a program in /opt/x/bin reads
    // /opt/x/share/reelnook/config.json.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/reelnook/config.json"));
}

Global::Global() : moviesURL(QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))) {}

QString Global::moviesFolder() const {
    if (!override_.isEmpty())
        return override_;
    // With an empty moviesPath, cleanPath drops the trailing slash and the folder is the Movies
    // location itself.
    return QDir::cleanPath(moviesURL.toLocalFile() + QStringLiteral("/") + config().moviesPath);
}

void Global::setMoviesFolderOverride(const QString& path) {
    // An empty path clears the override; any other is made absolute and cleaned here, so
    // moviesFolder returns it unchanged.
    override_ = path.isEmpty() ? QString() : QDir::cleanPath(QDir(path).absolutePath());
}

Config& config() {
    static Config instance;
    return instance;
}

Global& global() {
    static Global instance;
    return instance;
}

QString userCachePath() {
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/reelnook");
    // Made for this user only; whatever writes or removes in it checks it again first.
    if (const int folder = openPrivateFolder(path); folder >= 0)
        ::close(folder);
    // The path is returned even when openPrivateFolder refuses the folder; only its descriptor is
    // closed.
    return path;
}

QUrl userCacheURL() { return QUrl::fromLocalFile(userCachePath() + QStringLiteral("/")); }

QSettings& user() {
    static QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("reelnook"),
                              QStringLiteral("reelnook"));
    return settings;
}

double userVolume(const QSettings& settings) {
    const QVariant stored = settings.value(QStringLiteral("volume"));
    if (!stored.isValid())
        return firstRunVolume;
    const double volume = stored.toDouble();
    // A stored 1.7 gives 1.0 and -0.2 gives 0; a non-finite value gives 0, as does text that does
    // not convert to a number.
    return std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
}

SubtitlePlacement userSubtitlePlacement(const QSettings& settings) {
    const QVariant stored = settings.value(QStringLiteral("subtitleStyle"));
    return stored.isValid() ? subtitlePlacementFromInt(stored.toInt()) : firstRunSubtitlePlacement;
}
