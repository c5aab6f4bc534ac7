// jtinfo: what a JT file holds and what OpenSceneGraph makes of it.
//
//   jtinfo FILE                  summary: version, segments, nodes, shapes,
//                                triangles, bounding box, time to read
//   jtinfo --toc FILE            header and table of contents
//   jtinfo --lsg FILE            the logical scene graph, element by element
//   jtinfo --osg FILE            the OpenSceneGraph tree osgDB makes of it
//   jtinfo --export OUT FILE     the converted tree, written by the osgDB
//                                writer of OUT's extension (.ply built in)
//   jtinfo --snapshot OUT.png [--size WxH] FILE
//                                an offscreen rendering, fitted to the view
//
// The converted tree comes from osgDB (the osgdb_jt plugin); an uninstalled
// build finds its plugin in <build>/lib.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <osg/ComputeBoundsVisitor>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osg/StateSet>
#include <osgDB/FileNameUtils>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>
#include <osgViewer/Viewer>

#include "jt_toolkit/elements/NodeVisitor.h"
#include "jt_toolkit/file/JtFile.h"

using namespace jt_toolkit;

namespace {

// Returns 1 so that callers can write "return fail(...)": main treats a nonzero result as the exit
// status and skips the steps that follow.
int fail(const std::string& message) {
    std::cerr << "jtinfo: " << message << std::endl;
    return 1;
}

// Empty when path names a readable regular file, otherwise why not.
std::string whyNotReadable(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a directory is reported as a directory and a
    // dangling link gives the system's text for a missing file.
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a directory";
    // stat succeeds on a file whose contents the user may not read, so the permission is tested by
    // really opening it.
    std::ifstream in(path, std::ios::binary);
    // The stream is not bound to set errno; without the EACCES fallback a zero there would produce
    // a message that reads like success.
    if (!in.is_open()) return std::strerror(errno ? errno : EACCES);
    return "";
}

// A file that cannot be examined counts as 0 bytes. Progress takes that as "size unknown" and
// leaves the percentage out.
int64_t fileBytes(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// The steady clock is used on both ends, so a change of the system time during a long read cannot
// distort the result.
double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The separator goes before each value but the first, so {1, 2, 3} becomes "(1, 2, 3)" and n = 0
// gives "()" without touching the pointer.
template <class T>
std::string list(const T* values, size_t n) {
    std::ostringstream out;
    out << "(";
    for (size_t i = 0; i < n; ++i) out << (i ? ", " : "") << values[i];
    out << ")";
    return out.str();
}

// Overload for containers with contiguous storage; it forwards to the pointer version, so both
// forms print alike.
template <class V>
std::string list(const V& values) {
    return list(values.data(), values.size());
}

// ---------------------------------------------------------------------------
// The logical scene graph as read by the library.

std::string attributeText(const AttributeBase& a) {
    // Each attribute gets its type name and object id. Only materials and geometric transforms add
    // values; other kinds end after the id. The matrix is printed as 16 numbers in stored order,
    // with no row breaks.
    std::ostringstream out;
    out << a.typeRecord()->name << " #" << a.objectId;
    if (auto* m = dynamic_cast<const AttributeMaterial*>(&a)) {
        out << " ambient " << list(m->ambient, 4) << " diffuse " << list(m->diffuse, 4) << " specular "
            << list(m->specular, 4) << " emission " << list(m->emission, 4) << " shininess "
            << m->shininess;
    } else if (auto* t = dynamic_cast<const AttributeGeometricTransform*>(&a)) {
        out << " matrix " << list(t->matrix, 16);
    }
    return out.str();
}

// The casts are tried one after another and the first match decides. A property of none of these
// types still yields its type name, so the caller can print a value for any property.
std::string propertyValueText(const PropertyBase& p) {
    if (auto* s = dynamic_cast<const PropertyString*>(&p)) return quoted(s->value);
    if (auto* i = dynamic_cast<const PropertyInteger*>(&p)) return std::to_string(i->value);
    if (auto* f = dynamic_cast<const PropertyFloatingPoint*>(&p)) {
        std::ostringstream out;
        out << f->value;
        return out.str();
    }
    if (auto* d = dynamic_cast<const PropertyDate*>(&p)) {
        std::ostringstream out;
        // The fill character stays in force but setw holds for one output only, which is why it is
        // repeated per field. Month 3, day 5, 7:08:09 in 2024 comes out as "2024-03-05 07:08:09".
        out << std::setfill('0') << std::setw(4) << d->year << "-" << std::setw(2) << d->month << "-"
            << std::setw(2) << d->day << " " << std::setw(2) << d->hour << ":" << std::setw(2) << d->minute
            << ":" << std::setw(2) << d->second;
        return out.str();
    }
    // Late-loaded data is named by its segment id, which can be looked up in the output of --toc;
    // the segment's contents are not printed.
    if (auto* l = dynamic_cast<const PropertyLateLoaded*>(&p)) return "segment " + l->segmentId.toString();
    return std::string(p.typeRecord()->name);
}

// Prints each node with what the library keeps of it, indented by depth.
// A node met again (a shared instance target) is named and not expanded.
class LsgPrinter final : public NodeVisitor {
public:
    // The file is borrowed, not owned, and is asked for attributes and properties during the walk,
    // so it must outlive the printer.
    LsgPrinter(JtFile* file, std::ostream& out) : NodeVisitor(file), jtFile_(file), out_(out) {}
    using NodeVisitor::apply;

    // Returns true for a node that was printed before and false on the first visit, when its
    // children are still to be shown.
    bool apply(std::shared_ptr<NodeBase> node, int32_t depth) override {
        // Two spaces per level plus two for the heading above the tree: depth 0 is indented by 2,
        // depth 3 by 8.
        const std::string indent(2 * static_cast<size_t>(depth) + 2, ' ');
        out_ << indent << node->typeRecord()->name << " #" << node->objectId;
        // insert reports false when the address is already in the set. Nodes are told apart by
        // address, not by object id. The name and id are written before this test so that the
        // reader can find the earlier, full entry.
        if (!printed_.insert(node.get()).second) {
            out_ << " (shown above)" << std::endl;
            return true;
        }
        ++nodes_;
        // These are separate tests rather than an else chain because one node can match several
        // classes, for example a partition that is also a group; each match adds its part to the
        // same line.
        if (auto* partition = dynamic_cast<const NodePartition*>(node.get()))
            out_ << " fileName " << quoted(partition->fileName);
        if (auto* range = dynamic_cast<const NodeRangeLOD*>(node.get()))
            out_ << " rangeLimits " << list(range->rangeLimits) << " center " << list(range->center, 3);
        if (auto* group = dynamic_cast<const NodeGroup*>(node.get()))
            out_ << " children " << list(group->childObjectIds);
        if (auto* instance = dynamic_cast<const NodeInstance*>(node.get()))
            out_ << " instance of #" << instance->childObjectId;
        out_ << std::endl;
        for (const auto& a : jtFile_->getAttributes(*node)) out_ << indent << "  - " << attributeText(*a) << std::endl;
        for (const auto& p : jtFile_->getProperties(*node))
            out_ << indent << "  . " << quoted(p.first->value) << " = " << propertyValueText(*p.second)
                 << std::endl;
        return false;
    }

    int nodes() const { return nodes_; }

private:
    JtFile* jtFile_;
    std::ostream& out_;
    // Addresses are only compared, never followed, but they identify a node only as long as the
    // file keeps its elements alive during the walk.
    std::set<const Object*> printed_;
    int nodes_ = 0;
};

// Reads the raw header again, independently of the library: the byte order flag is the byte at
// offset 80, right after the 80-byte version text.
std::string byteOrderText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[81];
    // read fails when fewer than 81 bytes are available, so a truncated or unopenable file gives
    // "unknown" and the uninitialised buffer is never used.
    if (!in.read(header, sizeof header)) return "unknown";
    // Without the unsigned cast a flag byte of 0xFF could be shown as -1 instead of 255.
    const int b = static_cast<unsigned char>(header[80]);
    return std::to_string(b) + (b == 0 ? " (little-endian)" : b == 1 ? " (big-endian)" : " (unknown)");
}

// ---------------------------------------------------------------------------
// The OpenSceneGraph tree that osgDB makes of the file.

struct OsgCounts {
    // The three kinds exclude each other: a matrix transform or a geode is not added to groups,
    // although both can be groups in OpenSceneGraph.
    int groups = 0, transforms = 0, geodes = 0;
    uint64_t triangles = 0;
};

// Counts from the number of indices alone, without looking at the vertices, so degenerate
// triangles are included. A triangle list of 12 indices gives 4, a strip or fan of 5 gives 3.
// Points, lines and other modes add nothing.
uint64_t triangleCount(const osg::Geometry& geometry) {
    uint64_t n = 0;
    for (unsigned i = 0; i < geometry.getNumPrimitiveSets(); ++i) {
        const osg::PrimitiveSet* ps = geometry.getPrimitiveSet(i);
        const uint64_t k = ps->getNumIndices();
        switch (ps->getMode()) {
        case GL_TRIANGLES: n += k / 3; break;
        case GL_TRIANGLE_STRIP:
        // k is unsigned, so a strip of fewer than 3 indices must be caught before the subtraction;
        // k = 1 would otherwise wrap to a huge count.
        case GL_TRIANGLE_FAN: n += k >= 3 ? k - 2 : 0; break;
        default: break;
        }
    }
    return n;
}

std::string vec(const osg::Vec4f& v) {
    std::ostringstream out;
    out << "(" << v.r() << ", " << v.g() << ", " << v.b() << ", " << v.a() << ")";
    return out.str();
}

// Shows the material set on this very node, not one inherited from a parent. The text starts with
// a space so that callers can append it directly, and is empty when there is no state set or no
// material.
std::string materialText(const osg::Node& node) {
    const osg::StateSet* ss = node.getStateSet();
    if (!ss) return "";
    auto* m = dynamic_cast<const osg::Material*>(ss->getAttribute(osg::StateAttribute::MATERIAL));
    if (!m) return "";
    // The values printed are those of the front face; the "(front and back)" mark tells whether
    // the ambient colour is shared by both faces.
    const auto F = osg::Material::FRONT;
    std::ostringstream out;
    out << " material" << (m->getAmbientFrontAndBack() ? " (front and back)" : "") << " ambient "
        << vec(m->getAmbient(F)) << " diffuse " << vec(m->getDiffuse(F)) << " specular "
        << vec(m->getSpecular(F)) << " emission " << vec(m->getEmission(F)) << " shininess "
        << m->getShininess(F);
    return out.str();
}

// Prints parents before children and counts along the way, so counts() is meaningful only after
// print has returned for the root. A subtree with several parents is counted once, at its first
// appearance.
class OsgPrinter {
public:
    explicit OsgPrinter(std::ostream& out) : out_(out) {}

