#include "PartPrefetch.h"

#include <algorithm>

PartPrefetch::PartPrefetch(std::vector<std::string> realPaths, unsigned threads, Reader reader)
    : reader_(std::move(reader)) {
    for (std::string& path : realPaths) {
        if (path.empty() || partOf_.count(path)) continue;
        partOf_.emplace(path, parts_.size());
        Part part;
        part.path = std::move(path);
        parts_.push_back(std::move(part));
    }
    const size_t count = std::min<size_t>(threads, parts_.size());
    if (count < 2) {
        parts_.clear();
        partOf_.clear();
        return;
    }
    // On the process's worker threads: idle ones first, then new ones this
    // thread starts, since a part's read is long enough to pay for a start
    // and the walk waits for the parts. The walk itself reads the parts no
    // thread has begun.
    active_ = true;
    size_t given = 0;
    while (given < count && tasks_.runIfIdle([this] { work(); })) ++given;
    while (given < count && tasks_.runOnWorker([this] { work(); }, true)) ++given;
}

PartPrefetch::~PartPrefetch() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    // Loops still waiting for their thread are not needed any more.
    tasks_.takeBack();
    tasks_.wait();
}

void PartPrefetch::work() {
    for (;;) {
        size_t index = 0;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // Parts the walk took before they were started, it reads itself.
            while (next_ < parts_.size() && parts_[next_].taken) ++next_;
            if (stopping_ || next_ >= parts_.size()) return;
            index = next_++;
            parts_[index].started = true;
        }
        // Only this thread touches the part until it is marked done.
        Part& part = parts_[index];
        osg::ref_ptr<osg::Node> tree;
        bool leaf = false;
        std::vector<std::pair<jt_toolkit::Severity, std::string>> lines;
        std::exception_ptr error;
        try {
            jt_toolkit::DiagnosticCapture capture;
            tree = reader_(part.path, leaf);
            lines = capture.lines();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> hold(mutex_);
            part.tree = std::move(tree);
            part.leaf = leaf;
            part.lines = std::move(lines);
            part.error = error;
            part.done = true;
            finishedParts_.fetch_add(1, std::memory_order_release);
        }
        finished_.notify_all();
    }
}

bool PartPrefetch::take(const std::string& realPath, osg::ref_ptr<osg::Node>& tree) {
    if (!active_) return false;
    auto it = partOf_.find(realPath);
    if (it == partOf_.end()) return false;
    Part& part = parts_[it->second];
    std::unique_lock<std::mutex> hold(mutex_);
    if (part.taken) return false;
    part.taken = true;
    // Not started yet: the walk reads it itself rather than wait, and no
    // thread starts it any more.
    if (!part.started) return false;
    jt_toolkit::waitPolling(hold, finished_, finishedParts_, [&] { return part.done; });
    if (part.error) std::rethrow_exception(std::exchange(part.error, nullptr));
    if (!part.leaf) {
        part.tree = nullptr;
        return false;
    }
    hold.unlock();
    for (const auto& line : part.lines) jt_toolkit::emitDiagnostic(line.first, line.second);
    tree = std::move(part.tree);
    part.lines.clear();
    return true;
}
