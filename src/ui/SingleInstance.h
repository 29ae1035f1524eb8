#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running window per user: a second launch hands its file arguments to the first over a
// local socket and exits. The socket lives in the user's runtime folder, guarded by a lock
// file, so that of any number of launches at the same moment exactly one becomes the window
// and no launch removes the socket of a live one.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role { handedOver, primary };
    // Hands `files` to the running instance, or becomes it by taking the lock. A launch waits
    // for the window's answer as long as the process that holds the lock lives, however long
    // that one takes to build its window. A lock that can be neither taken nor judged (it
    // cannot be written, or it names another host) makes this launch the window at once.
    Role start(const QStringList& files);
    // Opens the socket for later launches (the application object must exist). Launches that
    // hand over before serve() wait for their answer. False when that was not possible.
    bool listen();
    // Answers launches from now on, first those that came while the window was being built:
    // each is told `moviesFolder`, the folder the window shows, and its files come out of
    // filesReceived.
    void serve(const QString& moviesFolder);

    // Sends `files` to a running instance; true when one took them and said so. Anything else
    // listening on the name takes nothing. Waits for the answer as long as a live process on
    // this machine holds the lock; otherwise at most `timeoutMs`.
    bool handOver(const QStringList& files, int timeoutMs = 2000);
    // The movies folder of the window that took this launch's files; empty when unknown.
    QString windowMoviesFolder() const { return windowMoviesFolder_; }

    static QString defaultName();

Q_SIGNALS:
    void filesReceived(const QStringList& files);

private:
    // `unreadable`: a lock file without its holder's details, as one is for a moment while
    // its maker writes it.
    enum class LockState { ours, heldHere, unreadable, unknown };
    // Takes the lock when it is free or stale (its process is gone).
    LockState takeLock();
    // Why the lock could not be taken, for the log.
    QString lockProblem() const;
    void answer(QLocalSocket* socket);

    QString name_;
    std::unique_ptr<QLockFile> lock_;
    bool withoutLock_ = false;  // the window runs without the lock, which it could not take
    QLocalServer* server_ = nullptr;
    bool serving_ = false;
    QString moviesFolder_;
    QList<QPointer<QLocalSocket>> waiting_;  // launches that came before serve()
    QString windowMoviesFolder_;
};