    void print(const osg::Node& node, int depth) {
        const std::string indent(2 * static_cast<size_t>(depth) + 2, ' ');
        out_ << indent << node.className();
        // Marks the node before its children are visited. A repeat ends the line here and returns,
        // so it adds nothing to the counts.
        if (!seen_.insert(&node).second) {
            out_ << " (shared, shown above)" << std::endl;
            return;
        }
        // Must come before the group test: in OpenSceneGraph a Geode can itself be a Group, and
        // its drawables would then be listed as child nodes without their triangle counts.
        if (auto* geode = dynamic_cast<const osg::Geode*>(&node)) {
            ++counts_.geodes;
            out_ << materialText(node) << std::endl;
            for (unsigned i = 0; i < geode->getNumDrawables(); ++i) printDrawable(*geode->getDrawable(i), indent);
            return;
        }
        if (auto* mt = dynamic_cast<const osg::MatrixTransform*>(&node)) {
            ++counts_.transforms;
            // One row per semicolon. OpenSceneGraph multiplies row vectors from the left, so a
            // translation appears in the last row, not in the last column.
            const osg::Matrixd& m = mt->getMatrix();
            out_ << " matrix [";
            for (int r = 0; r < 4; ++r)
                out_ << (r ? "; " : "") << m(r, 0) << " " << m(r, 1) << " " << m(r, 2) << " " << m(r, 3);
            out_ << "]";
        } else if (node.asGroup()) {
            ++counts_.groups;
        }
        out_ << materialText(node);
        const osg::Group* group = node.asGroup();
        if (group) out_ << ", " << group->getNumChildren() << " child(ren)";
        out_ << std::endl;
        if (group)
            for (unsigned i = 0; i < group->getNumChildren(); ++i) print(*group->getChild(i), depth + 1);
    }

