#pragma once

class QThreadPool;

// The program's serial work queues, made in one place when the program starts (the first call
// of workQueues()) and taken by the code that queues work on them. Each runs its tasks one at a
// time, in the order started, on one thread that ends after 30 s without work. Results come
// back to a context object on the main thread (QtConcurrent::run(pool, ...).then(context, ...)
// or a queued invoke), never through a pointer read on a worker.
class WorkQueues {
public:
    QThreadPool& library() const { return *library_; }    // folder scans and the library's cache file
    QThreadPool& probes() const { return *probes_; }      // lengths of movies
    QThreadPool& sidecars() const { return *sidecars_; }  // sidecar reads and the player's subtitle files
    QThreadPool& clips() const { return *clips_; }        // clips cut around marks

    // A launch's first picture goes first: the work that would compete with it on a small
    // machine (the library's reading after its newest movie is told, the length probes, the
    // cache file's write) waits in waitForFirstPicture until firstPictureShown() or until
    // `msecs` have passed since this call. Without a hold nothing waits.
    void holdForFirstPicture(int msecs);
    void firstPictureShown();
    // Called on a worker before such work: returns once no hold is left.
    void waitForFirstPicture();

    // Drops the work not started yet and waits up to `msecs` for the running work; true when
    // nothing runs any more. Quitting calls it before it removes the files that work writes.
    bool finish(int msecs);

private:
    WorkQueues();
    friend WorkQueues& workQueues();

    // Never deleted: a task still running when the program quits must find its pool alive.
    QThreadPool* library_;
    QThreadPool* probes_;
    QThreadPool* sidecars_;
    QThreadPool* clips_;
};

WorkQueues& workQueues();
