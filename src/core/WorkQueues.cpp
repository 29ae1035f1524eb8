/*
 * Makes the four single-thread pools and a process-wide hold that workers can wait on before
 * competing with a launch's first picture. holdForFirstPicture sets a deadline, firstPictureShown
 * clears it and wakes waiters, and waitForFirstPicture blocks until one of the two; finish
 * releases the hold, drops queued work and waits for running work under one shared deadline.
 */
#include "core/WorkQueues.h"

#include <QDeadlineTimer>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

// The hold of WorkQueues::holdForFirstPicture: the time it ends, if any.
struct FirstPictureHold {
    std::mutex lock;
    std::condition_variable released;
    // Empty means no hold: waitForFirstPicture returns at once.
    std::optional<std::chrono::steady_clock::time_point> until;
};

FirstPictureHold& firstPictureHold() {
    static auto* hold = new FirstPictureHold;  // never deleted, as the pools
    return *hold;
}

QThreadPool* newSerialPool() {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(1);
    // An idle worker thread exits after 30 s and is started again with the next task.
    pool->setExpiryTimeout(30000);
    return pool;
}

}  // namespace

WorkQueues::WorkQueues()
    : library_(newSerialPool()), probes_(newSerialPool()), sidecars_(newSerialPool()), clips_(newSerialPool()) {}

void WorkQueues::holdForFirstPicture(int msecs) {
    FirstPictureHold& hold = firstPictureHold();
    const std::lock_guard locked(hold.lock);
    // A second call replaces the deadline, counted from the latest call.
    hold.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs);
}

void WorkQueues::firstPictureShown() {
    FirstPictureHold& hold = firstPictureHold();
    {
        const std::lock_guard locked(hold.lock);
        if (!hold.until)
            return;
        hold.until.reset();
    }
    hold.released.notify_all();
}

void WorkQueues::waitForFirstPicture() {
    FirstPictureHold& hold = firstPictureHold();
    std::unique_lock locked(hold.lock);
    // Loops past spurious wakes and re-reads the deadline each time; ends on timeout or once the
    // hold is cleared, and the reset after a timeout lets later waiters pass without waiting.
    while (hold.until && hold.released.wait_until(locked, *hold.until) != std::cv_status::timeout) {
    }
    hold.until.reset();
}

bool WorkQueues::finish(int msecs) {
    firstPictureShown();  // the work held back would only delay the quit
    const QDeadlineTimer deadline(msecs);
    bool done = true;
    for (QThreadPool* pool : {library_, probes_, sidecars_, clips_}) {
        pool->clear();
        // One deadline for all pools: with finish(1000) and library taking 700 ms, the rest share
        // 300; done comes last so every pool is still waited on after one fails.
        done = pool->waitForDone(int(std::max<qint64>(0, deadline.remainingTime()))) && done;
    }
    return done;
}

WorkQueues& workQueues() {
    static WorkQueues* queues = new WorkQueues;
    return *queues;
}