    const OsgCounts& counts() const { return counts_; }

private:
    // Drawables without geometry are listed by class name and contribute no triangles. The indent
    // passed in is that of the geode, and the text goes one level deeper.
    void printDrawable(const osg::Drawable& drawable, const std::string& indent) {
        auto* geometry = drawable.asGeometry();
        if (!geometry) {
            out_ << indent << "  " << drawable.className() << std::endl;
            return;
        }
        const osg::Array* v = geometry->getVertexArray();
        const osg::Array* n = geometry->getNormalArray();
        const uint64_t triangles = triangleCount(*geometry);
        counts_.triangles += triangles;
        out_ << indent << "  Geometry: " << (v ? v->getNumElements() : 0) << " vertices, "
             << (n ? n->getNumElements() : 0) << " normals, " << triangles << " triangles";
        // This box is in the geometry's own coordinates; transforms above the geode are not
        // applied, unlike in the summary's bounding box. It is invalid, and left out, when there
        // are no vertices.
        const osg::BoundingBox& box = geometry->getBoundingBox();
        if (box.valid())
            out_ << ", bounding box (" << box.xMin() << ", " << box.yMin() << ", " << box.zMin() << ") - ("
                 << box.xMax() << ", " << box.yMax() << ", " << box.zMax() << ")";
        out_ << std::endl;
    }

    std::ostream& out_;
    std::set<const osg::Node*> seen_;
    OsgCounts counts_;
};

// Lets an uninstalled build find its own plugin: <dir of jtinfo>/../lib.
void addBuildTreePluginPath() {
    // A plugin path set by the user is left in sole charge; the build tree is offered only when
    // the variable is absent.
    if (std::getenv("OSG_LIBRARY_PATH")) return;
    char exe[4096];
    // readlink does not add a terminating zero, so one byte of the buffer is held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = '\0';
    std::string dir(exe);
    // Drops the program name: /build/bin/jtinfo becomes /build/bin, and the path added below is
    // /build/bin/../lib. It goes to the end of the list, after the directories osgDB already
    // searches.
    dir = dir.substr(0, dir.find_last_of('/'));
    osgDB::Registry::instance()->getLibraryFilePathList().push_back(dir + "/../lib");
}


// Asks the kernel for the running program instead of using argv[0], which may be a bare name found
// through PATH. Returns an empty string when the link cannot be read.
std::string selfPath() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = '\0';
    return exe;
}

// ---------------------------------------------------------------------------
// The file as the library reads it: header, table of contents, scene graph.

struct JtOpen {
    std::unique_ptr<JtFile> file;
    // May be null after a successful openJt: the header and table of contents can be usable even
    // though the scene graph is not. Users of root have to test it.
    std::shared_ptr<NodePartition> root;
    double seconds = 0;
};

// Fills out and returns 0, or prints the reason and returns 1. A missing scene graph is not an
// error here, so that --toc still works on such a file; printLsg and printSummary report it
// themselves.
int openJt(const std::string& path, JtOpen& out) {
    const std::string why = whyNotReadable(path);
    if (!why.empty()) return fail(path + ": " + why);
    out.file = std::make_unique<JtFile>(path);
    // The clock covers openInit alone, not the check of the path or the construction of the
    // JtFile.
    const auto t = std::chrono::steady_clock::now();
    out.root = out.file->openInit();
    out.seconds = secondsSince(t);
    // Both signs are required for a refusal: with either a nonzero major version or at least one
    // segment there is still something to show.
    if (out.file->majorVersion() == 0 && out.file->toc().empty())
        return fail(path + ": not a readable JT file (no valid header and table of contents)");
    return 0;
}

int printToc(const std::string& path, const JtFile& file) {
    std::cout << "File:        " << path << "\n"
              << "Version:     " << file.majorVersion() << "." << file.minorVersion() << "\n"
              << "Byte order:  " << byteOrderText(path) << "\n"
              << "LSG segment: " << file.lsgSegmentId().toString() << "\n"
              << "Table of contents: " << file.toc().size() << " segment(s)\n";
    for (const TocEntry& e : file.toc()) {
        // hex and the zero fill stay in force on the stream, so they are undone in the same
        // statement; otherwise the next entry's offset and length would be printed in hexadecimal.
        // setw(8) pads the attributes: 0x2000000 is shown as 0x02000000.
        std::cout << "  " << e.segmentId.toString() << "  offset " << e.segmentOffset << "  length "
                  << e.segmentLength << "  attributes 0x" << std::hex << std::setw(8) << std::setfill('0')
                  << e.segmentAttributes << std::dec << std::setfill(' ') << "\n";
    }
    // The text above uses plain newlines for speed; flushing here keeps it ahead of anything later
    // written to standard error.
    std::cout << std::flush;
    return 0;
}

// Needs an openJt that succeeded, since it uses jt.file without a test; only the root may be null.
int printLsg(const std::string& path, JtOpen& jt) {
    if (!jt.root) return fail(path + ": the logical scene graph could not be read");
    std::cout << "Logical scene graph: " << jt.file->elements().size() << " graph element(s), "
              << jt.file->propertyAtoms().size() << " property atom(s)\n";
    LsgPrinter printer(jt.file.get(), std::cout);
    printer.traverse(jt.root, 0);
    std::cout << std::flush;
    return 0;
}

// ---------------------------------------------------------------------------
// Reading through osgDB, with a progress line for long reads.

