#pragma once

#include <QString>

// The information file the freedesktop trash keeps for each trashed file
// ("$trash/info/<name>.trashinfo"), from which a file manager restores the file to where it
// was. Its "Path" is the original path's bytes escaped as in URLs; Qt 6.4's QFile::moveToTrash
// writes them as they are, so that "a%20b.mp4" comes back as "a b.mp4", and a reader that takes
// the path for a URL ends it at "#" or "?".
namespace TrashInfo {

// Writes the information file of the file that is now at `trashedPath` (in "$trash/files"),
// and was at the absolute `originalPath`, anew: escaped, deleted now. False, with the reason
// in `error`, when there is no such file or it cannot be written.
bool rewrite(const QString& originalPath, const QString& trashedPath, QString* error = nullptr);

}  // namespace TrashInfo
