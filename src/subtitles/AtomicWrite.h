#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `bytes` in one step: a reader sees the whole old content
// or the whole new one, never a mix. The bytes go to a new temporary file beside it through
// a descriptor checked at every write, are synced to the disk, and the temporary file is then
// renamed over `path`, keeping the old file's access rights. A symbolic link at `path` is
// replaced, never followed. A file this user may not write (no owner write bit, or another
// user's) is refused rather than replaced, which would take it over: its mode and owner are
// decided by its owner, whoever runs the program (root too). False, with the old file
// untouched, no temporary file left and the reason in `error` when given, when any step fails
// (a full disk included).
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The same for a file of the program's own: its folder passes openPrivateFolder
// (core/OwnFiles.h) first.
bool writePrivately(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// `path` with `suffix` added to its file name, the name first cut at a character boundary as
// far as needed for the whole name to fit the 255 bytes a file name may take.
QString withFittingSuffix(const QString& path, const QString& suffix);

// The name of the temporary file `writeAtomically` uses for `fileName` before its random
// suffix: a dot, then the name cut at a character boundary so that the whole name with the
// suffix fits the 255 bytes a file name may take.
QByteArray temporaryNamePrefix(const QByteArray& fileName);
// Whether `entry` is a name `writeAtomically` may give the temporary file of a save to `fileName`.
bool isTemporaryNameOf(const QByteArray& entry, const QByteArray& fileName);