// While a read runs, shows on the standard error stream how much of the file
// the process has read so far (from /proc/self/io), refreshed a few times a
// second. Only used when standard error is a terminal.
class Progress {
public:
    // The byte counter is sampled before the thread exists, as the baseline for the bytes read
    // from then on. The thread starts in the body, when every member it uses has been built.
    Progress(const std::string& path, int64_t bytes) : path_(path), bytes_(bytes), start_(readBytes()) {
        thread_ = std::thread([this] { run(); });
    }
    // Stops and joins the thread, so the object's lifetime is exactly the time in which a progress
    // line can appear.
    ~Progress() {
        {
            // The flag is set under the mutex; otherwise the thread could test it, find it false
            // and go to sleep just after the notification, delaying the end by a full interval.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        // After the join no other thread touches shown_, so it is read without the lock. The
        // escape sequence erases the line, and is sent only if one was drawn.
        if (shown_) std::cerr << "\r\033[K" << std::flush;
    }

private:
    // The file consists of "name: number" pairs. rchar counts the bytes the whole process got from
    // read calls, including those served from the cache. Returns -1 where the file or the entry is
    // not available.
    static int64_t readBytes() {
        std::ifstream in("/proc/self/io");
        std::string key;
        int64_t value = 0;
        while (in >> key >> value)
            if (key == "rchar:") return value;
        return -1;
    }

    void run() {
        const auto t = std::chrono::steady_clock::now();
        // The lock is held while a line is drawn and released during the waits, so the destructor
        // can set done_ only between two refreshes.
        std::unique_lock<std::mutex> lock(mutex_);
        // Quick reads show nothing.
        if (wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return done_; })) return;
        do {
            const int64_t now = readBytes();
            std::ostringstream line;
            line << "\rjtinfo: reading " << path_ << ": ";
            // The percentage needs a baseline, a current value and a file size; if one is unknown,
            // the line shows just the elapsed time.
            if (start_ >= 0 && now >= 0 && bytes_ > 0) {
                // With 2 MB read at the start, 52 MB now and a file of 100 MB this gives 0.5,
                // shown as 50%. The process also reads other files, such as plugins, and may read
                // parts twice, so the ratio can pass 1; it is held at 99% until the read has
                // ended.
                const double part = std::min(0.99, double(now - start_) / double(bytes_));
                line << static_cast<int>(100 * part) << "% of " << std::fixed << std::setprecision(1)
                     << double(bytes_) / 1e6 << " MB, ";
            }
            line << std::fixed << std::setprecision(1) << secondsSince(t) << " s";
            // The carriage return overwrites the previous line in place and the escape sequence
            // clears what remains of a longer one. No newline is written, so the terminal does not
            // scroll.
            std::cerr << line.str() << "\033[K" << std::flush;
            shown_ = true;
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; }));
    }

    std::string path_;
    int64_t bytes_;
    int64_t start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_ and tested as the predicate of both waits, so a spurious wake-up does not
    // end the display.
    bool done_ = false;
    bool shown_ = false;
    std::thread thread_;
};

// Files with at least this many shapes get the progress line.
constexpr size_t kProgressShapes = 50;

// Counts shape elements as stored in the file; a shape used by several instances counts once.
size_t shapeCount(const JtFile& file) {
    size_t n = 0;
    for (const auto& e : file.elements())
        if (elementCast<NodeShapeTriStripSet>(e.second)) ++n;
    return n;
}

struct OsgRead {
    osg::ref_ptr<osg::Node> node;
    double seconds = 0;
};

// shapes only decides whether a progress line is worthwhile; 0 suppresses it and does not affect
// the read. On success out.node is not null, which the printing and export functions rely on.
int readOsg(const std::string& path, size_t shapes, OsgRead& out) {
    // Checked again because a run with only --osg, --export or --snapshot gets here without
    // openJt.
    const std::string why = whyNotReadable(path);
    if (!why.empty()) return fail(path + ": " + why);
    // Must precede the lookup of the reader below, since that lookup searches the library path
    // list and loads the plugin.
    addBuildTreePluginPath();
    const std::string ext = osgDB::getLowerCaseFileExtension(path);
    // Asking for the plugin first separates "no plugin" from "the plugin could not read the file",
    // which would both end as a null node.
    if (!osgDB::Registry::instance()->getReaderWriterForExtension(ext))
        return fail(path + ": no osgDB plugin reads ." + ext + " files (is osgdb_jt on OSG_LIBRARY_PATH?)");
    const auto t = std::chrono::steady_clock::now();
    {
        // The inner block ends the progress display, and erases its line, before any message or
        // result is printed.
        std::unique_ptr<Progress> progress;
        // The line relies on terminal control sequences, so it is not used when standard error
        // goes to a file or a pipe.
        if (shapes >= kProgressShapes && ::isatty(STDERR_FILENO))
            progress = std::make_unique<Progress>(path, fileBytes(path));
        out.node = osgDB::readRefNodeFile(path);
    }
    out.seconds = secondsSince(t);
    if (!out.node) return fail(path + ": osgDB read no scene from it (the messages above say why)");
    return 0;
}

// The node must not be null. The summary line uses counts gathered while printing, so it has to
// come after the tree.
int printOsgTree(const std::string& path, const OsgRead& read) {
    std::cout << "OpenSceneGraph tree of " << path << ":\n";
    OsgPrinter printer(std::cout);
    printer.print(*read.node, 0);
    const OsgCounts& c = printer.counts();
    std::cout << "Summary: " << c.groups << " groups, " << c.transforms << " transforms, " << c.geodes
              << " geodes, " << c.triangles << " triangles" << std::endl;
    return 0;
}

// ---------------------------------------------------------------------------
// The summary.

