// The summary of a file: version, segments, nodes, shapes, triangles,
// bounding box and the time the read took.
#include <iomanip>
#include <iostream>
#include <set>
#include <string>

#include <osg/ComputeBoundsVisitor>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>

#include "Jtinfo.h"

using namespace jt_toolkit;

namespace jtinfo {
namespace {


// Geometries and triangles of a tree: each geometry once, and as drawn (a
// geometry under a shared group counts once per path to it). With the
// active children only, a level-of-detail node gives its highest level (the
// one shown from near) and a switch its children that are on.
struct Drawn : osg::NodeVisitor {
    // The mode decides whether inactive children are visited, and with that which geometries are
    // counted.
    explicit Drawn(TraversalMode mode) : osg::NodeVisitor(mode) {}
    // Called once for each path to the geode. A geometry of 100 triangles reached by three paths
    // adds 300 to drawnTriangles but 100 to triangles, because the set accepts it once.
    void apply(osg::Geode& geode) override {
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
            const osg::Geometry* g = geode.getDrawable(i)->asGeometry();
            if (!g) continue;
            const uint64_t t = triangleCount(*g);
            drawnTriangles += t;
            if (unique.insert(g).second) triangles += t;
        }
    }
    std::set<const osg::Geometry*> unique;
    uint64_t triangles = 0, drawnTriangles = 0;
};

} // namespace

