// The shared worker threads: every task runs once, waits cover every task,
// and groups given from inside tasks finish even when every worker is busy.
#include "jt_toolkit/io/Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

} // namespace
