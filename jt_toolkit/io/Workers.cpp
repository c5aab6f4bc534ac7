#include "jt_toolkit/io/Workers.h"
#include "jt_toolkit/io/ThreadLocal.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace jt_toolkit {

unsigned& threadsOfThisThread() {
    static JT_THREAD_LOCAL unsigned threads = 1;
    return threads;
}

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

    WorkerPool() {
        // Room for every worker up front, so that listing one rarely
        // allocates.
        try {
            workers_.reserve(maxWorkers());
        } catch (const std::bad_alloc&) {
        }
    }

    using Else = TaskGroup::Else;

    // Gives task to a worker: an idle one, else as otherwise says; false
    // when the task is the caller's again.
    bool give(std::function<void()>& task, TaskGroup& group, Else otherwise) {
        std::unique_lock<std::mutex> hold(mutex_);
        if (stopping_) return false;
        // An idle worker that still polls takes a task at once; one that
        // waits is woken first.
        Worker* idle = nullptr;
        for (const auto& w : workers_) {
            if (!w->up || w->group || w->task) continue;
            if (w->polling) {
                idle = w.get();
                break;
            }
            if (!idle) idle = w.get();
        }
        if (idle) {
            assign(*idle, task, group);
            hold.unlock();
            // Costs nothing when the worker is still polling, not waiting.
            idle->wake.notify_one();
            return true;
        }
        if (otherwise == Else::Caller) return false;
        if (otherwise == Else::StartHere) {
            Worker* w = addPending();
            if (!w) return false;
            assign(*w, task, group);
            // Without a thread the task has run here.
            launch(hold, *w);
            return true;
        }
        if (!haveLauncher(hold) || stopping_) return false;
        // To a worker the launcher starts, one being started first (it is
        // up soonest): the group's wait takes back what it has not begun by
        // then.
        Worker* pending = nullptr;
        for (const auto& w : workers_)
            if (!w->up && !w->task && (!pending || (w->launched && !pending->launched))) pending = w.get();
        if (!pending) pending = addPending();
        if (!pending) return false;
        assign(*pending, task, group);
        wakeLauncher(hold);
        return true;
    }

    // Takes back all of group's tasks that no worker has begun, to be
    // dropped; how many.
    size_t takeBack(TaskGroup& group) {
        std::lock_guard<std::mutex> hold(mutex_);
        size_t n = 0;
        for (const auto& w : workers_)
            if (w->task && w->group == &group) {
                unassign(*w);
                ++n;
            }
        return n;
    }

    // Takes back one of group's tasks given to a worker whose thread is
    // still to start, into out. A worker that is up begins its task within
    // a wake-up: that one is left to it.
    bool takeBackOne(TaskGroup& group, std::function<void()>& out) {
        if (notUp_.load(std::memory_order_relaxed) == 0) return false;
        std::lock_guard<std::mutex> hold(mutex_);
        Worker* from = nullptr;
        for (const auto& w : workers_)
            if (!w->up && w->task && w->group == &group) {
                from = w.get();
                break;
            }
        if (!from) return false;
        out = std::move(from->task);
        unassign(*from);
        return true;
    }

    // Readies n idle workers to poll for a while: wakes the idle ones that
    // wait (the first here, each woken so the next) and lists the missing
    // ones for the launcher to start, so that the caller pays for one
    // wake-up, or for the launcher's start in the process's first read.
    void prepare(unsigned n) {
        std::unique_lock<std::mutex> hold(mutex_);
        if (stopping_) return;
        unsigned idle = 0;
        for (const auto& w : workers_)
            if (!w->group && !w->task) ++idle;
        if (idle < n && haveLauncher(hold)) {
            bool added = false;
            for (; idle < n; ++idle) {
                if (!addPending()) break;
                added = true;
            }
            if (added) wakeLauncher(hold);
        }
        if (Worker* first = nextToWarm()) {
            first->warm = true;
            toWarm_ = n - 1;
            hold.unlock();
            first->wake.notify_one();
        }
    }

    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        launch_.notify_one();
        if (launcher_.joinable()) launcher_.join();
        for (const auto& w : workers_) w->wake.notify_one();
        for (const auto& w : workers_)
            if (w->thread.joinable()) w->thread.join();
    }

