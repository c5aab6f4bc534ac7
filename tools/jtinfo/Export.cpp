// The converted tree written by the osgDB writer of the output's extension;
// binary PLY written here.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/Transform>
#include <osgDB/FileNameUtils>
#include <osgDB/Registry>

#include "Jtinfo.h"

namespace jtinfo {
namespace {

// Binary PLY (osgDB has no PLY writer): every geometry's triangles in world
// coordinates, with normals when the geometry has one per vertex.
class PlyCollector : public osg::NodeVisitor {
public:
    // The highest level of detail and the switch children that are on: the
    // model as shown from near, without overlapping levels.
    PlyCollector() : osg::NodeVisitor(TRAVERSE_ACTIVE_CHILDREN) {}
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
    bool write(const std::string& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "ply\nformat binary_little_endian 1.0\ncomment written by jtinfo\nelement vertex "
            << positions_.size() << "\nproperty float x\nproperty float y\nproperty float z\n"
            << "property float nx\nproperty float ny\nproperty float nz\nelement face " << indices_.size() / 3
            << "\nproperty list uchar int vertex_indices\nend_header\n";
        for (size_t i = 0; i < positions_.size(); ++i) {
            out.write(reinterpret_cast<const char*>(positions_[i].ptr()), 12);
            out.write(reinterpret_cast<const char*>(normals_[i].ptr()), 12);
        }
        for (size_t t = 0; t + 2 < indices_.size(); t += 3) {
            const uint8_t three = 3;
            out.write(reinterpret_cast<const char*>(&three), 1);
            out.write(reinterpret_cast<const char*>(&indices_[t]), 12);
        }
        out.flush();
        return static_cast<bool>(out);
    }
    uint64_t triangles() const { return indices_.size() / 3; }

private:
    void add(const osg::Geometry& g) {
        const auto* v = dynamic_cast<const osg::Vec3Array*>(g.getVertexArray());
        if (!v) return;
        const auto* n = dynamic_cast<const osg::Vec3Array*>(g.getNormalArray());
        const bool perVertex = n && n->size() == v->size();
        const int32_t base = static_cast<int32_t>(positions_.size());
        for (size_t i = 0; i < v->size(); ++i) {
            positions_.push_back((*v)[i] * matrix_);
            osg::Vec3f normal = perVertex ? osg::Matrix::transform3x3(matrix_, (*n)[i]) : osg::Vec3f(0, 0, 0);
            // Normals go through the inverse transpose; for the rotations and
            // uniform scales of assemblies, renormalising the rotated normal is that.
            if (perVertex) normal.normalize();
            normals_.push_back(normal);
        }
        for (unsigned p = 0; p < g.getNumPrimitiveSets(); ++p) {
            const osg::PrimitiveSet* ps = g.getPrimitiveSet(p);
            if (ps->getMode() != GL_TRIANGLES) continue;
            for (unsigned k = 0; k + 2 < ps->getNumIndices(); k += 3)
                for (unsigned c = 0; c < 3; ++c) indices_.push_back(base + static_cast<int32_t>(ps->index(k + c)));
        }
    }

    osg::Matrix matrix_;
    std::vector<osg::Vec3f> positions_, normals_;
    std::vector<int32_t> indices_;
};

// Whether a file exists, and its modification time and size.
struct FileStamp {
    bool exists = false;
    struct timespec modified {};
    off_t size = 0;
    bool sameAs(const FileStamp& o) const {
        return modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec && size == o.size;
    }
};

FileStamp stampOf(const std::string& path) {
    FileStamp s;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
    s.exists = true;
    s.modified = st.st_mtim;
    s.size = st.st_size;
    return s;
}

} // namespace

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
    if (ext.empty() || !writer) return fail(out + ": no osgDB plugin writes ." + ext + " files");
    const FileStamp before = stampOf(out);
    const osgDB::ReaderWriter::WriteResult r = writer->writeNode(*read.node, out);
    if (!r.success()) {
        const std::string why = r.message().empty() ? (r.status() == osgDB::ReaderWriter::WriteResult::FILE_NOT_HANDLED
                                                            ? std::string("the ." + ext + " writer does not handle this tree")
                                                            : std::string("the write failed"))
                                                     : r.message();
        return fail(out + ": cannot write " + path + " as ." + ext + ": " + why);
    }
    // Some writers report success and write nothing (Debian's .dae writer,
    // for one): only a file that is there, and new, counts as written.
    const FileStamp after = stampOf(out);
    if (!after.exists || (before.exists && after.sameAs(before)))
        return fail(out + ": the ." + ext + " writer (" + writer->className() +
                    ") reported success but wrote no file");
    std::cout << "Wrote " << out << std::endl;
    return 0;
}

} // namespace jtinfo
