#pragma once

#include <QString>
#include <QUrl>

// `fileName` with its last extension replaced by `extension` (added when there is none).
// A leading dot starts a hidden name, not an extension: ".mp4" becomes ".mp4.srt".
QString replacingLastExtension(const QString& fileName, const QString& extension);

// `url` with the last extension of its file name replaced by `extension`.
QUrl replacingLastExtension(const QUrl& url, const QString& extension);

// `name` made fit for a file name on common file systems (Linux, FAT and NTFS drives, other
// systems a file is shared with): line breaks and control characters become a space, each of
// / \ : * ? " < > | becomes "_", runs of white space one space, leading dots (a hidden name) and
// ends trimmed, and the whole cut to at most `maxBytes` bytes of UTF-8 without splitting a
// character. Empty when nothing is left.
QString safeFileName(const QString& name, int maxBytes = 200);
