#include "models/LengthProber.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <sched.h>

#include <latch>
#include <memory>

namespace {

// Keeps the calling thread on `cpu` alone.
bool pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// The first CPU this process may run on; -1 when that cannot be told.
int firstCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            return cpu;
    return -1;
}

}  // namespace

// A probe can end before the prober has attached what takes its result: the result must still
// come from the event loop, not inside measureOutside(), where the movie that asked is not open
// yet. The order is forced: the calling thread shares one CPU with the probe's thread and runs
// only when nothing else wants that CPU (SCHED_IDLE), so the probe, woken by the call, runs to
// its end before the call goes on.
TEST(LengthProber, HandsOverALengthFromTheEventLoopWhenItsProbeEndedFirst) {
    // A file that is not there: its probe ends soonest, and its length is 0.
    QTemporaryDir dir;
    const QUrl gone = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.mp4")));
    const int cpu = firstCpu();
    ASSERT_GE(cpu, 0);
    QThreadPool queue;
    queue.setMaxThreadCount(1);
    queue.setExpiryTimeout(-1);  // one thread throughout, the one pinned here
    std::latch started(1);
    bool queuePinned = false;
    queue.start([&] {
        queuePinned = pinTo(cpu);
        started.count_down();
    });
    started.wait();
    ASSERT_TRUE(queuePinned);

    struct Attempt {
        bool idlePolicy = false;
        bool probeEndedFirst = false;
        bool toldInside = false;
        double seconds = -1;
    };
    const auto attempt = [&] {
        Attempt result;
        std::unique_ptr<QThread> caller(QThread::create([&] {
            sched_param unused{};
            if (!pinTo(cpu) || sched_setscheduler(0, SCHED_IDLE, &unused) != 0)
                return;
            result.idlePolicy = true;
            QEventLoop loop;
            LengthProber prober(queue);
            bool inside = true;
            QObject::connect(&prober, &LengthProber::measured, [&](const QList<MeasuredLength>& lengths) {
                result.toldInside = inside;
                result.seconds = lengths.value(0).seconds;
                loop.quit();
            });
            prober.measureOutside(gone);
            inside = false;
            result.probeEndedFirst = queue.activeThreadCount() == 0;
            if (result.seconds < 0) {
                QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a bound, not a wait
                loop.exec();
            }
        }));
        caller->start();
        caller->wait();
        return result;
    };
    // A busy machine may still give the calling thread a turn before the probe ends (the other
    // programs on that CPU take turns with the probe): then the order was not forced, and the
    // call is made again.
    Attempt result;
    for (int tries = 0; tries < 50 && !result.probeEndedFirst; ++tries) {
        result = attempt();
        if (!result.idlePolicy)
            GTEST_SKIP() << "this system does not let a thread lower its own scheduling policy";
        EXPECT_FALSE(result.toldInside);
        EXPECT_EQ(result.seconds, 0.0);
    }
    if (!result.probeEndedFirst)
        GTEST_SKIP() << "the machine was too busy: the probe never ended before the call returned";
}
