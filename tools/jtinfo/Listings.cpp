// The table of contents, the logical scene graph and the OpenSceneGraph tree
// as text.
#include <fstream>
#include <iomanip>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/StateSet>

#include "Jtinfo.h"
#include "jt_toolkit/elements/NodeVisitor.h"

using namespace jt_toolkit;

namespace jtinfo {
namespace {


// Writes three views of a JT file to standard output: its segments, its logical scene graph and
// the converted OpenSceneGraph tree. Both tree printers remember the address of each node they
// have shown, so a shared node is expanded at the first meeting and merely named after that. The
// library's traversal drives the logical graph's printer through apply, while the OpenSceneGraph
// printer recurses over the children itself. The value and triangle helpers near the end stand
// outside the unnamed namespace because other commands use them too.
template <class T>
std::string list(const T* values, size_t n) {
    std::ostringstream out;
    out << "(";
    for (size_t i = 0; i < n; ++i) out << (i ? ", " : "") << values[i];
    out << ")";
    return out.str();
}

// Serves containers that offer data() and size(), so an empty one prints as "()".
template <class V>
std::string list(const V& values) {
    return list(values.data(), values.size());
}

// ---------------------------------------------------------------------------
// The logical scene graph as read by the library.

std::string attributeText(const AttributeBase& a) {
    std::ostringstream out;
    out << a.typeRecord()->name << " #" << a.objectId;
    // Only these two kinds show their values; an attribute of another type ends after its type
    // name and object ID.
    if (auto* m = dynamic_cast<const AttributeMaterial*>(&a)) {
        out << " ambient " << list(m->ambient, 4) << " diffuse " << list(m->diffuse, 4) << " specular "
            << list(m->specular, 4) << " emission " << list(m->emission, 4) << " shininess "
            << m->shininess;
    } else if (auto* t = dynamic_cast<const AttributeGeometricTransform*>(&a)) {
        out << " matrix " << list(t->matrix, 16);
    }
    return out.str();
}


// Prints each node with what the library keeps of it, indented by depth.
// A node met again (a shared instance target) is named and not expanded.
class LsgPrinter final : public NodeVisitor {
public:
    LsgPrinter(JtFile* file, std::ostream& out) : NodeVisitor(file), jtFile_(file), out_(out) {}
    using NodeVisitor::apply;

    // Returns true for a node printed before, which keeps the traversal from expanding it again,
    // and false for a new one.
    bool apply(std::shared_ptr<NodeBase> node, int32_t depth) override {
        // Depth 0 gives 2 spaces and depth 3 gives 8. The depth must not be negative, since the
        // cast would turn it into a huge length.
        const std::string indent(2 * static_cast<size_t>(depth) + 2, ' ');
        out_ << indent << node->typeRecord()->name << " #" << node->objectId;
        // The test follows the name, so that a repeat can still be identified, and precedes the
        // details, so that they appear once.
        if (!printed_.insert(node.get()).second) {
            out_ << " (shown above)" << std::endl;
            return true;
        }
        ++nodes_;
        // These are separate ifs, not an else chain: a node that matches several classes gets the
        // fields of each on its one line.
        if (auto* partition = dynamic_cast<const NodePartition*>(node.get()))
            out_ << " fileName " << quoted(partition->fileName);
        if (auto* range = dynamic_cast<const NodeRangeLOD*>(node.get()))
            out_ << " rangeLimits " << list(range->rangeLimits) << " center " << list(range->center, 3);
        if (auto* group = dynamic_cast<const NodeGroup*>(node.get()))
            out_ << " children " << list(group->childObjectIds);
        if (auto* instance = dynamic_cast<const NodeInstance*>(node.get()))
            out_ << " instance of #" << instance->childObjectId;
        out_ << std::endl;
        // Attributes are marked "-" and properties ".", both starting in the column where a
        // child's name would start.
        for (const auto& a : jtFile_->getAttributes(*node)) out_ << indent << "  - " << attributeText(*a) << std::endl;
        for (const auto& p : jtFile_->getProperties(*node))
            out_ << indent << "  . " << quoted(p.first->value) << " = " << propertyValueText(*p.second)
                 << std::endl;
        return false;
    }

