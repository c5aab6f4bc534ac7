// Whole-file reads through osgDB, against the limits and peers on the same
// data, in one run:
//
//   JT        osgDB::readNodeFile of a generated .jt (one part, one shape)
//   inflate   zlib inflate, memory to memory, of the bytes the JT reader
//             parses (the segments' contents, deflated at level 6): the
//             lower bound a reader of compressed data cannot beat by much
//   osgb      osgDB reading OpenSceneGraph's own binary of the same tree
//   ply, stl  osgDB reading binary PLY / STL files of the same mesh
//
// Variants: JT 8 with raw vertex records in a zlib stream, JT 8 with 16-bit
// quantized coordinates, Deering normals and a position map, JT 9 and JT 10
// topologically compressed (lossless arrays). Each at 10^5 and 10^6
// triangles of a smooth height field. Then every JT file of the shared
// corpus (JT_CORPUS_DIR, by default ../shared/corpus beside the sources;
// skipped when absent), where inflate is the zlib inflation of the file's
// compressed segments, memory to memory. Every JT file is read on one thread
// (JT, option threads=1) and with all threads (JTall). After the runs a table
// gives every figure with the ratio of the JT read to each limit and peer.
//
// usage: bench_read [google benchmark flags]   (e.g. --benchmark_filter=e5)
// The reads' peaks are measured by bench_read --peak, in processes of their
// own (see peakMain).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <dirent.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/Notify>
#include <osgDB/Options>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/elements/Attributes.h"
#include "jt_toolkit/elements/Nodes.h"
#include "jt_toolkit/file/JtFile.h"
#include "jt_toolkit/io/Diagnostics.h"
#include "tests/support/JtWriter.h"
#include "tests/support/ShapeWriter.h"

using jt_test::Bytes;
using jt_toolkit::Guid;
using jt_toolkit::typeIdOf;

namespace {

// ---------------------------------------------------------------------------
// The mesh: a (w+1) x (h+1) grid over a gentle wave, 2wh triangles.

struct Grid {
    int w = 0, h = 0;
    int64_t triangles() const { return int64_t(2) * w * h; }
    size_t vertex(int i, int j) const { return static_cast<size_t>(j) * static_cast<size_t>(w + 1) + static_cast<size_t>(i); }
    void position(int i, int j, float* p) const {
        const double x = double(i) / w * 4.0, y = double(j) / h * 2.0;
        p[0] = static_cast<float>(x);
        p[1] = static_cast<float>(y);
        p[2] = static_cast<float>(0.2 * std::sin(3.0 * x) * std::cos(4.0 * y));
    }
    void normal(int i, int j, float* n) const {
        const double x = double(i) / w * 4.0, y = double(j) / h * 2.0;
        const double dx = 0.6 * std::cos(3.0 * x) * std::cos(4.0 * y);
        const double dy = -0.8 * std::sin(3.0 * x) * std::sin(4.0 * y);
        const double l = std::sqrt(dx * dx + dy * dy + 1.0);
        n[0] = static_cast<float>(-dx / l);
        n[1] = static_cast<float>(-dy / l);
        n[2] = static_cast<float>(1.0 / l);
    }
};

Grid gridFor(int64_t triangles) {
    Grid g;
    g.h = triangles >= 1000000 ? 500 : 200;
    g.w = static_cast<int>(triangles / (2 * g.h));
    return g;
}

// One strip per grid row: corners (i, j+1), (i, j) for i = 0..w.
std::vector<int32_t> rowStrips(const Grid& g) {
    std::vector<int32_t> p{0};
    for (int j = 0; j < g.h; ++j) p.push_back(p.back() + 2 * (g.w + 1));
    return p;
}

jt_test::Jt8Shape jt8Raw(const Grid& g) {
    jt_test::Jt8Shape s;
    s.primitives = rowStrips(g);
    s.normalBinding = 1;
    s.zlib = true;
    float p[3], n[3];
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i <= g.w; ++i)
            for (int r = 1; r >= 0; --r) {
                g.position(i, j + r, p);
                g.normal(i, j + r, n);
                s.coordinates.insert(s.coordinates.end(), p, p + 3);
                s.normals.insert(s.normals.end(), n, n + 3);
            }
    return s;
}

