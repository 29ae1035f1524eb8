#include "ui/SingleInstance.h"

#include "ui/DesktopLog.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <utility>

namespace {

// What the window answers once it has read a launch's files, followed by its movies folder.
constexpr char acknowledgement[] = {'R', 'N', 'O', 'K'};
// How long a waiting launch goes before it says so.
constexpr int quietWaitMs = 10000;
// A lock file its maker has not written yet reads empty for a moment; one that stays empty
// this long is a leftover that cannot be judged.
constexpr int unreadableLockMs = 1000;

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)), lock_(std::make_unique<QLockFile>(name_ + QStringLiteral(".lock"))) {
    // The lock is stale only when its process is gone, however long a window runs.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName() {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return runtime + QStringLiteral("/reelnook.socket");
}

SingleInstance::LockState SingleInstance::takeLock() {
    if (lock_->isLocked() || lock_->tryLock(0))
        return LockState::ours;
    // QLockFile takes over a lock whose process is gone; what is left is a live holder here,
    // a file it could not write, or a holder on another host, whose process it cannot check.
    if (lock_->error() != QLockFile::LockFailedError)
        return LockState::unknown;
    qint64 pid = 0;
    QString host, application;
    if (!lock_->getLockInfo(&pid, &host, &application))
        return LockState::unreadable;
    return host.isEmpty() || host == QSysInfo::machineHostName() ? LockState::heldHere : LockState::unknown;
}

QString SingleInstance::lockProblem() const {
    switch (lock_->error()) {
    case QLockFile::PermissionError:
        return QStringLiteral("no permission to write it");
    case QLockFile::UnknownError:
        return QStringLiteral("it cannot be written, the disk may be full");
    default:
        break;
    }
    qint64 pid = 0;
    QString host, application;
    if (!lock_->getLockInfo(&pid, &host, &application))
        return QStringLiteral("it cannot be read");
    return QStringLiteral("it names process %1 on host %2").arg(pid).arg(host);
}

SingleInstance::Role SingleInstance::start(const QStringList& files) {
    QElapsedTimer unreadable;
    for (;;) {
        if (handOver(files))
            return Role::handedOver;
        // Whoever holds the lock is the window; a launch that gets it may clear a socket left
        // by a crashed run, since no live instance can own it.
        const LockState state = takeLock();
        if (state == LockState::ours)
            return Role::primary;
        if (state == LockState::unreadable && !unreadable.isValid())
            unreadable.start();
        else if (state != LockState::unreadable)
            unreadable.invalidate();
        if (state == LockState::unknown || (unreadable.isValid() && unreadable.elapsed() > unreadableLockMs)) {
            // Waiting would not change it: this launch becomes the window and still listens,
            // so that later launches find it.
            qCWarning(lcDesktop, "The lock %s cannot be taken (%s); opening a window without it",
                      qUtf8Printable(lock_->fileName()), qUtf8Printable(lockProblem()));
            withoutLock_ = true;
            return Role::primary;
        }
        // The holder lives and is about to listen.
        QThread::msleep(20);
    }
}

bool SingleInstance::handOver(const QStringList& files, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << files;
    socket.write(message);
    // The window answers once it has read the message, which may be after it has built
    // itself: the launch waits while the lock's holder lives. Anything else listening on the
    // name (another program, a window that hangs without the lock) gets `timeoutMs`.
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    QDataStream in(&socket);
    for (;;) {
        in.startTransaction();
        char tag[sizeof acknowledgement] = {};
        QString folder;
        in.readRawData(tag, sizeof tag);
        in >> folder;
        if (in.commitTransaction()) {
            windowMoviesFolder_ = folder;
            return QByteArray(tag, sizeof tag) == QByteArray(acknowledgement, sizeof acknowledgement);
        }
        if (socket.state() == QLocalSocket::UnconnectedState) {
            // A window that answers without its folder (an earlier version) took the files too.
            return socket.readAll() == QByteArray(acknowledgement, sizeof acknowledgement);
        }
        if (socket.waitForReadyRead(250) || socket.state() == QLocalSocket::UnconnectedState)
            continue;
        const LockState state = takeLock();
        if (state == LockState::ours)
            return false;  // the holder is gone: this launch becomes the window
        if (state != LockState::heldHere && waited.elapsed() > timeoutMs) {
            qCWarning(lcDesktop, "Nothing took the files on %s", qUtf8Printable(name_));
            return false;
        }
        if (state == LockState::heldHere && !told && waited.elapsed() > quietWaitMs) {
            told = true;
            qCWarning(lcDesktop, "Waiting for the running window to take the files on %s", qUtf8Printable(name_));
        }
    }
}

bool SingleInstance::listen() {
    if (!lock_->isLocked() && !withoutLock_)
        return false;  // another window owns the name
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) {
        qCWarning(lcDesktop, "Cannot listen on %s: later launches open their own window", qUtf8Printable(name_));
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
    return true;
}

void SingleInstance::serve(const QString& moviesFolder) {
    moviesFolder_ = moviesFolder;
    serving_ = true;
    for (const QPointer<QLocalSocket>& socket : std::exchange(waiting_, {}))
        if (socket)
            answer(socket);
}

void SingleInstance::answer(QLocalSocket* socket) {
    if (!serving_) {
        if (!waiting_.contains(socket))
            waiting_ << socket;
        return;
    }
    QDataStream in(socket);
    in.startTransaction();
    QStringList files;
    in >> files;
    if (!in.commitTransaction())
        return;  // wait for the rest of the message
    QByteArray reply(acknowledgement, sizeof acknowledgement);
    QDataStream out(&reply, QIODevice::WriteOnly | QIODevice::Append);
    out << moviesFolder_;
    socket->write(reply);
    socket->disconnectFromServer();
    Q_EMIT filesReceived(files);
}
