#include "core/AppState.h"

#include "core/OwnFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

void Config::load() { load(resourcePath()); }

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
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/reelnook/config.json"));
}

Global::Global() : moviesURL(QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))) {}

QString Global::moviesFolder() const {
    if (!override_.isEmpty())
        return override_;
    return QDir::cleanPath(moviesURL.toLocalFile() + QStringLiteral("/") + config().moviesPath);
}

void Global::setMoviesFolderOverride(const QString& path) {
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
    return path;
}

QUrl userCacheURL() { return QUrl::fromLocalFile(userCachePath() + QStringLiteral("/")); }

namespace {

// Keeps a temporary folder for as long as the settings stored in it: as their child, it goes
// after their last write.
class TemporaryFolder : public QObject {
public:
    QTemporaryDir dir;
};

}  // namespace

std::unique_ptr<QSettings> openUserSettings() {
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QStringLiteral("reelnook"), QStringLiteral("reelnook"));
    // Qt writes a settings file through a link, and over another user's file: the folder and
    // the file are checked first, by the rule of the program's own folders.
    const QFileInfo file(settings->fileName());
    QString reason;
    if (const int folder = openPrivateFolder(file.absolutePath(), &reason); folder >= 0) {
        struct stat info {};
        const bool sound =
            ::fstatat(folder, QFile::encodeName(file.fileName()).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
                ? S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
                : errno == ENOENT;
        ::close(folder);
        if (sound)
            return settings;
        reason = QStringLiteral("%1 is not this user's own file").arg(file.filePath());
    }
    qWarning("Settings changes are kept for this run only: %s", qUtf8Printable(reason));
    auto* folder = new TemporaryFolder;
    auto copy =
        std::make_unique<QSettings>(folder->dir.filePath(QStringLiteral("reelnook.conf")), QSettings::IniFormat);
    folder->setParent(copy.get());
    const QStringList keys = settings->allKeys();
    for (const QString& key : keys)
        copy->setValue(key, settings->value(key));
    return copy;
}

QSettings& user() {
    static const std::unique_ptr<QSettings> settings = openUserSettings();
    return *settings;
}

double userVolume(const QSettings& settings) {
    const QVariant stored = settings.value(QStringLiteral("volume"));
    if (!stored.isValid())
        return firstRunVolume;
    const double volume = stored.toDouble();
    return std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
}

SubtitlePlacement userSubtitlePlacement(const QSettings& settings) {
    const QVariant stored = settings.value(QStringLiteral("subtitleStyle"));
    return stored.isValid() ? subtitlePlacementFromInt(stored.toInt()) : firstRunSubtitlePlacement;
}