jt_test::Jt8Shape jt8Quantized(const Grid& g) {
    jt_test::Jt8Shape s;
    s.primitives = rowStrips(g);
    s.bitsPerVertex = 48;
    const float lo[3] = {0.0f, 0.0f, -0.2f}, hi[3] = {4.0f, 2.0f, 0.2f};
    for (int k = 0; k < 3; ++k) {
        s.quantizer.min[k] = lo[k];
        s.quantizer.max[k] = hi[k];
        s.quantizer.bits[k] = 16;
    }
    s.normalBinding = 1;
    s.normalBits = 6;
    const int32_t span = (1 << 16) - 1;
    float p[3];
    for (int j = 0; j <= g.h; ++j)
        for (int i = 0; i <= g.w; ++i) {
            g.position(i, j, p);
            for (int k = 0; k < 3; ++k)
                s.quantizer.codes[k].push_back(
                    static_cast<int32_t>(std::lround((p[k] - lo[k]) / (hi[k] - lo[k]) * span)));
            // Codes that vary smoothly over the grid, as a real surface's do.
            s.deering[0].push_back(j * 6 / (g.h + 1));
            s.deering[1].push_back(7);
            s.deering[2].push_back(i * 64 / (g.w + 1));
            s.deering[3].push_back((i + j) % 64);
        }
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i <= g.w; ++i) {
            s.positionMap.push_back(static_cast<int32_t>(g.vertex(i, j + 1)));
            s.positionMap.push_back(static_cast<int32_t>(g.vertex(i, j)));
        }
    return s;
}

// Separate triangles (the writer's topology), at the grid's corners.
jt_test::TopoShape topo(const Grid& g) {
    jt_test::TopoShape t = jt_test::triangleSoup(g.triangles());
    size_t at = 0;
    auto corner = [&](int i, int j) {
        g.position(i, j, &t.vertices.positions[at]);
        g.normal(i, j, &t.vertices.normals[at]);
        at += 3;
    };
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i) {
            corner(i, j), corner(i + 1, j), corner(i + 1, j + 1);
            corner(i, j), corner(i + 1, j + 1), corner(i, j + 1);
        }
    return t;
}

// ---------------------------------------------------------------------------
// Files.

Guid segmentGuid(int n) {
    Guid g = Guid::fromText("b3e0c1a2-5d4f-4e21-8a-17-00-00-00-00-00-00");
    g.data4[7] = static_cast<uint8_t>(n);
    return g;
}

struct JtBytes {
    Bytes file;    // the file as written
    Bytes payload; // what the reader parses: segment contents, uncompressed
};

JtBytes writeJt(int32_t major, const Bytes& shapeBody, const Bytes& shapeBodyPlain) {
    jt_test::ElementBodies b(major);
    jt_test::LsgBuilder lsg;
    jt_test::PartitionFields root;
    root.childIds = {2};
    root.fileName = "bench.jt";
    jt_test::GroupFields part;
    part.childIds = {3};
    part.attributeIds = {10};
    jt_test::MaterialFields material;
    lsg.addGraph(typeIdOf<jt_toolkit::NodePartition>(), 1, b.partition(root));
    lsg.addGraph(typeIdOf<jt_toolkit::NodePart>(), 2, b.part(part));
    lsg.addGraph(typeIdOf<jt_toolkit::NodeShapeTriStripSet>(), 3, b.triStripSet({}));
    lsg.addGraph(typeIdOf<jt_toolkit::AttributeMaterial>(), 10, b.material(material));
    lsg.addAtom(typeIdOf<jt_toolkit::PropertyString>(), 20, b.propertyString("JT_LLPROP_SHAPEIMPL"));
    lsg.addAtom(typeIdOf<jt_toolkit::PropertyLateLoaded>(), 21, b.propertyLateLoaded(segmentGuid(1)));
    lsg.addProperties(3, {{20, 21}});
    const Guid lod = typeIdOf<jt_toolkit::ElementShapeLODTriStripSet>();
    jt_test::JtFileBuilder f(major, major == 8 ? 1 : 5);
    const Bytes lsgBytes = lsg.bytes();
    f.addLsg(segmentGuid(0), lsgBytes, jt_test::Compression::Zlib);
    f.addSegment(segmentGuid(1), 6, jt_test::frameLateLoaded(major, lod, 30, shapeBody));
    JtBytes out;
    out.file = f.build();
    out.payload = lsgBytes;
    const Bytes plain = jt_test::frameLateLoaded(major, lod, 30, shapeBodyPlain);
    out.payload.insert(out.payload.end(), plain.begin(), plain.end());
    return out;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<const osg::Geometry*> geometries(osg::Node* node) {
    struct Collect : osg::NodeVisitor {
        Collect() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Geode& geode) override {
            for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
                if (const osg::Geometry* g = geode.getDrawable(i)->asGeometry()) found.push_back(g);
        }
        std::vector<const osg::Geometry*> found;
    } c;
    node->accept(c);
    return c.found;
}

