#include "ui/AppDelegate.h"

#include "core/AppState.h"
#include "core/OwnFiles.h"
#include "core/WorkQueues.h"
#include "models/ClipCutter.h"
#include "models/MediaProbe.h"
#include "models/SidecarLoader.h"
#include "ui/MainWindow.h"
#include "update/VersionCheck.h"

#include <QFileInfo>

#include <dirent.h>
#include <unistd.h>
#include <memory>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

void AppDelegate::startUp(MainWindow* window) {
    config().load();
    window->versionChecker()->checkVersion();
}

void AppDelegate::cleanUp() {
    // A library refresh stuck on a slow file must not hold the quit.
    MediaProbe::interruptAll();
    // Clips being cut stop and remove their files.
    ClipCutter::interruptAll();
    // Queued work may still write the player's subtitle files: it is dropped, and what runs
    // ends (or is given up on) before they are removed.
    SidecarLoader::shared().dropLoads();
    if (!workQueues().finish(3000))
        qWarning("Background work still ran at quit; its cache files may stay");
    removeCachedSubtitles(userCachePath());
}

void AppDelegate::removeCachedSubtitles(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return;
    QString reason;
    const int folderFd = openPrivateFolder(folder, &reason);
    if (folderFd < 0) {
        qWarning("Not cleaning the cache folder %s: %s", qUtf8Printable(folder), qUtf8Printable(reason));
        return;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(folderFd), &::closedir);
    if (!dir) {
        ::close(folderFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        // The player's subtitle files: WebVTT, and Matroska for large sidecars.
        const QByteArray name(entry->d_name);
        if (!name.endsWith(".vtt") && !name.endsWith(".mks"))
            continue;
        // Only regular files of this user go; a failure ends the clean-up.
        if (removeOwnFile(folderFd, name) == Removal::failed) {
            qWarning("Could not remove the cache file %s/%s", qUtf8Printable(folder), name.constData());
            return;
        }
    }
}