// Geometries and triangles of a tree: each geometry once, and as drawn (a
// geometry under a shared group counts once per path to it).
struct Drawn : osg::NodeVisitor {
    // All children are visited, including inactive switch children and every level of an LOD, so
    // the totals do not depend on a viewpoint.
    Drawn() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geode& geode) override {
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
            const osg::Geometry* g = geode.getDrawable(i)->asGeometry();
            if (!g) continue;
            const uint64_t t = triangleCount(*g);
            // The visitor arrives once per path, the set admits each geometry once. A geometry of
            // 12 triangles below two transforms gives drawnTriangles 24 and triangles 12.
            drawnTriangles += t;
            if (unique.insert(g).second) triangles += t;
        }
    }
    std::set<const osg::Geometry*> unique;
    uint64_t triangles = 0, drawnTriangles = 0;
};

// read may be empty when jt.root is null: the function then returns before it uses the node. In
// that case the version and segment lines are still printed, but the result is 1.
int printSummary(const std::string& path, const JtOpen& jt, const OsgRead& read) {
    const JtFile& file = *jt.file;
    size_t nodes = 0, attributes = 0, shapes = 0, instances = 0, parts = 0;
    for (const auto& e : file.elements()) {
        // An element is a node or an attribute, hence the else. The tests after it stand alone
        // because shapes, instances and parts have already been counted as nodes.
        if (elementCast<NodeBase>(e.second)) ++nodes;
        else if (elementCast<AttributeBase>(e.second)) ++attributes;
        if (elementCast<NodeShapeTriStripSet>(e.second)) ++shapes;
        if (elementCast<NodeInstance>(e.second)) ++instances;
        if (elementCast<NodePart>(e.second)) ++parts;
    }
    const int64_t bytes = fileBytes(path);
    std::cout << "File:         " << path << " (" << bytes << " bytes)\n"
              << "Version:      " << file.majorVersion() << "." << file.minorVersion() << "\n"
              << "Segments:     " << file.toc().size() << "\n";
    if (!jt.root) {
        // Flushes so that the lines already written appear before the error message, which goes to
        // another stream.
        std::cout << std::flush;
        return fail(path + ": the logical scene graph could not be read");
    }
    std::cout << "Nodes:        " << nodes << " (" << parts << " parts, " << instances << " instances), "
              << attributes << " attributes, " << file.propertyAtoms().size() << " property atoms\n";
    Drawn drawn;
    read.node->accept(drawn);
    std::cout << "Shapes:       " << shapes << " tri-strip set shapes, " << drawn.unique.size()
              << " geometries converted\n"
              << "Triangles:    " << drawn.triangles;
    // The second number is shown only when sharing makes a difference; without shared geometry the
    // two totals are equal.
    if (drawn.drawnTriangles != drawn.triangles) std::cout << " (" << drawn.drawnTriangles << " drawn with instances)";
    std::cout << "\n";
    // This visitor applies the transforms on the way down, so the box is in world coordinates.
    osg::ComputeBoundsVisitor bounds;
    read.node->accept(bounds);
    const osg::BoundingBox& box = bounds.getBoundingBox();
    std::cout << "Bounding box: ";
    if (box.valid())
        std::cout << "(" << box.xMin() << ", " << box.yMin() << ", " << box.zMin() << ") - (" << box.xMax() << ", "
                  << box.yMax() << ", " << box.zMax() << ")\n";
    else
        std::cout << "none (no geometry)\n";
    // The rate uses millions of bytes: 50,000,000 bytes in 2 s is 25.0 MB/s. A measured time of
    // zero prints 0.0 instead of dividing by it.
    std::cout << std::fixed << std::setprecision(3) << "Read time:    " << read.seconds
              << " s through osgDB (" << std::setprecision(1)
              << (read.seconds > 0 ? double(bytes) / 1e6 / read.seconds : 0.0) << " MB/s); scene graph alone "
              << std::setprecision(3) << jt.seconds << " s" << std::defaultfloat << std::endl;
    return 0;
}

// ---------------------------------------------------------------------------
// Export.

// Binary PLY (osgDB has no PLY writer): every geometry's triangles in world
// coordinates, with normals when the geometry has one per vertex.
class PlyCollector : public osg::NodeVisitor {
public:
    PlyCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    // Combines the transform with the matrix collected so far, visits the children, and puts the
    // old matrix back so that siblings are not moved. Letting the transform do the combining also
    // respects one with an absolute reference frame, which replaces the matrix.
    void apply(osg::Transform& transform) override {
        osg::Matrix m = matrix_;
        transform.computeLocalToWorldMatrix(m, this);
        const osg::Matrix saved = matrix_;
        matrix_ = m;
        traverse(transform);
        matrix_ = saved;
    }
    void apply(osg::Geode& geode) override {
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
            if (const osg::Geometry* g = geode.getDrawable(i)->asGeometry()) add(*g);
    }
    // Writes a text header and then packed records: 24 bytes per vertex and 13 per face. The
    // counts in the header come from the same vectors as the loops below and must keep matching
    // them, or a reader loses its place. Numbers are copied from memory as they are, so the
    // declared format presumes a little-endian machine.
    bool write(const std::string& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "ply\nformat binary_little_endian 1.0\ncomment written by jtinfo\nelement vertex "
            << positions_.size() << "\nproperty float x\nproperty float y\nproperty float z\n"
            << "property float nx\nproperty float ny\nproperty float nz\nelement face " << indices_.size() / 3
            << "\nproperty list uchar int vertex_indices\nend_header\n";
        // positions_ and normals_ run in parallel: add appends to both for every vertex, so one
        // index serves both.
        for (size_t i = 0; i < positions_.size(); ++i) {
            out.write(reinterpret_cast<const char*>(positions_[i].ptr()), 12);
            out.write(reinterpret_cast<const char*>(normals_[i].ptr()), 12);
        }
        for (size_t t = 0; t + 2 < indices_.size(); t += 3) {
            // In the PLY list format a count byte precedes the indices, as declared by "list uchar
            // int".
            const uint8_t three = 3;
            out.write(reinterpret_cast<const char*>(&three), 1);
            out.write(reinterpret_cast<const char*>(&indices_[t]), 12);
        }
        out.flush();
        // A stream that failed to open ignores the writes and stays failed, so this one test after
        // the flush covers both opening and writing.
        return static_cast<bool>(out);
    }
    uint64_t triangles() const { return indices_.size() / 3; }

private:
    // Appends one geometry to the shared lists, using the matrix in force at this geode. A shared
    // geometry is added again for each path, once at each place. Vertex arrays other than
    // Vec3Array are skipped.
    void add(const osg::Geometry& g) {
        const auto* v = dynamic_cast<const osg::Vec3Array*>(g.getVertexArray());
        if (!v) return;
        const auto* n = dynamic_cast<const osg::Vec3Array*>(g.getNormalArray());
        // A single overall normal or an array of another length cannot be matched to vertices.
        // Such geometry gets zero normals, because the header promises a normal for every vertex.
        const bool perVertex = n && n->size() == v->size();
        // Taken before the vertices are appended: it turns the geometry's own indices into indices
        // of the joint list, so with 100 vertices already collected, local index 2 becomes 102.
        const int32_t base = static_cast<int32_t>(positions_.size());
        for (size_t i = 0; i < v->size(); ++i) {
            // OpenSceneGraph treats points as row vectors, so the matrix stands on the right.
            positions_.push_back((*v)[i] * matrix_);
            osg::Vec3f normal = perVertex ? osg::Matrix::transform3x3(matrix_, (*n)[i]) : osg::Vec3f(0, 0, 0);
            // Normals go through the inverse transpose; for the rotations and
            // uniform scales of assemblies, renormalising the rotated normal is that.
            if (perVertex) normal.normalize();
            normals_.push_back(normal);
        }
        // Indices are read through index(), which works for indexed sets and for plain vertex
        // ranges alike. Stopping at k + 2 drops an incomplete triangle at the end, so indices_
        // stays a multiple of 3.
        for (unsigned p = 0; p < g.getNumPrimitiveSets(); ++p) {
            const osg::PrimitiveSet* ps = g.getPrimitiveSet(p);
            if (ps->getMode() != GL_TRIANGLES) continue;
            for (unsigned k = 0; k + 2 < ps->getNumIndices(); k += 3)
                for (unsigned c = 0; c < 3; ++c) indices_.push_back(base + static_cast<int32_t>(ps->index(k + c)));
        }
    }

