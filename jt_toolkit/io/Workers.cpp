#include "jt_toolkit/io/Workers.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace jt_toolkit {

unsigned maxWorkers() {
    // Twice the cores: reads that run side by side, and steps inside them,
    // may each want a few.
    static const unsigned limit = 2 * std::max(1u, std::thread::hardware_concurrency());
    return limit;
}

class WorkerPool {
public:
    static WorkerPool& instance() {
        static WorkerPool pool;
        return pool;
    }

    // False when the task must run on the caller.
    bool give(std::function<void()>& task, TaskGroup& group) {
        std::unique_lock<std::mutex> hold(mutex_);
        if (stopping_) return false;
        // An idle worker that still polls takes a task at once; one that
        // waits is woken first.
        Worker* idle = nullptr;
        for (const auto& w : workers_)
            if (!w->group) {
                if (w->polling) {
                    idle = w.get();
                    break;
                }
                if (!idle) idle = w.get();
            }
        if (!idle) {
            if (workers_.size() >= maxWorkers()) return false;
            // The worker is in the list before its thread starts, so that
            // a failure to grow the list cannot leave a thread behind; where
            // memory or threads run out the task runs on the caller.
            try {
                workers_.push_back(std::unique_ptr<Worker>(new Worker));
            } catch (const std::bad_alloc&) {
                return false;
            }
            Worker* raw = workers_.back().get();
            try {
                raw->thread = std::thread([this, raw] { loop(*raw); });
            } catch (const std::exception&) { // no thread, or no memory for its state
                workers_.pop_back();
                return false;
            }
            idle = raw;
        }
        idle->task = std::move(task);
        idle->group = &group;
        idle->given.store(true, std::memory_order_release);
        hold.unlock();
        // Costs nothing when the worker is still polling, not waiting.
        idle->wake.notify_one();
        return true;
    }

    // Wakes up to n idle workers that wait, so that they poll for a while:
    // one here, and the workers woken so the others, so that the caller pays
    // for one wake-up only (tens of microseconds where cores sleep). Starts
    // no thread: that is left to the tasks, which need them.
    void prepare(unsigned n) {
        Worker* first = nullptr;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (stopping_) return;
            first = nextToWarm();
            if (!first) return;
            first->warm = true;
            toWarm_ = n - 1;
        }
        first->wake.notify_one();
    }

    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        for (const auto& w : workers_) w->wake.notify_one();
        for (const auto& w : workers_)
            if (w->thread.joinable()) w->thread.join();
    }

private:
    struct Worker {
        std::thread thread;
        std::condition_variable wake;
        std::function<void()> task; // given, not yet taken up (under the pool's mutex)
        TaskGroup* group = nullptr; // set while busy (under the pool's mutex)
        std::atomic<bool> given{false}; // a task is set: what an idle worker polls
        bool polling = false; // polling for a task (under the pool's mutex)
        bool warm = false;    // woken to poll, without a task (under the pool's mutex)
    };

    // An idle worker that neither polls nor is being woken to, if any
    // (under mutex_).
    Worker* nextToWarm() {
        for (const auto& w : workers_)
            if (!w->group && !w->task && !w->polling && !w->warm) return w.get();
        return nullptr;
    }

    // On a worker woken to poll: wakes, one at a time, the others prepare()
    // asked for, each of which joins in, until self is given a task (under
    // hold, held again on return; between two, tasks may be given).
    void warmOthers(Worker& self, std::unique_lock<std::mutex>& hold) {
        while (toWarm_ > 0 && !stopping_ && !self.task) {
            Worker* w = nextToWarm();
            if (!w) {
                toWarm_ = 0;
                break;
            }
            --toWarm_;
            w->warm = true;
            hold.unlock();
            w->wake.notify_one();
            hold.lock();
        }
    }

    // Whether an idle worker may poll for its next task: while fewer threads
    // poll or work than the machine has cores, so that polling never takes a
    // core from a thread with work (the reading thread counts as one). Under
    // mutex_.
    bool mayPoll() {
        static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        return polling_ + busy_ + 1 < cores;
    }

    void loop(Worker& self) {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            if (self.warm) {
                self.warm = false;
                warmOthers(self, hold);
            }
            if (!self.task && !stopping_ && mayPoll()) {
                ++polling_;
                self.polling = true;
                hold.unlock();
                spinUntil([&] { return self.given.load(std::memory_order_acquire); });
                hold.lock();
                self.polling = false;
                --polling_;
            }
            self.wake.wait(hold, [&] { return stopping_ || self.task || self.warm; });
            if (self.warm) continue; // woken to poll (and to wake others)
            if (!self.task) return;  // stopping, nothing left to do
            std::function<void()> task = std::move(self.task);
            self.task = nullptr;
            self.given.store(false, std::memory_order_relaxed);
            TaskGroup* group = self.group;
            ++busy_;
            hold.unlock();
            task();
            task = nullptr;
            // Idle again before the group hears of it, so that the next task
            // its thread gives can come here.
            hold.lock();
            self.group = nullptr;
            --busy_;
            hold.unlock();
            group->finished();
            hold.lock();
        }
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    bool stopping_ = false;
    // Under mutex_: workers polling for a task, running one, still to wake
    // to poll.
    unsigned polling_ = 0;
    unsigned busy_ = 0;
    unsigned toWarm_ = 0;
};

void prepareWorkers(unsigned n) {
    if (n > 0) WorkerPool::instance().prepare(n);
}

TaskGroup::~TaskGroup() { wait(); }

void TaskGroup::run(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++running_;
    }
    if (!WorkerPool::instance().give(task, *this)) {
        task();
        finished();
    }
}

void TaskGroup::wait() {
    // The last task usually ends soon after its thread gives the others out.
    if (running_.load(std::memory_order_acquire) == 0 ||
        spinUntil([&] { return running_.load(std::memory_order_acquire) == 0; })) {
        // Taken once more, so that finished() is done with the group
        // before the caller may destroy it.
        std::lock_guard<std::mutex> hold(mutex_);
        return;
    }
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [&] { return running_ == 0; });
}

void TaskGroup::finished() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) done_.notify_all();
}

} // namespace jt_toolkit
