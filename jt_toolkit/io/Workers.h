#pragma once
// Worker threads kept for the life of the process. Starting a thread costs
// tens to hundreds of microseconds, as much as decoding a small shape, so
// the reader's parallel steps borrow idle threads instead of starting their
// own. A task goes to an idle worker; else to a worker whose thread is still
// to start, which one launcher thread per process starts so that no giver
// or worker pays for it, and which the group's wait takes back if it has not
// begun by then; else it runs at once on the thread that gives it. Tasks
// never wait in a queue behind other tasks and a wait never waits for a
// thread to start, so a task that waits for tasks of its own cannot block
// the threads those need.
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

    // Runs task on a worker (one still to start included), or on this
    // thread before returning when none can be had. The task must not throw.
    void run(std::function<void()> task);
    // Gives task to an idle worker; false, the task not run, when none is.
    // Must not throw.
    bool runIfIdle(std::function<void()> task);
    // Gives task to a worker: an idle one, else one whose thread is still
    // to start; false, the task not run, when the process has no worker to
    // give. The launcher starts that thread, and the task runs once it is
    // up (up to a millisecond later where cores sleep), unless startHere:
    // then this caller starts it at once, paying tens to hundreds of
    // microseconds, for long work that should begin soon. For work that a
    // waiter can do itself instead (takeBack() ends the wait for what is
    // not begun). Must not throw.
    bool runOnWorker(std::function<void()> task, bool startHere = false);
    // Takes back the tasks no worker has begun: they will not run; how
    // many.
    size_t takeBack();
    // Waits until every task given so far has ended, running here those
    // given to workers whose thread has not started yet.
    void wait();

private:
    friend class WorkerPool;
    // Where a task goes that finds no idle worker.
    enum class Else {
        Caller,    // back to the caller
        Launcher,  // to a worker the launcher starts
        StartHere, // to a worker this caller starts at once
    };
    bool give(std::function<void()>& task, Else otherwise);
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

// body(part, from, to) for each of the `parts` equal ranges of [0, n), side
// by side: part 0 on this thread, the others on workers (a part that finds
// none runs here); returns when all have ended. body must not throw.
template <class F>
void forEachPart(size_t n, size_t parts, const F& body) {
    if (parts <= 1) {
        body(size_t(0), size_t(0), n);
        return;
    }
    TaskGroup group;
    for (size_t p = 1; p < parts; ++p)
        group.run([&body, n, parts, p] { body(p, p * n / parts, (p + 1) * n / parts); });
    body(size_t(0), size_t(0), n / parts);
    group.wait();
}

// Workers the process keeps at most. An idle one polls for a new task for
// kSpinBeforeBlocking after its last (while fewer threads poll or work than
// there are cores), then waits without using a core.
unsigned maxWorkers();

// The threads the steps of one shape's decode may use on this thread, this
// one included: set for a scope by ShapeDecodeThreads, 1 without one.
unsigned& threadsOfThisThread();

// Readies n idle workers to poll for tasks for a while: wakes the idle ones
// that wait (the caller one, each woken so the next) and lists the missing
// ones (within maxWorkers()) for the launcher to start, the caller starting
// the launcher in the process's first read. Tasks given within
// kSpinBeforeBlocking then start at once instead of after a wake-up, and the
// first read of a process pays for no worker's start. Returns without
// waiting for the starts.
void prepareWorkers(unsigned n);

} // namespace jt_toolkit