    // Starts as the identity, so geometry without a transform above it keeps its coordinates.
    osg::Matrix matrix_;
    std::vector<osg::Vec3f> positions_, normals_;
    std::vector<int32_t> indices_;
};

// The format follows from the extension of out alone. PLY is handled before osgDB is asked, so it
// needs no plugin.
int exportTree(const std::string& path, const OsgRead& read, const std::string& out) {
    const std::string ext = osgDB::getLowerCaseFileExtension(out);
    if (ext == "ply") {
        PlyCollector ply;
        read.node->accept(ply);
        if (!ply.write(out)) return fail(out + ": cannot write: " + std::strerror(errno));
        std::cout << "Wrote " << out << " (" << ply.triangles() << " triangles, binary PLY)" << std::endl;
        return 0;
    }
    osgDB::ReaderWriter* writer = osgDB::Registry::instance()->getReaderWriterForExtension(ext);
    // The empty extension is tested too, since a name without one says nothing about the format
    // wanted.
    if (ext.empty() || !writer) return fail(out + ": no osgDB plugin writes ." + ext + " files");
    // The writer is called directly because its result carries a status and a message, which the
    // failure text below makes use of.
    const osgDB::ReaderWriter::WriteResult r = writer->writeNode(*read.node, out);
    if (!r.success()) {
        // The writer's own message is preferred; without one, a tree the writer declined is told
        // apart from a write that went wrong.
        const std::string why = r.message().empty() ? (r.status() == osgDB::ReaderWriter::WriteResult::FILE_NOT_HANDLED
                                                            ? std::string("the ." + ext + " writer does not handle this tree")
                                                            : std::string("the write failed"))
                                                     : r.message();
        return fail(out + ": cannot write " + path + " as ." + ext + ": " + why);
    }
    std::cout << "Wrote " << out << std::endl;
    return 0;
}

// ---------------------------------------------------------------------------
// Snapshot: an offscreen (pbuffer) rendering, shaded with the file's
// materials under a head light, the model fitted to the view.

struct Capture : osg::Camera::DrawCallback {
    // The image must be allocated beforehand: its width and height determine how much is read
    // back.
    explicit Capture(osg::Image* image) : image_(image) {}
    void operator()(osg::RenderInfo&) const override {
        // glReadPixels needs a current context, and during the final draw callback the camera's
        // context is current with the frame complete.
        image_->readPixels(0, 0, image_->s(), image_->t(), GL_RGBA, GL_UNSIGNED_BYTE);
        done = true;
    }
    osg::ref_ptr<osg::Image> image_;
    // Mutable because the callback operator is const. It lets snapshot tell a drawn frame from an
    // image that was merely allocated.
    mutable bool done = false;
};