    int nodes() const { return nodes_; }

private:
    // Borrowed, not owned: the JtOpen that holds the file has to outlive the printer.
    JtFile* jtFile_;
    std::ostream& out_;
    // Keyed by address, not by object ID.
    std::set<const Object*> printed_;
    int nodes_ = 0;
};

// Reads the flag straight from the file, at offset 80. A file that cannot be opened or has fewer
// than 81 bytes gives "unknown"; a flag of 7 gives "7 (unknown)".
std::string byteOrderText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[81];
    if (!in.read(header, sizeof header)) return "unknown";
    // Going through unsigned char keeps a byte such as 0xFF at 255 instead of -1 where char is
    // signed.
    const int b = static_cast<unsigned char>(header[80]);
    return std::to_string(b) + (b == 0 ? " (little-endian)" : b == 1 ? " (big-endian)" : " (unknown)");
}


// Tallies over distinct nodes, as a repeated node returns before it is counted. A matrix transform
// counts as a transform and not as a group. A geometry held by two different geodes adds its
// triangles twice.
struct OsgCounts {
    int groups = 0, transforms = 0, geodes = 0;
    uint64_t triangles = 0;
};

std::string vec(const osg::Vec4f& v) {
    std::ostringstream out;
    out << "(" << v.r() << ", " << v.g() << ", " << v.b() << ", " << v.a() << ")";
    return out.str();
}

// Looks only at the node's own state set, so a material inherited from a parent or set on a
// drawable is not shown. Without one the text is empty and the caller's line stays unchanged.
std::string materialText(const osg::Node& node) {
    const osg::StateSet* ss = node.getStateSet();
    if (!ss) return "";
    auto* m = dynamic_cast<const osg::Material*>(ss->getAttribute(osg::StateAttribute::MATERIAL));
    if (!m) return "";
    // Only the front values are printed, and the "front and back" remark rests on the ambient
    // setting alone.
    const auto F = osg::Material::FRONT;
    std::ostringstream out;
    out << " material" << (m->getAmbientFrontAndBack() ? " (front and back)" : "") << " ambient "
        << vec(m->getAmbient(F)) << " diffuse " << vec(m->getDiffuse(F)) << " specular "
        << vec(m->getSpecular(F)) << " emission " << vec(m->getEmission(F)) << " shininess "
        << m->getShininess(F);
    return out.str();
}

class OsgPrinter {
public:
    explicit OsgPrinter(std::ostream& out) : out_(out) {}

