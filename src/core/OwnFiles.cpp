/*
 * Keeps the program's own folders to one rule (this user's, a real folder, mode 0700) and removes
 * entries from them only when they are this user's regular files older than a cutoff. Both work
 * through a folder descriptor opened without following links, so the checks and the removal act on
 * the folder that was checked rather than on whatever the path names later.
 */
#include "core/OwnFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

// Returns -1 so callers can return it directly as the failed descriptor; the reason is stored only
// when the caller asked for it.
int fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return -1;
}

QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

int openPrivateFolder(const QString& folder, QString* error) {
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    const QByteArray name = QFile::encodeName(absolute);
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    // An existing entry is not an error here: the open and fstat below decide whether it is
    // acceptable.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return fail(error, systemReason());
    const auto notOurs = [&] {
        return fail(error, QStringLiteral("the folder %1 is not this user's own folder").arg(absolute));
    };
    // O_NOFOLLOW: a link in the folder's place is refused, not followed.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP || errno == ENOTDIR ? notOurs() : fail(error, systemReason());
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(fd);
        return notOurs();
    }
    // Any group or other bit triggers the narrowing: 0755 & 077 is 055, so it becomes 0700; a
    // folder already at 0700 is left untouched.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        // Read before close, which may change errno.
        const QString reason = systemReason();
        ::close(fd);
        return fail(error, reason);
    }
    return fd;
}

Removal removeOwnFile(int folderFd, const QByteArray& name, qint64 modifiedBeforeNs) {
    struct stat info {};
    if (::fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Removal::leftAlone : Removal::failed;
    const qint64 modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // The cutoff is strict: a file modified exactly at modifiedBeforeNs stays. An mtime of 2 s
    // plus 5 ns gives 2000000005.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || modifiedNs >= modifiedBeforeNs)
        return Removal::leftAlone;
    if (::unlinkat(folderFd, name.constData(), 0) != 0)
        return errno == ENOENT ? Removal::leftAlone : Removal::failed;
    return Removal::removed;
}