private:
    struct Worker {
        std::thread thread;
        std::condition_variable wake;
        // Under the pool's mutex:
        std::function<void()> task; // given, not yet taken up
        TaskGroup* group = nullptr; // set from the task's giving to its end
        bool up = false;       // its thread runs; before, it is listed to start
        bool launched = false; // its thread is started, or being started
        bool polling = false;  // polling for a task
        bool warm = false;     // woken to poll, without a task
        std::atomic<bool> given{false}; // a task is set: what an idle worker polls
    };

    static void assign(Worker& w, std::function<void()>& task, TaskGroup& group) {
        w.task = std::move(task);
        w.group = &group;
        w.given.store(true, std::memory_order_release);
    }
    static void unassign(Worker& w) {
        w.task = nullptr;
        w.group = nullptr;
        w.given.store(false, std::memory_order_relaxed);
    }

    // A worker listed to start, or null when the process has its most or
    // memory runs out (under mutex_).
    Worker* addPending() {
        if (workers_.size() >= maxWorkers()) return nullptr;
        try {
            workers_.push_back(std::unique_ptr<Worker>(new Worker));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        ++toStart_;
        notUp_.fetch_add(1, std::memory_order_relaxed);
        return workers_.back().get();
    }

    // Whether the launcher runs, started here (the mutex released
    // meanwhile) when it does not yet; under hold. A process that cannot
    // start it does not try again.
    bool haveLauncher(std::unique_lock<std::mutex>& hold) {
        if (launcherState_ == Launcher::Running) return true;
        if (launcherState_ == Launcher::Failed) return false;
        if (launcherState_ == Launcher::Starting) return true; // by another thread, just now
        launcherState_ = Launcher::Starting;
        hold.unlock();
        std::thread thread;
        try {
            thread = std::thread([this] { launcherLoop(); });
        } catch (const std::exception&) { // no thread, or no memory for its state
        }
        hold.lock();
        if (!thread.joinable()) {
            launcherState_ = Launcher::Failed;
            return false;
        }
        launcher_ = std::move(thread);
        launcherState_ = Launcher::Running;
        return true;
    }

    void wakeLauncher(std::unique_lock<std::mutex>& hold) {
        const bool waits = launcherWaits_;
        hold.unlock();
        // Costs nothing while the launcher polls.
        if (waits) launch_.notify_one();
        hold.lock();
    }

    // The launcher: starts the threads of the workers listed to start, one
    // after another. A start costs its thread a hundred microseconds and
    // more where cores sleep, as long as a small shape takes to decode; on
    // this thread no giver or worker pays for it.
    void launcherLoop() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            Worker* next = nullptr;
            if (!stopping_)
                for (const auto& w : workers_)
                    if (!w->launched) {
                        // Those with a task first.
                        if (!next || (w->task && !next->task)) next = w.get();
                        if (next->task) break;
                    }
            if (next) {
                launch(hold, *next);
                continue;
            }
            if (stopping_) return;
            hold.unlock();
            spinUntil([&] { return toStart_.load(std::memory_order_relaxed) > 0; });
            hold.lock();
            if (toStart_ > 0 || stopping_) continue;
            launcherWaits_ = true;
            launch_.wait(hold, [&] { return stopping_ || toStart_ > 0; });
            launcherWaits_ = false;
        }
    }

    // Starts w's thread, with the mutex released (under hold, held again on
    // return). When no thread can start, w is dropped and a task given to
    // it runs here.
    void launch(std::unique_lock<std::mutex>& hold, Worker& w) {
        w.launched = true;
        --toStart_;
        hold.unlock();
        std::thread thread;
        try {
            thread = std::thread([this, &w] { loop(w); });
        } catch (const std::exception&) { // no thread, or no memory for its state
        }
        hold.lock();
        if (thread.joinable()) {
            w.thread = std::move(thread);
            return;
        }
        std::function<void()> task = std::move(w.task);
        TaskGroup* group = w.group;
        for (auto it = workers_.begin(); it != workers_.end(); ++it)
            if (it->get() == &w) {
                workers_.erase(it);
                break;
            }
        notUp_.fetch_sub(1, std::memory_order_relaxed);
        if (task) {
            hold.unlock();
            task();
            group->finished();
            hold.lock();
        }
    }

    // An idle worker that is up, neither polls nor is being woken to, if
    // any (under mutex_).
    Worker* nextToWarm() {
        for (const auto& w : workers_)
            if (w->up && !w->group && !w->task && !w->polling && !w->warm) return w.get();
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
        self.up = true;
        notUp_.fetch_sub(1, std::memory_order_relaxed);
        // Just started: it polls as a worker woken ahead does.
        self.warm = !self.task;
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

    enum class Launcher { None, Starting, Running, Failed };

    std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    bool stopping_ = false;
    // Under mutex_: workers polling for a task, running one, still to wake
    // to poll; the launcher's state, whether it waits on launch_.
    unsigned polling_ = 0;
    unsigned busy_ = 0;
    unsigned toWarm_ = 0;
    Launcher launcherState_ = Launcher::None;
    bool launcherWaits_ = false;
    std::thread launcher_;
    std::condition_variable launch_; // workers listed to start, or stopping
    // Workers listed to start and not yet being started; workers not up
    // yet. Changed under mutex_, also read without it (by the polling
    // launcher; by waits, which look for tasks to take back only while
    // some worker is not up).
    std::atomic<unsigned> toStart_{0};
    std::atomic<unsigned> notUp_{0};
};

void prepareWorkers(unsigned n) {
    if (n > 0) WorkerPool::instance().prepare(n);
}

TaskGroup::~TaskGroup() { wait(); }

void TaskGroup::run(std::function<void()> task) {
    if (!give(task, Else::Launcher)) task();
}

bool TaskGroup::give(std::function<void()>& task, Else otherwise) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++running_;
    }
    if (WorkerPool::instance().give(task, *this, otherwise)) return true;
    finished();
    return false;
}

bool TaskGroup::runIfIdle(std::function<void()> task) { return give(task, Else::Caller); }

bool TaskGroup::runOnWorker(std::function<void()> task, bool startHere) {
    return give(task, startHere ? Else::StartHere : Else::Launcher);
}

size_t TaskGroup::takeBack() {
    const size_t n = WorkerPool::instance().takeBack(*this);
    for (size_t i = 0; i < n; ++i) finished();
    return n;
}

void TaskGroup::wait() {
    // What was given to workers still to start runs here, one task at a
    // time, as they may come up meanwhile: a wait never waits for a thread
    // to start.
    std::function<void()> task;
    while (running_.load(std::memory_order_acquire) > 0 && WorkerPool::instance().takeBackOne(*this, task)) {
        task();
        task = nullptr;
        finished();
    }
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