// Prints as it goes and adds to totals only at the end, so a file that fails leaves them
// untouched. Once jt.root is set, read.node must be too, as it is used without a check.
int printSummary(const std::string& path, const JtOpen& jt, const Assembly& assembly, const OsgRead& read,
                 Totals& totals) {
    const JtFile& file = *jt.file;
    const int64_t bytes = fileBytes(path);
    std::cout << "File:         " << path << " (" << bytes << " bytes)\n";
    // Counts over every file read: the top file and its part files.
    struct Counts {
        size_t nodes = 0, attributes = 0, shapes = 0, instances = 0, parts = 0, atoms = 0, segments = 0;
        void add(const JtFile& f) {
            for (const auto& e : f.elements()) {
                // A node and an attribute exclude each other here, but the tests below stand
                // apart: an instance counts both as a node and as an instance.
                if (elementCast<NodeBase>(e.second)) ++nodes;
                else if (elementCast<AttributeBase>(e.second)) ++attributes;
                if (elementCast<NodeShapeTriStripSet>(e.second)) ++shapes;
                if (elementCast<NodeInstance>(e.second)) ++instances;
                if (elementCast<NodePart>(e.second)) ++parts;
            }
            atoms += f.propertyAtoms().size();
            segments += f.toc().size();
        }
    } counts;
    // Comes before the check of jt.root, so the segment count can be shown even when the scene
    // graph could not be read.
    counts.add(file);
    int64_t allBytes = bytes;
    // Also entered when parts are named but none was found; the line then begins with 0 part files
    // and 1 file in all.
    if (!assembly.parts.empty() || assembly.notFound > 0) {
        const int64_t partBytes = assembly.bytes();
        int unreadable = 0;
        // A part without a scene graph is reported as unreadable and adds nothing to the counts,
        // not even its segments.
        for (const PartFile& p : assembly.parts) {
            if (p.jt.root) counts.add(*p.jt.file);
            else ++unreadable;
        }
        allBytes += partBytes;
        std::cout << "Part files:   " << assembly.parts.size() << " (" << partBytes << " bytes; "
                  << assembly.parts.size() + 1 << " files, " << allBytes << " bytes in all)";
        if (unreadable) std::cout << ", " << unreadable << " not readable";
        if (assembly.notFound) std::cout << ", " << assembly.notFound << " named but not found";
        std::cout << "\n";
    }
    const char* const inAll = assembly.parts.empty() ? "" : " in all files";
    std::cout << "Version:      " << file.majorVersion() << "." << file.minorVersion() << "\n"
              << "Segments:     " << counts.segments << inAll << "\n";
    // Flushing first puts the lines printed so far ahead of the message, which goes to standard
    // error.
    if (!jt.root) {
        std::cout << std::flush;
        return fail(path + ": the logical scene graph could not be read");
    }
    std::cout << "Nodes:        " << counts.nodes << " (" << counts.parts << " parts, " << counts.instances
              << " instances), " << counts.attributes << " attributes, " << counts.atoms << " property atoms"
              << inAll << "\n";
    // Two walks over the same tree: for a level-of-detail node with levels of 1000 and 100
    // triangles, the first finds 1100 and the second 1000.
    Drawn all(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN);
    read.node->accept(all);
    Drawn drawn(osg::NodeVisitor::TRAVERSE_ACTIVE_CHILDREN);
    read.node->accept(drawn);
    std::cout << "Shapes:       " << counts.shapes << " tri-strip set shapes" << inAll << ", "
              << all.unique.size() << " geometries converted\n"
              << "Triangles:    " << drawn.triangles;
    std::string notes;
    // Each note appears only if its number differs from the main one. With that node drawn three
    // times the line reads 1000 (3000 drawn with instances; 1100 in all levels of detail and
    // switch children).
    if (drawn.drawnTriangles != drawn.triangles) notes = std::to_string(drawn.drawnTriangles) + " drawn with instances";
    if (all.triangles != drawn.triangles)
        notes += (notes.empty() ? "" : "; ") + std::to_string(all.triangles) + " in all levels of detail and switch children";
    if (!notes.empty()) std::cout << " (" << notes << ")";
    std::cout << "\n";
    // The visitor applies the transforms on its way down, so the box is in the coordinates of the
    // whole tree.
    osg::ComputeBoundsVisitor bounds;
    read.node->accept(bounds);
    const osg::BoundingBox& box = bounds.getBoundingBox();
    std::cout << "Bounding box: ";
    if (box.valid())
        std::cout << "(" << box.xMin() << ", " << box.yMin() << ", " << box.zMin() << ") - (" << box.xMax() << ", "
                  << box.yMax() << ", " << box.zMax() << ")\n";
    else
        std::cout << "none (no geometry)\n";
    // Time the library took to open the top file and its parts, measured apart from the osgDB
    // read.
    double sceneGraphs = jt.seconds;
    for (const PartFile& p : assembly.parts) sceneGraphs += p.jt.seconds;
    // The rate uses the bytes of all files, in millions: 50,000,000 bytes in 2 s give 25.0 MB/s. A
    // time of zero gives 0.0 instead of a division by zero.
    std::cout << std::fixed << std::setprecision(3) << "Read time:    " << read.seconds
              << " s through osgDB (" << std::setprecision(1)
              << (read.seconds > 0 ? double(allBytes) / 1e6 / read.seconds : 0.0) << " MB/s); scene graph"
              << (assembly.parts.empty() ? "" : "s") << " alone " << std::setprecision(3) << sceneGraphs << " s"
              << std::defaultfloat << std::endl;
    ++totals.files;
    totals.partFiles += static_cast<int>(assembly.parts.size());
    totals.bytes += allBytes;
    totals.shapes += counts.shapes;
    // Adds the triangles of distinct active geometries, not the number drawn with instances.
    totals.triangles += drawn.triangles;
    totals.seconds += read.seconds;
    return 0;
}

// Part files are mentioned only if there were some, and the seconds are the osgDB read times
// alone.
void printTotals(const Totals& t) {
    std::cout << "Total:        " << t.files << " files";
    if (t.partFiles) std::cout << " and " << t.partFiles << " part files";
    std::cout << ", " << t.bytes << " bytes, " << t.shapes << " tri-strip set shapes, " << t.triangles
              << " triangles, " << std::fixed << std::setprecision(3) << t.seconds << " s through osgDB"
              << std::defaultfloat << std::endl;
}

} // namespace jtinfo
