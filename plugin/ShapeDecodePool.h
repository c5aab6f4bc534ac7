#pragma once
// Shapes decoded on several cores. The late-loaded shape segments that the
// shape nodes of a file's graph name are independent of each other: a pool
// of threads reads each of them once, the longest first, and turns it into
// its osg::Geometry, keeping the lines both steps write.
// The conversion walk then takes the results in its own order and replays
// those lines where it stands, so tree, lines and their order are those of a
// reading on one thread. At most one segment per thread is being decoded at
// any time; what is finished waits as geometry only.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <osg/Geometry>
#include <osg/ref_ptr>

#include "jt_toolkit/elements/Guid.h"
#include "jt_toolkit/file/JtFile.h"
#include "jt_toolkit/io/Diagnostics.h"
#include "jt_toolkit/io/Workers.h"

class ShapeDecodePool {
public:
    using Lines = std::vector<std::pair<jt_toolkit::Severity, std::string>>;

    // What the load and the geometry building of one segment gave.
    struct Result {
        bool loaded = false;      // the segment held a vertex shape LOD element
        bool triStripSet = false; // ... of the tri-strip set class exactly
        bool colorsDropped = false; // its vertex colours were not read
        osg::ref_ptr<osg::Geometry> geometry;
        Lines loadLines;  // written while the segment was read
        Lines buildLines; // written while its geometry was built
    };

    // Collects the segments and starts min(threads, segments, one per 16 KB
    // of their bytes) threads; below two nothing is started and take()
    // always says false. threads 0: std::thread::hardware_concurrency(). file must
    // outlive the pool and keep its graph unchanged meanwhile.
    ShapeDecodePool(jt_toolkit::JtFile& file, unsigned threads);
    // Stops the threads after the segment each is on.
    ~ShapeDecodePool();
    ShapeDecodePool(const ShapeDecodePool&) = delete;
    ShapeDecodePool& operator=(const ShapeDecodePool&) = delete;

    // Once file's table of contents is read: readies the workers that a
    // pool for its segments could use, waking idle ones and listing missing
    // ones to start (threads as for the constructor).
    static void prepare(const jt_toolkit::JtFile& file, unsigned threads);

    // True when the pool runs.
    bool active() const { return active_; }
    // The file's length when the pool started (for the load budget).
    int64_t fileBytes() const { return fileBytes_; }
    // Threads each decode of one shape may use (the thread count asked for,
    // shared among the pool's threads when it runs).
    unsigned threadsPerShape() const { return threadsPerShape_; }

    // The result of segmentId's first use, waited for; false when the pool
    // does not hold one (not running, not one of its segments, or taken).
    bool take(const jt_toolkit::Guid& segmentId, Result& out);

    // Emits kept lines as this thread's own.
    static void replay(const Lines& lines);

private:
    struct Job {
        jt_toolkit::Guid segmentId;
        int64_t bytes = 0; // the segment's length in the table of contents
        unsigned threads = 1; // for the shape's own steps, the decoding thread included
        bool done = false;
        bool taken = false;
        Result result;
        // What a worker's decode threw (memory running out): rethrown by
        // take() on the walk's thread, where a read on one thread would
        // have met it, instead of ending the program on the worker.
        std::exception_ptr error;
    };
    void work();
    // Decodes the next job not begun; false when none is left.
    bool workOne();

    jt_toolkit::JtFile& file_;
    int64_t fileBytes_ = 0;
    unsigned threadsPerShape_ = 1;
    std::vector<Job> jobs_;
    std::map<jt_toolkit::Guid, size_t> jobOf_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::atomic<size_t> finishedJobs_{0}; // raised as each job is done (under mutex_)
    size_t next_ = 0;     // next job to start (under mutex_)
    bool stopping_ = false;
    bool active_ = false;
    jt_toolkit::TaskGroup tasks_; // the work loops, waited for before the rest goes
};

// The geometry of the shape whose late-loaded segment is segmentId, with the
// lines of a load on this thread in their order: the load's, "Failed load
// segment about ..." when it gave no shape element, the building's. With an
// active pool the load is charged here and its pre-decoded result taken;
// otherwise (or for a segment's later uses) it is read here.
struct ShapeGeometry {
    bool loaded = false;      // the segment held a vertex shape LOD element
    bool triStripSet = false; // ... of the tri-strip set class exactly
    bool colorsDropped = false; // its vertex colours were not read
    osg::ref_ptr<osg::Geometry> geometry;
};
ShapeGeometry loadShapeGeometry(jt_toolkit::JtFile& file, ShapeDecodePool* pool, const jt_toolkit::Guid& segmentId);
