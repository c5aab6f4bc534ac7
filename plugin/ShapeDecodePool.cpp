#include "ShapeDecodePool.h"

#include <algorithm>
#include <set>
#include <thread>
#include <utility>

#include "GeometryBuilder.h"
#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/shapes/TopoShape.h"

using namespace jt_toolkit;

namespace {

const char* const kShapeImplKey = "JT_LLPROP_SHAPEIMPL";
constexpr int64_t kBytesPerThread = 16 * 1024;

// The segment a tri-strip set shape node's geometry lives in: that of its
// first JT_LLPROP_SHAPEIMPL property, as the conversion looks it up.
bool shapeSegment(const JtFile& file, const NodeBase& node, Guid& segmentId) {
    bool found = false;
    file.forEachProperty(node, [&](const PropertyString& key, const PropertyBase& value) {
        if (key.value != kShapeImplKey) return true;
        if (const auto* lateLoaded = elementAs<PropertyLateLoaded>(&value)) {
            segmentId = lateLoaded->segmentId;
            found = true;
        }
        return false;
    });
    return found;
}

// The thread count asked for; 0: the cores (asked once: the C library
// reads them from a file each time).
unsigned threadsFor(unsigned threads) {
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return threads == 0 ? cores : threads;
}

// Whether a table of contents entry may be a shape's segment. Writers put
// the segment's type in the top byte of its attributes; those of the scene
// graph (1), B-Rep (2, 17), PMI (3), meta data (4) and wireframe (18)
// segments hold no shape. Any other byte, 0 from writers that leave the
// attributes empty included, may.
bool mayHoldShape(const TocEntry& e) {
    switch (e.segmentAttributes >> 24) {
    case 1: case 2: case 3: case 4: case 17: case 18:
        return false;
    default:
        return true;
    }
}

// The bytes of the file's segments other than the scene graph's, by its
// table of contents; with onlyShapes, of those that may hold shapes.
int64_t segmentBytes(const JtFile& file, bool onlyShapes) {
    int64_t bytes = 0;
    for (const TocEntry& e : file.toc())
        if (!(e.segmentId == file.lsgSegmentId()) && (!onlyShapes || mayHoldShape(e)))
            bytes += std::max<int64_t>(0, e.segmentLength);
    return bytes;
}

// Reads segmentId and builds its geometry, keeping the lines of each step;
// the decoded lists go when this returns.
ShapeDecodePool::Result decodeSegment(JtFile& file, const Guid& segmentId) {
    ShapeDecodePool::Result result;
    std::shared_ptr<ElementShapeLODVertex> shape;
    {
        DiagnosticCapture capture;
        shape = elementCast<ElementShapeLODVertex>(file.readLateLoadedSegment(segmentId));
        result.loadLines = capture.lines();
    }
    result.loaded = shape != nullptr;
    result.triStripSet = shape && shape->typeId() == typeIdOf<ElementShapeLODTriStripSet>();
    result.colorsDropped = shape && shape->colorsDropped;
    {
        DiagnosticCapture capture;
        result.geometry = buildGeometry(shape, segmentId);
        result.buildLines = capture.lines();
    }
    return result;
}

} // namespace

void ShapeDecodePool::prepare(const JtFile& file, unsigned threads) {
    threads = threadsFor(threads);
    if (threads < 2) return;
    // The pool's own bounds: nothing below two threads' worth of segment
    // bytes, at most a thread per kBytesPerThread of them, counting only
    // the segments that may be shapes: a worker woken and given no work
    // polls for a while, taking a core from the read.
    const int64_t bytes = segmentBytes(file, true);
    if (bytes < 2 * kBytesPerThread) return;
    prepareWorkers(static_cast<unsigned>(std::min<int64_t>(threads - 1, bytes / kBytesPerThread)));
}

ShapeDecodePool::ShapeDecodePool(JtFile& file, unsigned threads) : file_(file) {
    threads = threadsFor(threads);
    threadsPerShape_ = threads;
    if (threads < 2) return;
    // Too little in all for two threads: not worth looking for the shapes.
    // (A shape node may name any segment: all of them count here.)
    if (segmentBytes(file, false) < 2 * kBytesPerThread) return;
    std::map<Guid, int64_t> lengths;
    for (const TocEntry& e : file.toc()) lengths.emplace(e.segmentId, std::max<int64_t>(0, e.segmentLength));
    int64_t totalBytes = 0;
    std::set<Guid> seen;
    for (const auto& entry : file.elements()) {
        auto shape = elementCast<NodeShapeTriStripSet>(entry.second);
        Guid segmentId;
        if (!shape || !shapeSegment(file, *shape, segmentId) || !seen.insert(segmentId).second) continue;
        auto length = lengths.find(segmentId);
        const int64_t bytes = length != lengths.end() ? length->second : 0;
        totalBytes += bytes;
        Job job;
        job.segmentId = segmentId;
        job.bytes = bytes;
        jobs_.push_back(std::move(job));
    }
    // The largest first, so that no long decode starts last.
    std::stable_sort(jobs_.begin(), jobs_.end(), [](const Job& a, const Job& b) { return a.bytes > b.bytes; });
    for (size_t i = 0; i < jobs_.size(); ++i) jobOf_.emplace(jobs_[i].segmentId, i);
    // A thread costs about as much to start as decoding a few kilobytes:
    // one per kBytesPerThread of shape segments at most.
    // Threads beyond a few more than the shapes' sizes can keep busy (one
    // for the largest and enough for the others to end before it) decode
    // inside the shapes instead.
    const int64_t largest = std::max<int64_t>(1, jobs_.empty() ? 1 : jobs_.front().bytes);
    const size_t balanced = static_cast<size_t>((totalBytes + largest - 1) / largest) + 1;
    const size_t count = std::min<size_t>(
        {threads, jobs_.size(), static_cast<size_t>(totalBytes / kBytesPerThread), balanced});
    if (count < 2) {
        jobs_.clear();
        jobOf_.clear();
        return;
    }
    fileBytes_ = file.fileSize();
    threadsPerShape_ = std::max<unsigned>(1, threads / static_cast<unsigned>(count));
    // Each shape: one thread, and of the threads the pool leaves, its share
    // by size; the shapes decoding at once then use at most threads.
    const int64_t spare = static_cast<int64_t>(threads) - static_cast<int64_t>(count);
    for (Job& job : jobs_)
        job.threads = 1u + static_cast<unsigned>(totalBytes > 0 ? spare * job.bytes / totalBytes : 0);
    // On the process's worker threads: idle ones first, then those still
    // to start. When none was idle (the process's first read), this thread
    // decodes the largest segment meanwhile. The walk itself takes the
    // segments no thread has begun.
    active_ = true;
    size_t given = 0;
    while (given < count && tasks_.runIfIdle([this] { work(); })) ++given;
    const bool noneIdle = given == 0;
    while (given < count && tasks_.runOnWorker([this] { work(); })) ++given;
    if (noneIdle) workOne();
}