struct Mesh {
    std::vector<osg::Vec3f> vertices, normals;
    std::vector<uint32_t> indices;
};

Mesh meshOf(osg::Node* node) {
    Mesh m;
    for (const osg::Geometry* g : geometries(node)) {
        const auto* v = dynamic_cast<const osg::Vec3Array*>(g->getVertexArray());
        const auto* n = dynamic_cast<const osg::Vec3Array*>(g->getNormalArray());
        if (!v) continue;
        const uint32_t base = static_cast<uint32_t>(m.vertices.size());
        m.vertices.insert(m.vertices.end(), v->begin(), v->end());
        if (n && n->size() == v->size()) m.normals.insert(m.normals.end(), n->begin(), n->end());
        else m.normals.resize(m.vertices.size(), osg::Vec3f(0, 0, 1));
        for (unsigned p = 0; p < g->getNumPrimitiveSets(); ++p) {
            const auto* e = dynamic_cast<const osg::DrawElementsUInt*>(g->getPrimitiveSet(p));
            if (!e || e->getMode() != GL_TRIANGLES) continue;
            for (unsigned k = 0; k < e->size(); ++k) m.indices.push_back(base + (*e)[k]);
        }
    }
    return m;
}

void writePly(const std::string& path, const Mesh& m) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << m.vertices.size()
        << "\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\nproperty float ny\n"
           "property float nz\nelement face "
        << m.indices.size() / 3 << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        out.write(reinterpret_cast<const char*>(m.vertices[i].ptr()), 12);
        out.write(reinterpret_cast<const char*>(m.normals[i].ptr()), 12);
    }
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const uint8_t three = 3;
        out.write(reinterpret_cast<const char*>(&three), 1);
        out.write(reinterpret_cast<const char*>(&m.indices[t]), 12);
    }
}

void writeStl(const std::string& path, const Mesh& m) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    char header[80] = "binary STL written by bench_read";
    out.write(header, 80);
    const uint32_t count = static_cast<uint32_t>(m.indices.size() / 3);
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const osg::Vec3f& a = m.vertices[m.indices[t]];
        const osg::Vec3f& b = m.vertices[m.indices[t + 1]];
        const osg::Vec3f& c = m.vertices[m.indices[t + 2]];
        osg::Vec3f n = (b - a) ^ (c - a);
        n.normalize();
        out.write(reinterpret_cast<const char*>(n.ptr()), 12);
        out.write(reinterpret_cast<const char*>(a.ptr()), 12);
        out.write(reinterpret_cast<const char*>(b.ptr()), 12);
        out.write(reinterpret_cast<const char*>(c.ptr()), 12);
        const uint16_t attributes = 0;
        out.write(reinterpret_cast<const char*>(&attributes), 2);
    }
}

int64_t fileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<int64_t>(in.tellg()) : 0;
}

