#pragma once
// Worker threads kept for the life of the process. Starting a thread costs
// tens of microseconds, about as much as decoding a small shape, so the
// reader's parallel steps borrow idle threads instead of starting their own.
// A task goes to an idle worker, or to a new one while the process has
// fewer than maxWorkers(), or else runs at once on the thread that gives it:
// tasks never wait in a queue, so a task that waits for tasks of its own
// cannot block the threads those need.
#include <atomic>
#include <chrono>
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

// How long a thread that is about to wait for work, or for work to end,
// polls first. Where idle cores sleep (virtual machines above all), a
// thread woken from a wait starts tens of microseconds after it is woken,
// as long as a small shape takes to decode; the steps of one read give and
// wait for work many times over.
constexpr std::chrono::microseconds kSpinBeforeBlocking{1000};

// A pause between two polls, easy on a core shared with another thread.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Polls ready() for up to kSpinBeforeBlocking; whether it held.
template <class Ready>
bool spinUntil(Ready&& ready) {
    const auto end = std::chrono::steady_clock::now() + kSpinBeforeBlocking;
    for (unsigned i = 1;; ++i) {
        if (ready()) return true;
        spinPause();
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= end) return ready();
    }
}

// Waits under hold until done() holds, done() changing only with finished,
// a count its makers raise (under hold's mutex) each time one of their jobs
// ends and cv is notified: polled first, then cv is waited on.
template <class Done>
void waitPolling(std::unique_lock<std::mutex>& hold, std::condition_variable& cv,
                 const std::atomic<size_t>& finished, Done&& done) {
    while (!done()) {
        const size_t seen = finished.load(std::memory_order_acquire);
        hold.unlock();
        const bool moved = spinUntil([&] { return finished.load(std::memory_order_acquire) != seen; });
        hold.lock();
        if (!moved) {
            cv.wait(hold, done);
            return;
        }
    }
}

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
    // Changed under mutex_; read without it while polling.
    std::atomic<size_t> running_{0};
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

// Workers the process keeps at most. An idle one polls for a new task for
// kSpinBeforeBlocking after its last (while fewer threads poll or work than
// there are cores), then waits without using a core.
unsigned maxWorkers();

// Wakes up to n of the idle workers that wait, so that they poll for tasks
// for a while: tasks given within kSpinBeforeBlocking then start at once
// instead of after their thread's wake-up. Starts no thread.
void prepareWorkers(unsigned n);

} // namespace jt_toolkit
