#pragma once

#include <QByteArray>
#include <QString>

#include <limits>

// The one rule for the program's own folders, checked before anything is written into one or
// removed from it: the folder is made when missing (mode 0700, its parents as usual), must be a
// real folder of this user (never a link, never someone else's), and is narrowed to mode 0700.
// Returns a descriptor of the folder, opened without following a link, for the caller to close;
// -1 with the reason in `error` when the folder fails the rule.
int openPrivateFolder(const QString& folder, QString* error = nullptr);

// Removes the entry `name` of the folder open at `folderFd` when it is a regular file of this
// user last modified before `modifiedBeforeNs` (nanoseconds since the epoch); a link (never
// followed), a folder or someone else's file is left alone.
enum class Removal { removed, leftAlone, failed };
Removal removeOwnFile(int folderFd, const QByteArray& name,
                      qint64 modifiedBeforeNs = std::numeric_limits<qint64>::max());