ShapeDecodePool::~ShapeDecodePool() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    // Loops still waiting for their thread are not needed any more.
    tasks_.takeBack();
    tasks_.wait();
}

void ShapeDecodePool::work() {
    while (workOne()) {
    }
}

bool ShapeDecodePool::workOne() {
    size_t index = 0;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (stopping_ || next_ >= jobs_.size()) return false;
        index = next_++;
    }
    // Only this thread touches the job until it is marked done.
    Job& job = jobs_[index];
    Result result;
    std::exception_ptr error;
    try {
        const ShapeDecodeThreads inner(job.threads);
        result = decodeSegment(file_, job.segmentId);
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        job.result = std::move(result);
        job.error = error;
        job.done = true;
        finishedJobs_.fetch_add(1, std::memory_order_release);
    }
    finished_.notify_all();
    return true;
}

bool ShapeDecodePool::take(const Guid& segmentId, Result& out) {
    if (!active_) return false;
    auto it = jobOf_.find(segmentId);
    if (it == jobOf_.end()) return false;
    Job& job = jobs_[it->second];
    std::unique_lock<std::mutex> hold(mutex_);
    if (job.taken) return false;
    // A job not yet started is started here rather than waited for.
    if (!job.done && it->second >= next_) {
        // It becomes the next to start (swapped with that one, jobOf_
        // following), so no thread picks it up meanwhile.
        const size_t front = next_;
        if (front != it->second) {
            std::swap(jobs_[front], jobs_[it->second]);
            jobOf_[jobs_[it->second].segmentId] = it->second;
            jobOf_[segmentId] = front;
        }
        Job& mine = jobs_[front];
        ++next_;
        const unsigned shapeThreads = mine.threads;
        hold.unlock();
        Result result;
        {
            const ShapeDecodeThreads inner(shapeThreads);
            result = decodeSegment(file_, segmentId);
        }
        hold.lock();
        mine.done = true;
        mine.taken = true;
        out = std::move(result);
        return true;
    }
    waitPolling(hold, finished_, finishedJobs_, [&] { return job.done; });
    job.taken = true;
    if (job.error) std::rethrow_exception(std::exchange(job.error, nullptr));
    out = std::move(job.result);
    job.result = Result();
    return true;
}

void ShapeDecodePool::replay(const Lines& lines) {
    for (const auto& line : lines) emitDiagnostic(line.first, line.second);
}

ShapeGeometry loadShapeGeometry(JtFile& file, ShapeDecodePool* pool, const Guid& segmentId) {
    ShapeGeometry out;
    std::shared_ptr<ElementShapeLODVertex> shape;
    if (pool && pool->active()) {
        const JtFile::LateLoadGrant grant = file.chargeLateLoadedSegment(segmentId, pool->fileBytes());
        ShapeDecodePool::Result result;
        if (grant == JtFile::LateLoadGrant::Granted && pool->take(segmentId, result)) {
            ShapeDecodePool::replay(result.loadLines);
            if (!result.loaded) logWarning() << "Failed load segment about " << segmentId.toString();
            ShapeDecodePool::replay(result.buildLines);
            out.loaded = result.loaded;
            out.triStripSet = result.triStripSet;
            out.colorsDropped = result.colorsDropped;
            out.geometry = std::move(result.geometry);
            return out;
        }
        if (grant == JtFile::LateLoadGrant::Granted)
            shape = elementCast<ElementShapeLODVertex>(file.readLateLoadedSegment(segmentId));
    } else {
        shape = elementCast<ElementShapeLODVertex>(file.loadLateLoadedSegment(segmentId));
    }
    if (!shape) logWarning() << "Failed load segment about " << segmentId.toString();
    out.geometry = buildGeometry(shape, segmentId);
    out.loaded = shape != nullptr;
    out.triStripSet = shape && shape->typeId() == typeIdOf<ElementShapeLODTriStripSet>();
    out.colorsDropped = shape && shape->colorsDropped;
    return out;
}
