#include "models/TrashInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace TrashInfo {
namespace {

// The path's bytes in the file-name encoding, escaped as in URLs: all but letters, digits, "-",
// ".", "_", "~" and "/".
QByteArray escapedPath(const QString& path) { return QFile::encodeName(path).toPercentEncoding("/"); }

}  // namespace

bool rewrite(const QString& originalPath, const QString& trashedPath, QString* error) {
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QFileInfo trashed(trashedPath);
    QDir trash = trashed.dir();
    if (trash.dirName() != QLatin1String("files") || !trash.cdUp())
        return fail(QStringLiteral("%1 is not in a trash").arg(trashedPath));
    const QString infoPath =
        trash.filePath(QStringLiteral("info/") + trashed.fileName() + QStringLiteral(".trashinfo"));
    if (!QFileInfo(infoPath).isFile())
        return fail(QStringLiteral("%1 is missing").arg(infoPath));
    // The date in local time without zone, as the trash's rules ask.
    const QByteArray info = "[Trash Info]\nPath=" + escapedPath(originalPath) + "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
                            "\n";
    QSaveFile file(infoPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(info) != info.size() || !file.commit())
        return fail(QStringLiteral("%1 cannot be written: %2").arg(infoPath, file.errorString()));
    return true;
}

}  // namespace TrashInfo
