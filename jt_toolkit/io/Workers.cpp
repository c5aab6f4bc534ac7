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
        Worker* idle = nullptr;
        for (const auto& w : workers_)
            if (!w->group) {
                idle = w.get();
                break;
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
        hold.unlock();
        idle->wake.notify_one();
        return true;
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
    };

    void loop(Worker& self) {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            self.wake.wait(hold, [&] { return stopping_ || self.task; });
            if (!self.task) return; // stopping, nothing left to do
            std::function<void()> task = std::move(self.task);
            self.task = nullptr;
            TaskGroup* group = self.group;
            hold.unlock();
            task();
            task = nullptr;
            // Idle again before the group hears of it, so that the next task
            // its thread gives can come here.
            hold.lock();
            self.group = nullptr;
            hold.unlock();
            group->finished();
            hold.lock();
        }
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    bool stopping_ = false;
};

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
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [&] { return running_ == 0; });
}

void TaskGroup::finished() {
    std::lock_guard<std::mutex> hold(mutex_);
    --running_;
    if (running_ == 0) done_.notify_all();
}

} // namespace jt_toolkit