// ---------------------------------------------------------------------------
// Peak memory of one operation: the growth of the peak resident set (VmHWM)
// over the resident set before it. Free heap memory is given back first and
// the peak is reset through /proc/self/clear_refs where the kernel allows it
// (otherwise the growth of the process's lifetime peak is what can be told).
// Reads are measured so in a process of their own (peakMain), which fixes
// glibc's mmap threshold so that large arrays leave the resident set when
// freed; the timed reads run with the allocator's default settings, as an
// application's do.

int64_t statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::atoll(line.c_str() + n + 1);
    return -1;
}

bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

template <class F>
double peakMegabytes(F&& operation) {
    malloc_trim(0);
    const bool reset = resetPeak();
    const int64_t before = reset ? statusKb("VmRSS:") : statusKb("VmHWM:");
    operation();
    const int64_t after = statusKb("VmHWM:");
    return before < 0 || after < 0 ? 0.0 : double(after - before) / 1024.0;
}

// ---------------------------------------------------------------------------
// The cases.

struct Case {
    std::string name;       // e.g. "jt8-zlib/1e6"
    std::string jtPath, osgbPath, plyPath, stlPath;
    int64_t triangles = 0;
    int64_t jtBytes = 0;
    Bytes deflated;         // the payload deflated
    size_t payloadBytes = 0;
    // Corpus files: their compressed segment streams and what they inflate to.
    std::vector<Bytes> streams;
    std::vector<size_t> streamBytes;
    bool corpus = false;
};

std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

// Reads with the JT 10 diagnostics on the standard output stream silenced;
// options: the osgDB option string (e.g. threads=1).
osg::ref_ptr<osg::Node> readQuiet(const std::string& path, const std::string& options = "threads=1") {
    std::streambuf* saved = std::cout.rdbuf(nullptr);
    const osg::NotifySeverity level = osg::getNotifyLevel();
    osg::setNotifyLevel(osg::FATAL); // the corpus files' warnings are not the subject here
    osg::ref_ptr<osgDB::Options> o = new osgDB::Options(options);
    osg::ref_ptr<osg::Node> node = osgDB::readRefNodeFile(path, o.get());
    osg::setNotifyLevel(level);
    std::cout.clear();
    std::cout.rdbuf(saved);
    return node;
}

bool prepare(const std::string& dir) {
    struct Variant {
        const char* name;
        int32_t major;
        int kind; // 0 raw zlib, 1 quantized, 2 topological
    };
    const Variant variants[] = {
        {"jt8-zlib", 8, 0}, {"jt8-quant", 8, 1}, {"jt9-topo", 9, 2}, {"jt10-topo", 10, 2}};
    for (const int64_t triangles : {int64_t(100000), int64_t(1000000)}) {
        const Grid g = gridFor(triangles);
        for (const Variant& v : variants) {
            Case c;
            c.name = std::string(v.name) + (triangles == 100000 ? "/1e5" : "/1e6");
            std::string stem = dir + "/bench_" + v.name + (triangles == 100000 ? "_1e5" : "_1e6");
            Bytes body, plain;
            if (v.kind == 0) {
                jt_test::Jt8Shape s = jt8Raw(g);
                body = jt_test::writeJt8Shape(s);
                s.zlib = false;
                plain = jt_test::writeJt8Shape(s);
            } else if (v.kind == 1) {
                body = plain = jt_test::writeJt8Shape(jt8Quantized(g));
            } else {
                body = plain = jt_test::writeTopoShape(v.major, topo(g));
            }
            const JtBytes jt = writeJt(v.major, body, plain);
            c.jtPath = stem + ".jt";
            writeFile(c.jtPath, jt.file);
            c.jtBytes = static_cast<int64_t>(jt.file.size());
            c.payloadBytes = jt.payload.size();
            c.deflated = jt_test::zlibCompress(jt.payload);

            osg::ref_ptr<osg::Node> node = readQuiet(c.jtPath);
            if (!node) {
                std::cerr << "bench_read: " << c.jtPath << " did not read" << std::endl;
                return false;
            }
            const Mesh m = meshOf(node.get());
            c.triangles = static_cast<int64_t>(m.indices.size() / 3);
            if (c.triangles != triangles) {
                std::cerr << "bench_read: " << c.jtPath << " gave " << c.triangles << " triangles" << std::endl;
                return false;
            }
            c.osgbPath = stem + ".osgb";
            c.plyPath = stem + ".ply";
            c.stlPath = stem + ".stl";
            if (!osgDB::writeNodeFile(*node, c.osgbPath)) {
                std::cerr << "bench_read: cannot write " << c.osgbPath << std::endl;
                return false;
            }
            writePly(c.plyPath, m);
            writeStl(c.stlPath, m);
            cases().push_back(std::move(c));
        }
    }
    return true;
}


