#pragma once
// Worker threads kept for the life of the process. Starting a thread costs
// tens of microseconds, about as much as decoding a small shape, so the
// reader's parallel steps borrow idle threads instead of starting their own.
// A task goes to an idle worker, or to a new one while the process has
// fewer than maxWorkers(), or else runs at once on the thread that gives it:
// tasks never wait in a queue, so a task that waits for tasks of its own
// cannot block the threads those need.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace jt_toolkit {

// The tasks given by one thread and waited for together.
class TaskGroup {
public:
    TaskGroup() = default;
    // Waits for the tasks still running.
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Runs task on a worker, or on this thread before returning when none
    // is free. The task must not throw.
    void run(std::function<void()> task);
    // Waits until every task given so far has ended.
    void wait();

private:
    friend class WorkerPool;
    void finished();

    std::mutex mutex_;
    std::condition_variable done_;
    size_t running_ = 0;
};

// Workers the process keeps at most (idle ones wait without using a core).
unsigned maxWorkers();

} // namespace jt_toolkit