int snapshot(const std::string& path, const OsgRead& read, const std::string& out, int width, int height) {
    // The sphere around the geometry's box: tighter than the node's own
    // bound, which is built from the children's spheres.
    osg::ComputeBoundsVisitor boxes;
    read.node->accept(boxes);
    const osg::BoundingBox& box = boxes.getBoundingBox();
    // A radius of zero, as for a single point, would put the camera at the centre of the model
    // with no depth range.
    if (!box.valid() || box.radius() <= 0) return fail(path + ": nothing to render (no geometry)");
    const osg::BoundingSphere bound(box.center(), box.radius());

    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    // Takes the display and screen from DISPLAY, so the context is created on the server the user,
    // or xvfb-run, has chosen.
    traits->readDISPLAY();
    traits->setUndefinedScreenDetailsToDefaultScreen();
    traits->x = 0;
    traits->y = 0;
    traits->width = width;
    traits->height = height;
    traits->red = traits->green = traits->blue = 8;
    traits->depth = 24;
    traits->windowDecoration = false;
    // With a single buffer the picture is in the front buffer, which is why the camera below draws
    // to and reads from GL_FRONT. These settings have to change together.
    traits->doubleBuffer = false;
    traits->pbuffer = true;
    osg::ref_ptr<osg::GraphicsContext> gc = osg::GraphicsContext::createGraphicsContext(traits.get());
    if (!gc || !gc->valid())
        return fail(out + ": cannot create an offscreen OpenGL context" +
                    std::string(std::getenv("DISPLAY") ? "" : " (no DISPLAY; install xvfb-run or run under Xvfb)"));

    // An extra group above the tree carries the default state, so the state sets of the converted
    // scene are not modified.
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(read.node.get());
    // Geometry without a material of its own is drawn light grey.
    osg::ref_ptr<osg::Material> fallback = new osg::Material;
    fallback->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0.75f, 0.75f, 0.75f, 1.0f));
    fallback->setAmbient(osg::Material::FRONT_AND_BACK, osg::Vec4(0.25f, 0.25f, 0.25f, 1.0f));
    osg::StateSet* ss = root->getOrCreateStateSet();
    // Set without OVERRIDE or PROTECTED, so a material further down in the tree takes precedence
    // over this one.
    ss->setAttributeAndModes(fallback.get(), osg::StateAttribute::ON);
    ss->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    ss->setMode(GL_DEPTH_TEST, osg::StateAttribute::ON);
    // Scaling transforms change the length of the normals and with it the brightness; this makes
    // OpenGL bring them back to unit length.
    ss->setMode(GL_NORMALIZE, osg::StateAttribute::ON);

    osgViewer::Viewer viewer;
    // With a single thread, culling and drawing take place inside frame(), so the image is filled
    // when that call returns.
    viewer.setThreadingModel(osgViewer::Viewer::SingleThreaded);
    viewer.setSceneData(root.get());
    viewer.setLightingMode(osg::View::HEADLIGHT);
    osg::Camera* camera = viewer.getCamera();
    // The camera gets the pbuffer before realize(); a viewer without a context would open a window
    // of its own.
    camera->setGraphicsContext(gc.get());
    camera->setViewport(new osg::Viewport(0, 0, width, height));
    camera->setDrawBuffer(GL_FRONT);
    camera->setReadBuffer(GL_FRONT);
    camera->setClearColor(osg::Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    camera->setClearMask(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Looking down at the model from the front right, z up, the bounding
    // sphere filling the narrower side of the view.
    const double fovy = 30.0;
    const double aspect = double(width) / double(height);
    // fovy is the vertical angle. For 800x600 the half angle is 15 degrees. For a portrait view of
    // 400x800 the aspect of 0.5 reduces it to 7.5 degrees, so that the sphere fits the width.
    const double halfAngle = osg::DegreesToRadians(fovy / 2.0) * std::min(1.0, aspect);
    // At radius / sin(half angle) the sphere just touches the edges of the view cone, and 5% is
    // added as a margin. At 15 degrees the camera stands about 4.06 radii from the centre, at 7.5
    // degrees about 8.04.
    const double distance = bound.radius() / std::sin(halfAngle) * 1.05;
    // Points from the centre to the eye: to the right, to the front (negative y) and somewhat
    // above. It is normalised so that distance alone sets how far away the camera is.
    osg::Vec3d direction(1.0, -1.4, 0.9);
    direction.normalize();
    const osg::Vec3d center = bound.center();
    camera->setViewMatrixAsLookAt(center + direction * distance, center, osg::Vec3d(0, 0, 1));
    // The sphere reaches from distance - radius to distance + radius. At 4.06 radii that is 3.06
    // to 5.06, well within the planes at about 0.04 and 16.2 radii.
    camera->setProjectionMatrixAsPerspective(fovy, aspect, distance * 0.01, distance * 4.0);
    camera->setComputeNearFarMode(osg::CullSettings::COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES);

    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(width, height, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    // Holds the image by reference and must be installed before frame(), the one frame that is
    // rendered.
    osg::ref_ptr<Capture> capture = new Capture(image.get());
    camera->setFinalDrawCallback(capture.get());

    viewer.realize();
    if (!viewer.isRealized()) return fail(out + ": cannot start offscreen rendering");
    viewer.frame();
    if (!capture->done) return fail(out + ": the offscreen frame was not drawn");
    // osgDB chooses the image writer by the extension of out, so formats other than PNG work where
    // a plugin exists.
    if (!osgDB::writeImageFile(*image, out)) return fail(out + ": cannot write the image (is osgdb_png installed?)");
    std::cout << "Wrote " << out << " (" << width << "x" << height << ")" << std::endl;
    return 0;
}

// Without a display, runs this same command again under xvfb-run (once).
void reexecUnderXvfb(int argc, char** argv) {
    // Does nothing when a display is there. The second variable is set just before the restart and
    // inherited by the new process, so a run that still has no display does not start itself
    // again.
    if (std::getenv("DISPLAY") || std::getenv("JTINFO_UNDER_XVFB")) return;
    const std::string self = selfPath();
    if (self.empty()) return;
    ::setenv("JTINFO_UNDER_XVFB", "1", 1);
    std::vector<char*> args;
    // execvp wants writable char pointers, hence strings instead of literals; they must live until
    // the call. "-a" makes xvfb-run pick a free server number, and "-s" passes the next argument
    // on to the X server.
    std::string xvfb = "xvfb-run", autoNumber = "-a", server = "-s", screen = "-screen 0 1920x1080x24";
    args.push_back(&xvfb[0]);
    args.push_back(&autoNumber[0]);
    args.push_back(&server[0]);
    args.push_back(&screen[0]);
    std::string selfArg = self;
    args.push_back(&selfArg[0]);
    // argv[0] is left out because the full path of this program takes its place; the remaining
    // arguments are passed on unchanged.
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    // execvp finds the end of the list by this null pointer. On success the call does not return.
    args.push_back(nullptr);
    ::execvp("xvfb-run", args.data());
    // Not installed: go on and report the missing context.
}

// ---------------------------------------------------------------------------

void printHelp(std::ostream& out) {
    out << "usage: jtinfo [OPTIONS] FILE\n"
           "\n"
           "Shows what a JT file (versions 8, 9 and 10) holds and what OpenSceneGraph\n"
           "makes of it. Without options: a summary (version, segments, nodes, shapes,\n"
           "triangles, bounding box, time to read).\n"
           "\n"
           "  --toc              the header and the table of contents\n"
           "  --lsg              the logical scene graph, element by element, with\n"
           "                     attributes and properties\n"
           "  --osg              the OpenSceneGraph tree that osgDB makes of the file\n"
           "  --export OUT       write the converted tree with the osgDB writer of OUT's\n"
           "                     extension (.osgb, .osgt, .obj, .stl, ...; .ply is\n"
           "                     written by jtinfo itself, binary, in world coordinates)\n"
           "  --snapshot OUT.png render the model offscreen, shaded and fitted to the\n"
           "                     view (without a display it runs itself under xvfb-run)\n"
           "  --size WxH         the snapshot's size in pixels (default 800x600)\n"
           "  -h, --help         this text\n"
           "\n"
           "Options combine: e.g. --toc --lsg, or --export a.osgb --snapshot a.png.\n"
           "The plugin osgdb_jt is found on OSG_LIBRARY_PATH or, for an uninstalled\n"
           "build, next to this program (<build>/lib). Exit status: 0 on success, 1\n"
           "when the file cannot be read or an output cannot be written, 2 on bad usage.\n";
}

// Separate from fail because bad usage has its own exit status, 2.
int usage(const std::string& why) {
    std::cerr << "jtinfo: " << why << "\n";
    std::cerr << "usage: jtinfo [--toc] [--lsg] [--osg] [--export OUT] [--snapshot OUT.png [--size WxH]] FILE\n"
                 "       jtinfo --help" << std::endl;
    return 2;
}

// "1024x768" is read as number, letter, number. "1024" and "800x600px" are refused, the latter by
// the check for trailing text. w and h may have been changed even when the result is false, so the
// caller must not use them then.
bool parseSize(const std::string& text, int& w, int& h) {
    char x = 0;
    std::istringstream in(text);
    if (!(in >> w >> x >> h) || (x != 'x' && x != 'X')) return false;
    std::string rest;
    if (in >> rest) return false;
    return w >= 16 && h >= 16 && w <= 8192 && h <= 8192;
}

} // namespace

int main(int argc, char** argv) {
    bool toc = false, lsg = false, osgTree = false, sizeGiven = false;
    std::string path, exportPath, snapshotPath;
    int width = 800, height = 600;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and advances i, so the loop does not see
        // it again. Returns false at the end of the command line. The value is taken as it stands,
        // even if it begins with a dash.
        auto value = [&](std::string& to) {
            if (i + 1 >= argc) return false;
            to = argv[++i];
            return true;
        };
        if (a == "-h" || a == "--help") {
            printHelp(std::cout);
            return 0;
        } else if (a == "--toc") {
            toc = true;
        } else if (a == "--lsg") {
            lsg = true;
        } else if (a == "--osg") {
            osgTree = true;
        } else if (a == "--export") {
            if (!value(exportPath)) return usage("--export needs an output file");
        } else if (a == "--snapshot") {
            if (!value(snapshotPath)) return usage("--snapshot needs an output file");
        } else if (a == "--size") {
            std::string s;
            if (!value(s) || !parseSize(s, width, height))
                return usage("--size needs WIDTHxHEIGHT, each 16 to 8192 (e.g. 1024x768)");
            sizeGiven = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (path.empty()) {
            path = a;
        } else {
            return usage("more than one FILE given");
        }
    }
    if (path.empty()) return usage("no FILE given");
    if (sizeGiven && snapshotPath.empty()) return usage("--size goes with --snapshot");
    // Done before anything is read or printed, because a successful restart begins the whole
    // command anew; later, output would appear twice.
    if (!snapshotPath.empty()) reexecUnderXvfb(argc, argv);

    // The summary is what remains when no other output is requested; it is the one mode that needs
    // both the library's view and the osgDB tree.
    const bool summary = !toc && !lsg && !osgTree && exportPath.empty() && snapshotPath.empty();
    const bool needJt = summary || toc || lsg;
    const bool needOsg = summary || osgTree || !exportPath.empty() || !snapshotPath.empty();

    JtOpen jt;
    if (needJt) {
        if (const int rc = openJt(path, jt)) return rc;
    }
    // The result is ignored since printToc returns 0 in every case.
    if (toc) printToc(path, *jt.file);
    if (lsg)
        if (const int rc = printLsg(path, jt)) return rc;
    // With just --toc or --lsg the conversion by osgDB, and the need for its plugin, is avoided.
    if (!needOsg) return 0;

    OsgRead read;
    // Without a scene graph the conversion is skipped: printSummary prints the header lines,
    // reports the problem and returns 1 without using the empty read.
    if (summary && !jt.root) return printSummary(path, jt, read);
    // Stays 0 when the shapes cannot be counted or nobody would see the progress line; readOsg
    // then shows none.
    size_t shapes = 0;
    if (jt.file) {
        shapes = shapeCount(*jt.file);
    } else if (::isatty(STDERR_FILENO) && osgDB::getLowerCaseFileExtension(path) == "jt") {
        // Whether the read earns a progress line: the scene graph tells.
        JtFile file(path);
        // If this preliminary read fails, nothing is reported here; readOsg reads the file itself
        // and prints the reason.
        if (file.openInit()) shapes = shapeCount(file);
    }
    if (const int rc = readOsg(path, shapes, read)) return rc;
    // The first failure stops the chain and becomes the exit status: when an export fails, the
    // snapshot is not attempted.
    int rc = 0;
    if (summary) rc = printSummary(path, jt, read);
    if (osgTree && rc == 0) rc = printOsgTree(path, read);
    if (!exportPath.empty() && rc == 0) rc = exportTree(path, read, exportPath);
    if (!snapshotPath.empty() && rc == 0) rc = snapshot(path, read, snapshotPath, width, height);
    return rc;
}
