// The shared worker threads: every task runs once, waits cover every task,
// and groups given from inside tasks finish even when every worker is busy.
#include "jt_toolkit/io/Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using jt_toolkit::TaskGroup;

TEST(ConcurrentTasks, EveryTaskRunsOnceBeforeWaitReturns) {
    constexpr int kTasks = 300;
    std::vector<std::atomic<int>> runs(kTasks);
    TaskGroup group;
    for (int i = 0; i < kTasks; ++i) group.run([&runs, i] { runs[i].fetch_add(1); });
    group.wait();
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(runs[i].load(), 1) << "task " << i;

    // A group can be used again once waited for.
    std::atomic<int> again{0};
    for (int i = 0; i < 10; ++i) group.run([&again] { again.fetch_add(1); });
    group.wait();
    EXPECT_EQ(again.load(), 10);
}

TEST(ConcurrentTasks, GroupsInsideTasksFinishWhenEveryWorkerIsBusy) {
    // More outer tasks than the process keeps workers, each waiting for its
    // own inner tasks: the ones that find no free worker run inline, so
    // nothing waits for a thread that waits in turn.
    const unsigned outer = 2 * jt_toolkit::maxWorkers();
    constexpr int kInner = 6;
    std::atomic<unsigned> innerRuns{0};
    std::atomic<unsigned> outerDone{0};
    {
        TaskGroup group;
        for (unsigned i = 0; i < outer; ++i) {
            group.run([&] {
                TaskGroup inner;
                for (int k = 0; k < kInner; ++k)
                    inner.run([&] {
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                        innerRuns.fetch_add(1);
                    });
                inner.wait();
                outerDone.fetch_add(1);
            });
        }
        group.wait();
        EXPECT_EQ(outerDone.load(), outer);
    }
    EXPECT_EQ(innerRuns.load(), outer * kInner);
}

TEST(ConcurrentTasks, GroupWaitsForItsTasksWhenItGoesOutOfScope) {
    std::atomic<int> finished{0};
    {
        TaskGroup group;
        for (int i = 0; i < 4; ++i)
            group.run([&finished] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                finished.fetch_add(1);
            });
    }
    EXPECT_EQ(finished.load(), 4);
}

TEST(ConcurrentTasks, PreparedWorkersRunEveryTaskOnce) {
    // Workers woken ahead to poll (the first by the caller, the others by
    // the workers woken so), none or more than the process has: the tasks
    // given next still run once each.
    auto runAll = [](const std::string& when) {
        constexpr int kTasks = 64;
        std::vector<std::atomic<int>> runs(kTasks);
        TaskGroup group;
        for (int i = 0; i < kTasks; ++i) group.run([&runs, i] { runs[i].fetch_add(1); });
        group.wait();
        for (int i = 0; i < kTasks; ++i) EXPECT_EQ(runs[i].load(), 1) << when << ", task " << i;
    };
    runAll("workers started by the tasks");
    for (unsigned n : {0u, 1u, 3u, jt_toolkit::maxWorkers() + 5}) {
        // Past the polling window: every worker waits again.
        std::this_thread::sleep_for(jt_toolkit::kSpinBeforeBlocking * 3);
        jt_toolkit::prepareWorkers(n);
        runAll(std::to_string(n) + " woken ahead");
    }
}

// Holds every worker that is up busy until released: tasks given from
// then on find no idle worker.
class BusyWorkers {
public:
    BusyWorkers() {
        for (unsigned i = 0; i <= jt_toolkit::maxWorkers(); ++i) {
            auto task = [this] {
                std::unique_lock<std::mutex> hold(mutex_);
                released_.wait(hold, [this] { return release_; });
            };
            if (!group_.runIfIdle(task)) break;
        }
    }
    ~BusyWorkers() { release(); }
    void release() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            release_ = true;
        }
        released_.notify_all();
        group_.wait();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    TaskGroup group_;
};

TEST(ConcurrentTasks, TasksForWorkersStillToStartRunOnceWithoutTheBusyOnes) {
    // No worker idle: the tasks go to workers still to start (or run at
    // once where the process has its most), and the wait runs those not
    // begun by then itself. It does not wait for the busy workers.
    BusyWorkers busy;
    constexpr int kTasks = 40;
    std::vector<std::atomic<int>> runs(kTasks);
    TaskGroup group;
    for (int i = 0; i < kTasks; ++i) group.run([&runs, i] { runs[i].fetch_add(1); });
    group.wait();
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(runs[i].load(), 1) << "task " << i;
    busy.release();
}

TEST(ConcurrentTasks, TasksTakenBackNeverRun) {
    // Given with no worker idle (to workers the launcher starts, or that the
    // giver starts itself), then taken back at once: what a worker had
    // begun runs to its end, the rest never runs, and the wait returns.
    for (int round = 0; round < 4; ++round) {
        const bool startHere = round % 2 == 1;
        BusyWorkers busy;
        constexpr int kTasks = 40;
        std::vector<std::atomic<int>> runs(kTasks);
        TaskGroup group;
        int given = 0;
        for (int i = 0; i < kTasks; ++i)
            if (group.runOnWorker([&runs, i] { runs[i].fetch_add(1); }, startHere)) ++given;
        const size_t takenBack = group.takeBack();
        group.wait();
        int ran = 0;
        for (int i = 0; i < kTasks; ++i) {
            EXPECT_LE(runs[i].load(), 1) << "round " << round << ", task " << i;
            ran += runs[i].load();
        }
        EXPECT_EQ(static_cast<size_t>(ran), static_cast<size_t>(given) - takenBack) << "round " << round;
        busy.release();
    }
}

TEST(ConcurrentTasks, WaitPollingSeesItsJobWhateverEndsFirst) {
    // A waiter for job 2 of three, ended in turn by another thread: soon
    // (seen while polling), after other jobs (polled again), or only after
    // the polling window (seen through the condition variable).
    struct Case {
        const char* name;
        std::chrono::microseconds before; // before each job ends
    };
    const Case cases[] = {
        {"at once", std::chrono::microseconds(0)},
        {"within the window", jt_toolkit::kSpinBeforeBlocking / 10},
        {"after the window", jt_toolkit::kSpinBeforeBlocking * 3},
    };
    for (const Case& c : cases) {
        std::mutex mutex;
        std::condition_variable cv;
        std::atomic<size_t> finished{0};
        bool done[3] = {false, false, false};
        std::thread maker([&] {
            for (int job = 0; job < 3; ++job) {
                std::this_thread::sleep_for(c.before);
                {
                    std::lock_guard<std::mutex> hold(mutex);
                    done[job] = true;
                    finished.fetch_add(1);
                }
                cv.notify_all();
            }
        });
        {
            std::unique_lock<std::mutex> hold(mutex);
            jt_toolkit::waitPolling(hold, cv, finished, [&] { return done[2]; });
            EXPECT_TRUE(done[0] && done[1] && done[2]) << c.name;
            EXPECT_TRUE(hold.owns_lock()) << c.name;
        }
        maker.join();
    }
}

} // namespace