    // Prints the node and then, depth first, what is below it.
    void print(const osg::Node& node, int depth) {
        const std::string indent(2 * static_cast<size_t>(depth) + 2, ' ');
        out_ << indent << node.className();
        if (!node.getName().empty()) out_ << " \"" << node.getName() << "\"";
        if (!seen_.insert(&node).second) {
            out_ << " (shared, shown above)" << std::endl;
            return;
        }
        // Has to come before the group test and return: where Geode is itself a Group, its
        // drawables would otherwise be listed as children and the geode counted as a group.
        if (auto* geode = dynamic_cast<const osg::Geode*>(&node)) {
            ++counts_.geodes;
            out_ << materialText(node) << std::endl;
            for (unsigned i = 0; i < geode->getNumDrawables(); ++i) printDrawable(*geode->getDrawable(i), indent);
            return;
        }
        if (auto* mt = dynamic_cast<const osg::MatrixTransform*>(&node)) {
            ++counts_.transforms;
            // OpenSceneGraph multiplies row vectors, so the translation is in the last row: a move
            // by 5 along x prints as [1 0 0 0; 0 1 0 0; 0 0 1 0; 5 0 0 1].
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
        // Walks the child list directly, so every level of detail and switched-off children are
        // listed and counted as well.
        if (group)
            for (unsigned i = 0; i < group->getNumChildren(); ++i) print(*group->getChild(i), depth + 1);
    }

    const OsgCounts& counts() const { return counts_; }

private:
    void printDrawable(const osg::Drawable& drawable, const std::string& indent) {
        auto* geometry = drawable.asGeometry();
        if (!geometry) {
            out_ << indent << "  " << drawable.className() << std::endl;
            return;
        }
        // Either array may be missing, which is shown as a count of 0.
        const osg::Array* v = geometry->getVertexArray();
        const osg::Array* n = geometry->getNormalArray();
        const uint64_t triangles = triangleCount(*geometry);
        counts_.triangles += triangles;
        out_ << indent << "  Geometry: " << (v ? v->getNumElements() : 0) << " vertices, "
             << (n ? n->getNumElements() : 0) << " normals, " << triangles << " triangles";
        // A geometry without vertices has no valid box, and the line then ends after the
        // triangles.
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

} // namespace

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Tries the known property types in turn and falls back to the type's name, so there is text for a
// property of another type too.
std::string propertyValueText(const PropertyBase& p) {
    if (auto* s = dynamic_cast<const PropertyString*>(&p)) return quoted(s->value);
    if (auto* i = dynamic_cast<const PropertyInteger*>(&p)) return std::to_string(i->value);
    if (auto* f = dynamic_cast<const PropertyFloatingPoint*>(&p)) {
        // A stream gives the short form, 0.5, where std::to_string would give 0.500000.
        std::ostringstream out;
        out << f->value;
        return out.str();
    }
    if (auto* d = dynamic_cast<const PropertyDate*>(&p)) {
        std::ostringstream out;
        // The fill character persists but a width holds for one value only, hence the repeated
        // setw: 7 March 2024, 9:05 prints as 2024-03-07 09:05:00.
        out << std::setfill('0') << std::setw(4) << d->year << "-" << std::setw(2) << d->month << "-"
            << std::setw(2) << d->day << " " << std::setw(2) << d->hour << ":" << std::setw(2) << d->minute
            << ":" << std::setw(2) << d->second;
        return out.str();
    }
    // Names the segment that holds the value; the value itself is not fetched.
    if (auto* l = dynamic_cast<const PropertyLateLoaded*>(&p)) return "segment " + l->segmentId.toString();
    return std::string(p.typeRecord()->name);
}

// Counts from the index counts alone, without looking at vertices, so degenerate triangles are
// included.
uint64_t triangleCount(const osg::Geometry& geometry) {
    uint64_t n = 0;
    for (unsigned i = 0; i < geometry.getNumPrimitiveSets(); ++i) {
        const osg::PrimitiveSet* ps = geometry.getPrimitiveSet(i);
        const uint64_t k = ps->getNumIndices();
        // Seven indices make 2 separate triangles, and five make 3 in a strip or fan. The check
        // for k >= 3 keeps the unsigned k - 2 from wrapping around. Other modes, such as lines and
        // points, add nothing.
        switch (ps->getMode()) {
        case GL_TRIANGLES: n += k / 3; break;
        case GL_TRIANGLE_STRIP:
        case GL_TRIANGLE_FAN: n += k >= 3 ? k - 2 : 0; break;
        default: break;
        }
    }
    return n;
}

// Needs a file already opened for its header and table; the path serves to read the byte order
// flag again.
int printToc(const std::string& path, const JtFile& file) {
    std::cout << "File:        " << path << "\n"
              << "Version:     " << file.majorVersion() << "." << file.minorVersion() << "\n"
              << "Byte order:  " << byteOrderText(path) << "\n"
              << "LSG segment: " << file.lsgSegmentId().toString() << "\n"
              << "Table of contents: " << file.toc().size() << " segment(s)\n";
    // Hexadecimal and the zero fill stay set on std::cout, so both are put back after each entry;
    // otherwise the next offset would print in hexadecimal.
    for (const TocEntry& e : file.toc()) {
        std::cout << "  " << e.segmentId.toString() << "  offset " << e.segmentOffset << "  length "
                  << e.segmentLength << "  attributes 0x" << std::hex << std::setw(8) << std::setfill('0')
                  << e.segmentAttributes << std::dec << std::setfill(' ') << "\n";
    }
    std::cout << std::flush;
    return 0;
}

int printLsg(const std::string& path, JtOpen& jt) {
    if (!jt.root) return fail(path + ": the logical scene graph could not be read");
    std::cout << "Logical scene graph: " << jt.file->elements().size() << " graph element(s), "
              << jt.file->propertyAtoms().size() << " property atom(s)\n";
    LsgPrinter printer(jt.file.get(), std::cout);
    printer.traverse(jt.root, 0);
    std::cout << std::flush;
    return 0;
}

// Expects a read that succeeded, since the node is dereferenced without a check.
int printOsgTree(const std::string& path, const OsgRead& read) {
    std::cout << "OpenSceneGraph tree of " << path << ":\n";
    OsgPrinter printer(std::cout);
    printer.print(*read.node, 0);
    const OsgCounts& c = printer.counts();
    std::cout << "Summary: " << c.groups << " groups, " << c.transforms << " transforms, " << c.geodes
              << " geodes, " << c.triangles << " triangles" << std::endl;
    return 0;
}

} // namespace jtinfo
