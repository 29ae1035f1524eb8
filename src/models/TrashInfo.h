#pragma once

#include <QByteArray>
#include <QString>

// The information file the freedesktop trash keeps for each trashed file
// ("$trash/info/<name>.trashinfo"), from which a file manager restores the file to where it
// was. Its "Path" is the original path's bytes escaped as in URLs; Qt 6.4's QFile::moveToTrash
// writes them as they are, so that "a%20b.mp4" comes back as "a b.mp4" and "#" or "?" cut the
// path short for a reader that unescapes it.
namespace TrashInfo {

// `path`'s bytes in the file-name encoding, escaped as in URLs: all but letters, digits, "-",
// ".", "_", "~" and "/".
QByteArray escapedPath(const QString& path);

// Writes the information file of the file that is now at `trashedPath` (in "$trash/files"),
// and was at the absolute `originalPath`, anew: escaped, deleted now. False, with the reason
// in `error`, when there is no such file or it cannot be written.
bool rewrite(const QString& originalPath, const QString& trashedPath, QString* error = nullptr);

}  // namespace TrashInfo