std::string corpusDir() {
    const char* dir = std::getenv("JT_CORPUS_DIR");
    return dir ? dir : JT_BENCH_CORPUS_DIR;
}

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The zlib streams of a JT file's compressed segments (logical scene graph,
// B-Rep, meta data, XT B-Rep, wireframe): their offsets from the table of
// contents, then each segment's compression header.
void collectStreams(const std::string& path, const Bytes& file, Case& c) {
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= file.size()) std::memcpy(&v, &file[at], 4);
        return v;
    };
    std::vector<jt_toolkit::TocEntry> toc;
    {
        jt_toolkit::DiagnosticCapture quiet; // the file's own lines are not the subject here
        jt_toolkit::JtFile jt(path);
        if (!jt.openInit() || jt.bigEndian()) return;
        toc = jt.toc();
    }
    for (const jt_toolkit::TocEntry& entry : toc) {
        if (entry.segmentOffset < 0) continue;
        const size_t seg = static_cast<size_t>(entry.segmentOffset);
        const uint32_t type = u32(seg + 16);
        if (!(type == 1 || type == 2 || type == 4 || type == 17 || type == 18)) continue;
        const uint32_t flag = u32(seg + 24);
        const uint32_t length = u32(seg + 28);
        if (flag != 2 || seg + 33 > file.size() || file[seg + 32] != 2 || length < 1) continue;
        const size_t start = seg + 33, count = length - 1;
        if (start + count > file.size()) continue;
        Bytes stream(file.begin() + static_cast<std::ptrdiff_t>(start),
                     file.begin() + static_cast<std::ptrdiff_t>(start + count));
        // Its inflated size.
        z_stream z{};
        if (inflateInit(&z) != Z_OK) continue;
        std::vector<uint8_t> out(1 << 16);
        size_t total = 0;
        z.next_in = stream.data();
        z.avail_in = static_cast<uInt>(stream.size());
        int ret = Z_OK;
        while (ret == Z_OK) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            ret = inflate(&z, Z_NO_FLUSH);
            total += out.size() - z.avail_out;
        }
        inflateEnd(&z);
        if (ret != Z_STREAM_END) continue;
        c.streams.push_back(std::move(stream));
        c.streamBytes.push_back(total);
    }
}

