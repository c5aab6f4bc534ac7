/*
 * Builds small JT files in memory, one scene for each pairing of version and compression. file()
 * makes the shape bodies first, gives each an id from segmentGuid, and passes those ids to
 * scene(), which stores them in late-loaded property atoms. It then adds the shape segments under
 * the same ids, so the link between graph and shapes rests on ids and bodies keeping one order.
 * seedScene and seedShapeBodies hand out these two ingredients without the file around them.
 */
#include "tests/support/SeedFiles.h"

#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/elements/Attributes.h"
#include "jt_toolkit/elements/Nodes.h"
#include "tests/support/ShapeWriter.h"

namespace jt_test {

using namespace jt_toolkit;

namespace {

// Ids differ only in data1 and are the same on each call. Number 0 is the scene graph and 1
// upwards are the shapes; seedScene relies on this to name the segments that file() adds.
Guid segmentGuid(uint32_t n) {
    Guid g = Guid::fromText("6b3a1c00-4d2e-11ee-a1-b2-c3-d4-e5-f6-07-18");
    g.data1 += n;
    return g;
}

// A quad as one strip of four vertices.
Jt8Shape quadRaw(bool zlib, bool normals) {
    Jt8Shape s;
    // Running vertex offsets: the one strip covers vertices 0 to 3. writeJt8Shape takes the last
    // offset as the vertex count unless rawVertexCount is set, so it has to agree with the 4 x 3
    // coordinates.
    s.primitives = {0, 4};
    s.coordinates = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    if (normals) {
        s.normalBinding = 1;
        s.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    }
    s.zlib = zlib;
    return s;
}

Jt8Shape quadQuantized() {
    Jt8Shape s;
    s.primitives = {0, 4};
    s.bitsPerVertex = 8;
    // The loop gives all three axes the x pattern, then y and z are replaced. Read across the
    // lists, the corners are (0,0,0), (255,0,0), (0,255,0) and (255,255,0), which spans the 8-bit
    // range.
    for (int c = 0; c < 3; ++c) s.quantizer.codes[c] = {0, 255, 0, 255};
    s.quantizer.codes[1] = {0, 0, 255, 255};
    s.quantizer.codes[2] = {0, 0, 0, 0};
    s.normalBinding = 1;
    s.normalBits = 6;
    s.deering[0] = {0, 0, 0, 0};
    s.deering[1] = {7, 7, 7, 7};
    s.deering[2] = {64, 64, 64, 64};
    s.deering[3] = {0, 0, 0, 0};
    s.positionMap = {0, 1, 2, 3};
    return s;
}

// One scene: partition -> group (material, transform) -> part -> shape, an
// instance of the part, a range LOD, a switch with a shape, meta data, base
// and vertex shapes, and every property atom class.
Bytes scene(int32_t major, const std::vector<Guid>& shapeSegments) {
    // Ids are the links: nodes use 1 to 14, attributes 20 to 22 and atoms 100 upwards, and an
    // entry in childIds or attributeIds has to match an id given to addGraph. Part 3 is reached
    // twice, from group 2 and through instance 4. Attribute 22 and atom 106 are referenced by
    // nothing and only put their classes in the stream.
    ElementBodies b(major);
    LsgBuilder lsg;
    PartitionFields root;
    root.fileName = "seed.jt";
    root.childIds = {2, 5, 8, 9};
    lsg.addGraph(typeIdOf<NodePartition>(), 1, b.partition(root));
    GroupFields group;
    group.attributeIds = {20, 21};
    group.childIds = {3, 4};
    lsg.addGraph(typeIdOf<NodeGroup>(), 2, b.group(group));
    GroupFields part;
    part.childIds = {6, 10};
    lsg.addGraph(typeIdOf<NodePart>(), 3, b.part(part));
    InstanceFields inst;
    inst.attributeIds = {21};
    inst.childId = 3;
    lsg.addGraph(typeIdOf<NodeInstance>(), 4, b.instance(inst));
    RangeLODFields range;
    range.childIds = {7, 11};
    range.rangeLimits = {10.0f, 100.0f};
    lsg.addGraph(typeIdOf<NodeRangeLOD>(), 5, b.rangeLOD(range));
    ShapeFields shape;
    shape.attributeIds = {20};
    lsg.addGraph(typeIdOf<NodeShapeTriStripSet>(), 6, b.triStripSet(shape));
    lsg.addGraph(typeIdOf<NodeShapeTriStripSet>(), 7, b.triStripSet(ShapeFields()));
    SwitchFields sw;
    sw.childIds = {12, 13};
    lsg.addGraph(typeIdOf<NodeSwitch>(), 8, b.switchNode(sw));
    GroupFields meta;
    meta.childIds = {14};
    lsg.addGraph(typeIdOf<NodeMetaData>(), 9, b.metaData(meta));
    lsg.addGraph(typeIdOf<NodeShapeVertex>(), 10, b.shapeVertex(ShapeFields()));
    lsg.addGraph(typeIdOf<NodeShapeBase>(), 11, b.shapeBase(ShapeFields()));
    lsg.addGraph(typeIdOf<NodeShapeTriStripSet>(), 12, b.triStripSet(ShapeFields()));
    GroupFields lod;
    lod.childIds = {};
    lsg.addGraph(typeIdOf<NodeLOD>(), 13, b.lod(lod));
    lsg.addGraph(typeIdOf<NodeBase>(), 14, b.nodeBase(NodeFields()));
    MaterialFields mat;
    mat.dataFlags = 0x000F;
    lsg.addGraph(typeIdOf<AttributeMaterial>(), 20, b.material(mat));
    TransformFields tf;
    // One bit per matrix value, the first value in the top bit. 0x8421 sets the diagonal (values
    // 0, 5, 10, 15) and 0x0008 is value 15 - 3 = 12, the one changed on the next line; without
    // that bit the 5.0 would not be marked as stored.
    tf.storedValuesMask = 0x8421 | 0x0008;
    tf.matrix[12] = 5.0;
    lsg.addGraph(typeIdOf<AttributeGeometricTransform>(), 21, b.geometricTransform(tf));
    lsg.addGraph(typeIdOf<AttributeBase>(), 22, b.attributeBase(AttributeFields()));

    lsg.addAtom(typeIdOf<PropertyString>(), 100, b.propertyString("JT_LLPROP_SHAPEIMPL"));
    lsg.addAtom(typeIdOf<PropertyString>(), 101, b.propertyString("Name"));
    lsg.addAtom(typeIdOf<PropertyString>(), 102, b.propertyString("seed part"));
    lsg.addAtom(typeIdOf<PropertyInteger>(), 103, b.propertyInteger(42));
    lsg.addAtom(typeIdOf<PropertyFloatingPoint>(), 104, b.propertyFloat(2.5f));
    lsg.addAtom(typeIdOf<PropertyDate>(), 105, b.propertyDate(DateFields()));
    lsg.addAtom(typeIdOf<PropertyBase>(), 106, b.propertyBase());
    const int32_t shapeNodes[3] = {6, 7, 12};
    // Segments are dealt to shape nodes in order: three segments give node 6 atom 110, node 7 atom
    // 111 and node 12 atom 112. A fourth would wrap round to node 6.
    for (size_t i = 0; i < shapeSegments.size(); ++i) {
        const int32_t atom = 110 + static_cast<int32_t>(i);
        lsg.addAtom(typeIdOf<PropertyLateLoaded>(), atom, b.propertyLateLoaded(shapeSegments[i]));
        lsg.addProperties(shapeNodes[i % 3], {{100, atom}, {101, 102}});
    }
    // Key atom 101 is shared by four values, which gives the integer, float and date atoms a
    // reference from the property table.
    lsg.addProperties(3, {{101, 102}, {101, 103}, {101, 104}, {101, 105}});
    return lsg.bytes();
}

// Triangles with quantized coordinates and Deering-coded normals.
TopoShape quantizedSoup(int64_t triangles) {
    TopoShape t = triangleSoup(triangles);
    TopoVertexData& d = t.vertices;
    // triangleSoup puts triangle i at x = i, so a maximum equal to the triangle count keeps x
    // inside the range and the range above zero for one or more triangles.
    d.quantizerMax[0] = static_cast<float>(triangles);
    for (int k = 0; k < 3; ++k) {
        d.quantizerBits[k] = 10;
        d.codes[k].clear();
        const float range = d.quantizerMax[k] - d.quantizerMin[k];
        // Scales to 0..1023, the 10-bit range, and adds 0.5 so the cast rounds to nearest. With
        // three triangles and a minimum of 0, x = 1 gives 1 / 3 * 1023 = 341.
        for (size_t i = k; i < d.positions.size(); i += 3)
            d.codes[k].push_back(static_cast<int32_t>((d.positions[i] - d.quantizerMin[k]) / range * 1023.0f + 0.5f));
    }
    d.normalBits = 6;
    for (auto& list : d.deering) list.clear();
    const size_t normals = d.normals.size() / 3;
    // The codes are patterns, not encodings of the float normals. The moduli keep each code inside
    // its field (3 bits, 3 bits, 6 bits, 6 bits), as packDeeringCodes does not mask. The float
    // normals stay in place because writeTopoShape takes a count from them.
    for (size_t i = 0; i < normals; ++i) {
        d.deering[0].push_back(static_cast<int32_t>(i % 6));
        d.deering[1].push_back(static_cast<int32_t>(i % 8));
        d.deering[2].push_back(static_cast<int32_t>((7 * i) % 64));
        d.deering[3].push_back(static_cast<int32_t>((11 * i) % 64));
    }
    return t;
}

// Both branches return three bodies. seedScene has that number written into its loop, so a change
// here needs one there.
std::vector<Bytes> shapeBodies(int32_t major) {
    std::vector<Bytes> out;
    if (major == 8) {
        out.push_back(writeJt8Shape(quadRaw(false, true)));
        out.push_back(writeJt8Shape(quadRaw(true, true)));
        out.push_back(writeJt8Shape(quadQuantized()));
    } else {
        out.push_back(writeTopoShape(major, triangleSoup(2)));
        out.push_back(writeTopoShape(major, triangleSoup(5)));
        out.push_back(writeTopoShape(major, quantizedSoup(3)));
    }
    return out;
}

Bytes file(int32_t major, int32_t minor, Compression lsgCompression) {
    JtFileBuilder f(major, minor);
    std::vector<Guid> ids;
    std::vector<Bytes> bodies = shapeBodies(major);
    // Body i gets number i + 1, since 0 is taken by the scene graph segment.
    for (size_t i = 0; i < bodies.size(); ++i) ids.push_back(segmentGuid(uint32_t(i + 1)));
    f.addLsg(segmentGuid(0), scene(major, ids), lsgCompression);
    for (size_t i = 0; i < bodies.size(); ++i)
        f.addSegment(ids[i], 6,
                     frameLateLoaded(major, typeIdOf<ElementShapeLODTriStripSet>(), 500 + int32_t(i),
                                     bodies[i]));
    return f.build();
}

} // namespace

Bytes seedScene(int32_t majorVersion) {
    std::vector<Guid> ids;
    for (uint32_t i = 1; i <= 3; ++i) ids.push_back(segmentGuid(i));
    return scene(majorVersion, ids);
}

std::vector<Bytes> seedShapeBodies(int32_t majorVersion) { return shapeBodies(majorVersion); }

std::vector<std::pair<std::string, Bytes>> seedFiles() {
    std::vector<std::pair<std::string, Bytes>> out;
    const int32_t versions[3][2] = {{8, 1}, {9, 5}, {10, 0}};
    const std::pair<Compression, const char*> kinds[3] = {
        {Compression::None, "plain"}, {Compression::Zlib, "zlib"}, {Compression::Lzma, "xz"}};
    for (const auto& v : versions)
        for (const auto& k : kinds)
            out.emplace_back("seed_v" + std::to_string(v[0]) + "_" + k.second + ".jt",
                             file(v[0], v[1], k.first));
    // The same files big-endian (byte order 1), with a zlib scene graph.
    {
        // This object has to outlive the loop, as the byte order applies while the files are being
        // built; the braces end it before anything else is written.
        const ByteOrderScope big(ByteOrder::Big);
        for (const auto& v : versions)
            out.emplace_back("seed_v" + std::to_string(v[0]) + "_zlib_big.jt", file(v[0], v[1], Compression::Zlib));
    }
    return out;
}

} // namespace jt_test
