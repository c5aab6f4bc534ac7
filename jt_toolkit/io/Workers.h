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
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "jt_toolkit/io/Diagnostics.h"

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

// A piece of work that may run on another thread: its result and the lines
// it wrote, kept for the thread that gave it to emit in its turn, so that the
// lines come out as if it had run there.
struct CapturedStep {
    bool ok = false;
    std::vector<std::pair<Severity, std::string>> lines;
    std::exception_ptr error;

    // Runs f (returning bool), keeping its lines and what it throws.
    template <class F>
    void run(F&& f) {
        try {
            DiagnosticCapture capture;
            ok = f();
            lines = capture.lines();
        } catch (...) {
            error = std::current_exception();
        }
    }
    // Emits the lines as the calling thread's, rethrows what the step threw;
    // then its result.
    bool finish() {
        if (error) std::rethrow_exception(std::exchange(error, nullptr));
        for (const auto& line : lines) emitDiagnostic(line.first, line.second);
        lines.clear();
        return ok;
    }
};

// Workers the process keeps at most (idle ones wait without using a core).
unsigned maxWorkers();

} // namespace jt_toolkit