// Every .jt file of the corpus folder and its subfolders, by name.
std::vector<std::string> corpusFiles(const std::string& dir) {
    std::vector<std::string> found;
    std::vector<std::string> folders{dir};
    while (!folders.empty()) {
        const std::string d = folders.back();
        folders.pop_back();
        DIR* h = opendir(d.c_str());
        if (!h) continue;
        while (dirent* e = readdir(h)) {
            const std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            const std::string path = d + "/" + n;
            struct stat st;
            if (stat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) folders.push_back(path);
            else if (n.size() > 3 && n.compare(n.size() - 3, 3, ".jt") == 0) found.push_back(path);
        }
        closedir(h);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool prepareCorpus(const std::string& dir) {
    const std::string corpus = corpusDir();
    const std::vector<std::string> files = corpusFiles(corpus);
    if (files.empty()) {
        std::cerr << "bench_read: no corpus at " << corpus << ", its files are skipped" << std::endl;
        return true;
    }
    for (const std::string& path : files) {
        Case c;
        c.corpus = true;
        c.name = "corpus:" + path.substr(corpus.size() + 1);
        c.jtPath = path;
        c.jtBytes = fileSize(path);
        collectStreams(path, fileBytes(path), c);
        osg::ref_ptr<osg::Node> node = readQuiet(path);
        if (!node) {
            std::cerr << "bench_read: " << path << " did not read, skipped" << std::endl;
            continue;
        }
        const Mesh m = meshOf(node.get());
        c.triangles = static_cast<int64_t>(m.indices.size() / 3);
        std::string stem = c.name.substr(7);
        for (char& ch : stem)
            if (ch == '/') ch = '_';
        c.osgbPath = dir + "/corpus_" + stem + ".osgb";
        if (!osgDB::writeNodeFile(*node, c.osgbPath)) c.osgbPath.clear();
        cases().push_back(std::move(c));
    }
    return true;
}

void setCounters(benchmark::State& state, const Case& c, int64_t bytes, double peakMb) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["tri/s"] =
        benchmark::Counter(static_cast<double>(c.triangles), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakMB"] = peakMb;
}

// The STL reader turns the triangles into strips unless told not to, which
// takes minutes for these meshes; a user who wants the mesh quickly says so.
osg::ref_ptr<osg::Node> readPeer(const std::string& path) {
    static osg::ref_ptr<osgDB::Options> stl = new osgDB::Options("noTriStripPolygons");
    const bool isStl = path.size() > 4 && path.compare(path.size() - 4, 4, ".stl") == 0;
    return osgDB::readRefNodeFile(path, isStl ? stl.get() : nullptr);
}

osg::ref_ptr<osg::Node> readAs(const std::string& path, bool quiet, const std::string& options) {
    return quiet ? readQuiet(path, options) : readPeer(path);
}

// bench_read --peak PATH QUIET OPTIONS: after one read of the file, prints the
// peak growth of a second (MB); a nonzero status when either read fails.
const char* const kPeakFlag = "--peak";

int peakMain(const std::string& path, bool quiet, const std::string& options) {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    if (!readAs(path, quiet, options)) return 1;
    bool readOk = false;
    const double peak = peakMegabytes([&] { readOk = readAs(path, quiet, options) != nullptr; });
    if (!readOk) return 1;
    std::printf("%.3f\n", peak);
    return 0;
}

// The peak of a read in a process of its own (see peakMain); a negative
// number when it cannot be measured.
double peakInOwnProcess(const std::string& path, bool quiet, const std::string& options) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const std::string self = "/proc/self/exe";
    std::vector<std::string> args = {self, kPeakFlag, path, quiet ? "1" : "0", options};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    // The number is the last line: the reads may print lines of their own.
    const size_t end = text.find_last_not_of("\n");
    if (end == std::string::npos) return -1;
    const size_t begin = text.find_last_of('\n', end);
    return std::atof(text.c_str() + (begin == std::string::npos ? 0 : begin + 1));
}

void readFile(benchmark::State& state, const Case& c, const std::string& path, bool quiet,
              const std::string& options = "threads=1") {
    if (path.empty()) {
        state.SkipWithError("no file");
        return;
    }
    size_t triangles = 0;
    {
        osg::ref_ptr<osg::Node> node = readAs(path, quiet, options);
        if (node) triangles = geometries(node.get()).size() + 1;
    }
    if (triangles == 0) {
        state.SkipWithError(("no geometry read from " + path).c_str());
        return;
    }
    const double peak = peakInOwnProcess(path, quiet, options);
    if (peak < 0) {
        state.SkipWithError(("cannot measure the peak of a read of " + path).c_str());
        return;
    }
    for (auto _ : state) {
        osg::ref_ptr<osg::Node> node = readAs(path, quiet, options);
        benchmark::DoNotOptimize(node.get());
    }
    setCounters(state, c, fileSize(path), peak);
}

void BM_Jt(benchmark::State& state, size_t i) { readFile(state, cases()[i], cases()[i].jtPath, true); }
void BM_JtAll(benchmark::State& state, size_t i) { readFile(state, cases()[i], cases()[i].jtPath, true, ""); }
void BM_Osgb(benchmark::State& state, size_t i) { readFile(state, cases()[i], cases()[i].osgbPath, false); }
void BM_Ply(benchmark::State& state, size_t i) { readFile(state, cases()[i], cases()[i].plyPath, false); }
void BM_Stl(benchmark::State& state, size_t i) { readFile(state, cases()[i], cases()[i].stlPath, false); }

void BM_InflateStreams(benchmark::State& state, const Case& c) {
    if (c.streams.empty()) {
        state.SkipWithError("no compressed segment");
        return;
    }
    size_t largest = 0, compressed = 0, inflated = 0;
    for (size_t k = 0; k < c.streams.size(); ++k) {
        largest = std::max(largest, c.streamBytes[k]);
        compressed += c.streams[k].size();
        inflated += c.streamBytes[k];
    }
    std::vector<uint8_t> out(std::max<size_t>(largest, 1));
    auto inflateAll = [&] {
        for (size_t k = 0; k < c.streams.size(); ++k) {
            uLongf size = static_cast<uLongf>(out.size());
            if (uncompress(out.data(), &size, c.streams[k].data(), static_cast<uLong>(c.streams[k].size())) != Z_OK ||
                size != c.streamBytes[k])
                return false;
        }
        return true;
    };
    for (auto _ : state) {
        if (!inflateAll()) {
            state.SkipWithError("inflate failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, c, static_cast<int64_t>(compressed), double(inflated) / (1 << 20));
}

void BM_Inflate(benchmark::State& state, size_t i) {
    const Case& c = cases()[i];
    if (c.corpus) return BM_InflateStreams(state, c);
    std::vector<uint8_t> out(c.payloadBytes);
    auto inflateAll = [&] {
        uLongf size = static_cast<uLongf>(out.size());
        return uncompress(out.data(), &size, c.deflated.data(), static_cast<uLong>(c.deflated.size())) == Z_OK &&
               size == out.size();
    };
    const double peak = peakMegabytes([&] { inflateAll(); });
    for (auto _ : state) {
        if (!inflateAll()) {
            state.SkipWithError("inflate failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, c, static_cast<int64_t>(c.deflated.size()), peak + double(out.size()) / (1 << 20));
}

// ---------------------------------------------------------------------------
// The table: collects every run and prints the ratios at the end.

class TableReporter : public benchmark::ConsoleReporter {
public:
    struct Figure {
        double ms = 0, mbps = 0, mtris = 0, peakMb = 0;
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With --benchmark_repetitions the table keeps each case's
            // fastest repetition (this machine's noise is one-sided).
            if (r.error_occurred || r.iterations == 0 || r.run_type == Run::RT_Aggregate) continue;
            const std::string name = r.run_name.function_name;
            const size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            Figure f;
            f.ms = r.GetAdjustedRealTime(); // unit: ms
            auto get = [&](const char* key) {
                auto it = r.counters.find(key);
                return it == r.counters.end() ? 0.0 : static_cast<double>(it->second);
            };
            f.mbps = get("bytes_per_second") / 1e6;
            f.mtris = get("tri/s") / 1e6;
            f.peakMb = get("peakMB");
            auto& kept = figures_[name.substr(slash + 1)];
            const auto found = kept.find(name.substr(0, slash));
            if (found == kept.end() || f.ms < found->second.ms) kept[name.substr(0, slash)] = f;
        }
    }

    void printTable(std::ostream& out) const {
        out << "\n| case | JT read ms (1 thread) | JT MB/s | JT Mtri/s | JT peak MB | all threads ms (all/1) "
               "| all threads peak MB | inflate ms (JT/inflate) "
               "| .osgb ms (JT/osgb, all/osgb) | .ply ms (JT/ply) | .stl ms (JT/stl) |\n"
               "|---|---|---|---|---|---|---|---|---|---|---|\n";
        out << std::fixed;
        for (const Case& c : cases()) {
            auto it = figures_.find(c.name);
            if (it == figures_.end()) continue;
            const auto& row = it->second;
            auto jt = row.find("BM_Jt");
            if (jt == row.end()) continue;
            const Figure& j = jt->second;
            out << "| " << c.name << " | " << std::setprecision(j.ms < 1 ? 3 : 1) << j.ms << " | " << std::setprecision(0)
                << j.mbps << " | " << std::setprecision(2) << j.mtris << " | " << std::setprecision(1) << j.peakMb;
            auto all = row.find("BM_JtAll");
            if (all == row.end()) {
                out << " | - | -";
            } else {
                out << " | " << std::setprecision(all->second.ms < 1 ? 3 : 1) << all->second.ms << " ("
                    << std::setprecision(2) << all->second.ms / j.ms << "x) | " << std::setprecision(1)
                    << all->second.peakMb;
            }
            for (const char* peer : {"BM_Inflate", "BM_Osgb", "BM_Ply", "BM_Stl"}) {
                auto p = row.find(peer);
                if (p == row.end()) {
                    out << " | -";
                    continue;
                }
                out << " | " << std::setprecision(p->second.ms < 1 ? 3 : 1) << p->second.ms << " ("
                    << std::setprecision(2) << j.ms / p->second.ms << "x";
                if (std::strcmp(peer, "BM_Osgb") == 0 && all != row.end())
                    out << ", " << all->second.ms / p->second.ms << "x";
                out << ")";
            }
            out << " |\n";
        }
        out << "\nJT bytes / payload bytes / deflated bytes per case (corpus: the compressed segments):\n";
        for (const Case& c : cases()) {
            size_t payload = c.payloadBytes, deflated = c.deflated.size();
            for (size_t k = 0; k < c.streams.size(); ++k) {
                payload += c.streamBytes[k];
                deflated += c.streams[k].size();
            }
            out << "  " << c.name << ": " << c.jtBytes << " / " << payload << " / " << deflated << "\n";
        }
        out << std::flush;
    }

private:
    std::map<std::string, std::map<std::string, Figure>> figures_;
};

std::string benchDir() {
    const std::string dir = jt_test::tempDir();
    return dir;
}

} // namespace

int main(int argc, char** argv) {
    // An uninstalled build: the plugin module lies in this build tree.
    osgDB::Registry::instance()->getLibraryFilePathList().push_front(JT_PLUGIN_LIBRARY_DIR);
    if (argc == 5 && std::strcmp(argv[1], kPeakFlag) == 0) return peakMain(argv[2], std::strcmp(argv[3], "1") == 0, argv[4]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!prepare(benchDir()) || !prepareCorpus(benchDir())) return 1;
    for (size_t i = 0; i < cases().size(); ++i) {
        const std::string& n = cases()[i].name;
        for (auto entry : {std::make_pair("BM_Jt/", &BM_Jt), std::make_pair("BM_JtAll/", &BM_JtAll),
                           std::make_pair("BM_Inflate/", &BM_Inflate), std::make_pair("BM_Osgb/", &BM_Osgb),
                           std::make_pair("BM_Ply/", &BM_Ply), std::make_pair("BM_Stl/", &BM_Stl)}) {
            auto fn = entry.second;
            // Corpus files have no PLY or STL copy.
            if (cases()[i].corpus && (fn == &BM_Ply || fn == &BM_Stl)) continue;
            benchmark::RegisterBenchmark((entry.first + n).c_str(), [fn, i](benchmark::State& s) { fn(s, i); })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5)
                ->UseRealTime();
        }
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable(std::cout);
    // The generated files take about a gigabyte; JT_BENCH_KEEP=1 keeps them
    // (e.g. to profile one read with jtinfo).
    const char* keep = std::getenv("JT_BENCH_KEEP");
    if (keep && std::strcmp(keep, "1") == 0) {
        std::cout << "files kept in " << benchDir() << std::endl;
    } else {
        for (const Case& c : cases()) {
            if (c.corpus) {
                if (!c.osgbPath.empty()) std::remove(c.osgbPath.c_str());
                continue;
            }
            for (const std::string* path : {&c.jtPath, &c.osgbPath, &c.plyPath, &c.stlPath}) std::remove(path->c_str());
        }
        std::remove(benchDir().c_str());
    }
    benchmark::Shutdown();
    return 0;
}
