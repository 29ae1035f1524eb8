#include "core/WorkQueues.h"

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <functional>

namespace {

// Waits for `done`, giving up after a minute (a loaded machine is slow, never that slow).
bool waitUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

// A task that waits for the first picture as the library's work does.
struct HeldTask {
    std::atomic<bool> started{false};
    std::atomic<bool> passed{false};
    void start(QThreadPool& pool) {
        pool.start([this] {
            started = true;
            workQueues().waitForFirstPicture();
            passed = true;
        });
    }
};

}  // namespace

TEST(WorkQueues, HeldWorkWaitsForTheFirstPictureOrTheHoldsEnd) {
    QThreadPool pool;
    {
        SCOPED_TRACE("released by the first picture");
        HeldTask task;
        workQueues().holdForFirstPicture(3'600'000);
        task.start(pool);
        ASSERT_TRUE(waitUntil([&] { return task.started.load(); }));
        EXPECT_FALSE(task.passed);
        workQueues().firstPictureShown();
        EXPECT_TRUE(waitUntil([&] { return task.passed.load(); }));
        // Once shown, later work does not wait.
        HeldTask later;
        later.start(pool);
        EXPECT_TRUE(waitUntil([&] { return later.passed.load(); }));
    }
    {
        SCOPED_TRACE("a hold that ends by itself");
        HeldTask task;
        workQueues().holdForFirstPicture(1);
        task.start(pool);
        EXPECT_TRUE(waitUntil([&] { return task.passed.load(); }));
    }
    {
        SCOPED_TRACE("a quit does not wait for the picture");
        HeldTask task;
        workQueues().holdForFirstPicture(3'600'000);
        task.start(workQueues().library());
        ASSERT_TRUE(waitUntil([&] { return task.started.load(); }));
        EXPECT_TRUE(workQueues().finish(60000));
        EXPECT_TRUE(task.passed);
    }
    pool.waitForDone();
}
