#pragma once
// The part files of an assembly read ahead on other threads. A file whose
// partitions name part files has them read when the conversion walk meets
// each partition; the part files that name no files in turn do not depend on
// anything the walk decides, so a pool of threads reads them, in the order
// the file names them, while the walk goes on. The walk then takes each
// result where it would have read the file and emits the lines the read
// wrote, so tree, lines and their order are those of the reading on one
// thread. A part file that turns out to name files itself is given back
// unread: the walk reads it as before.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <osg/Node>
#include <osg/ref_ptr>

#include "jt_toolkit/io/Diagnostics.h"
#include "jt_toolkit/io/Workers.h"

class PartPrefetch {
public:
    // Reads the part file at a real path; leaf says whether it named no files.
    using Reader = std::function<osg::ref_ptr<osg::Node>(const std::string& realPath, bool& leaf)>;

    // Starts min(threads, parts) threads on the parts (real paths, each once,
    // in the order given); below two nothing is started.
    PartPrefetch(std::vector<std::string> realPaths, unsigned threads, Reader reader);
    // Stops the threads after the part each is on.
    ~PartPrefetch();
    PartPrefetch(const PartPrefetch&) = delete;
    PartPrefetch& operator=(const PartPrefetch&) = delete;

    bool active() const { return active_; }

    // The tree read ahead for realPath, waited for, with its lines emitted as
    // this thread's; false (nothing emitted) when the pool holds none for it
    // (not running, not one of its parts, taken, or a part that names files).
    bool take(const std::string& realPath, osg::ref_ptr<osg::Node>& tree);

private:
    struct Part {
        std::string path;
        bool started = false; // by a thread (under mutex_)
        bool done = false;    // its results are in (under mutex_)
        bool taken = false;   // by the walk (under mutex_)
        bool leaf = false;
        osg::ref_ptr<osg::Node> tree;
        std::vector<std::pair<jt_toolkit::Severity, std::string>> lines;
        std::exception_ptr error;
    };
    void work();

    Reader reader_;
    std::vector<Part> parts_;
    std::map<std::string, size_t> partOf_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::atomic<size_t> finishedParts_{0}; // raised as each part is done (under mutex_)
    size_t next_ = 0; // parts before it are started or taken (under mutex_)
    bool stopping_ = false;
    bool active_ = false;
    jt_toolkit::TaskGroup tasks_; // the read loops, waited for before the rest goes
};
