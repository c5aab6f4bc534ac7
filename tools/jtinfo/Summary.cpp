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
// geometry under a shared group counts once per path to it).
struct Drawn : osg::NodeVisitor {
    Drawn() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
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

int printSummary(const std::string& path, const JtOpen& jt, const OsgRead& read) {
    const JtFile& file = *jt.file;
    size_t nodes = 0, attributes = 0, shapes = 0, instances = 0, parts = 0;
    for (const auto& e : file.elements()) {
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
    if (drawn.drawnTriangles != drawn.triangles) std::cout << " (" << drawn.drawnTriangles << " drawn with instances)";
    std::cout << "\n";
    osg::ComputeBoundsVisitor bounds;
    read.node->accept(bounds);
    const osg::BoundingBox& box = bounds.getBoundingBox();
    std::cout << "Bounding box: ";
    if (box.valid())
        std::cout << "(" << box.xMin() << ", " << box.yMin() << ", " << box.zMin() << ") - (" << box.xMax() << ", "
                  << box.yMax() << ", " << box.zMax() << ")\n";
    else
        std::cout << "none (no geometry)\n";
    std::cout << std::fixed << std::setprecision(3) << "Read time:    " << read.seconds
              << " s through osgDB (" << std::setprecision(1)
              << (read.seconds > 0 ? double(bytes) / 1e6 / read.seconds : 0.0) << " MB/s); scene graph alone "
              << std::setprecision(3) << jt.seconds << " s" << std::defaultfloat << std::endl;
    return 0;
}

} // namespace jtinfo
