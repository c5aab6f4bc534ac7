// Writes the bundled sample: a small JT 8 assembly with real shapes.
//
//   partition "sample.jt"
//     part "base plate"   transform (down 0.25), grey  -> raw, zlib-compressed box
//     instance of "column" transform (+1.5, +1, 0), blue -> shared part below
//     instance of "column" transform (-1.5, +1, 0), red
//     part "lid"          transform (rotation about z, up 2.25), green
//                                                       -> raw, uncompressed box
//   part "column" holds a box stored as quantized vertex data with
//   Deering-coded normals; its instances give it their materials.
//
// usage: make_sample OUTPUT.jt
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/elements/Attributes.h"
#include "jt_toolkit/elements/Nodes.h"
#include "tests/support/JtWriter.h"
#include "tests/support/ShapeWriter.h"

using jt_test::Bytes;
using jt_toolkit::Guid;
using jt_toolkit::typeIdOf;

namespace {

// Six faces of an axis-aligned box, one triangle strip of four corners each,
// counter-clockwise seen from outside, with the face normal at every corner.
struct Box {
    // Both hold three floats per vertex in the same order, so vertex i starts at 3 * i. Faces do
    // not share corners, because each corner carries its own face's normal; a box therefore has 24
    // vertices, not 8.
    std::vector<float> coordinates, normals;
    // Start offset of each strip plus a closing end. The initial 0 lets makeBox extend the list
    // from back(); a finished box holds 0, 4, 8 ... 24, seven entries for six strips.
    std::vector<int32_t> primitives{0};
    std::vector<int> faceAxis, faceSign; // per vertex, for the quantized normals
};

// half holds half the edge lengths, so the box spans centre - half to centre + half on each axis.
// quantizedShape relies on no vertex lying anywhere between these two ends.
Box makeBox(const float centre[3], const float half[3]) {
    Box b;
    // Face axis a with sign s: (u, v) spans the face with u x v = s * e_a.
    const int axes[6][4] = {{0, +1, 1, 2}, {0, -1, 2, 1}, {1, +1, 2, 0},
                            {1, -1, 0, 2}, {2, +1, 0, 1}, {2, -1, 1, 0}};
    for (const auto& f : axes) {
        const int a = f[0], s = f[1], u = f[2], v = f[3];
        // This order makes the four corners one strip: the first triangle runs along u and then v,
        // so its normal is u x v, the outward side. Swapping two corners would turn the winding
        // against the stored normal.
        const int corners[4][2] = {{-1, -1}, {+1, -1}, {-1, +1}, {+1, +1}};
        for (const auto& c : corners) {
            float p[3];
            // a, u and v are a permutation of 0, 1, 2 in every row of the table, so these three
            // assignments fill all of p.
            p[a] = centre[a] + static_cast<float>(s) * half[a];
            p[u] = centre[u] + static_cast<float>(c[0]) * half[u];
            p[v] = centre[v] + static_cast<float>(c[1]) * half[v];
            float n[3] = {0, 0, 0};
            n[a] = static_cast<float>(s);
            b.coordinates.insert(b.coordinates.end(), p, p + 3);
            b.normals.insert(b.normals.end(), n, n + 3);
            b.faceAxis.push_back(a);
            b.faceSign.push_back(s);
        }
        b.primitives.push_back(b.primitives.back() + 4);
    }
    return b;
}

jt_test::Jt8Shape rawShape(const Box& box, bool zlib) {
    jt_test::Jt8Shape s;
    s.primitives = box.primitives;
    s.coordinates = box.coordinates;
    s.normalBinding = 1;
    s.normals = box.normals;
    s.zlib = zlib;
    return s;
}

// The box as 8-bit quantized coordinates over its own extent and 6-bit
// Deering normals (codes that decode to the axis directions exactly).
jt_test::Jt8Shape quantizedShape(const Box& box, const float centre[3], const float half[3]) {
    jt_test::Jt8Shape s;
    s.primitives = box.primitives;
    s.bitsPerVertex = 24;
    const int bits = 8;
    // The largest 8-bit code, 255, stands for max, and code 0 for min.
    const int32_t top = (1 << bits) - 1;
    for (int k = 0; k < 3; ++k) {
        s.quantizer.min[k] = centre[k] - half[k];
        s.quantizer.max[k] = centre[k] + half[k];
        s.quantizer.bits[k] = static_cast<uint8_t>(bits);
    }
    const size_t n = box.coordinates.size() / 3;
    for (size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            const float at = box.coordinates[3 * i + static_cast<size_t>(k)];
            // Every box coordinate is either min or max, so comparing with the centre is enough to
            // pick the code and no rounding is involved. For the column, z runs from 0 to 2 around
            // centre 1: z = 0 gives code 0, z = 2 gives 255. A shape with points in between would
            // be flattened onto its ends.
            s.quantizer.codes[k].push_back(at < centre[k] ? 0 : top);
        }
    }
    s.normalBinding = 1;
    s.normalBits = 6;
    const int32_t count = 1 << s.normalBits;
    for (size_t i = 0; i < n; ++i) {
        // Sextant 0 with theta = 2^bits is the x axis, sextant 4 the y axis,
        // sextant 2 the z axis; the octant bits 4, 2, 1 make x, y, z positive.
        const int a = box.faceAxis[i];
        const bool positive = box.faceSign[i] > 0;
        const int32_t sextant = a == 0 ? 0 : a == 1 ? 4 : 2;
        // 4 >> a is the octant bit of axis a, and a negative face clears just that one. For the -y
        // face a is 1, so 7 & ~2 gives octant 5, with sextant 4.
        const int32_t octant = positive ? 7 : 7 & ~(4 >> a);
        s.deering[0].push_back(sextant);
        s.deering[1].push_back(octant);
        s.deering[2].push_back(count);
        s.deering[3].push_back(0);
    }
    // The identity map: the codes above were pushed once per vertex without merging equal
    // positions, so vertex i uses position i.
    for (size_t i = 0; i < n; ++i) s.positionMap.push_back(static_cast<int32_t>(i));
    return s;
}

// The same n gives the same GUID each time, which is how a late-loaded property and its segment
// find each other. Only the low byte of n is kept, so n must stay below 256, and 255 is taken by
// the scene graph segment in main.
Guid segmentGuid(int n) {
    Guid g = Guid::fromText("3f2a1c00-7b1e-4d2a-9c-41-00-00-00-00-00-00");
    g.data4[7] = static_cast<uint8_t>(n);
    return g;
}

// The colour is given once as diffuse; ambient is a fifth of it, so a red of 0.9 gives 0.18.
// Specular and emission are the same for every part.
jt_test::MaterialFields material(float r, float g, float b) {
    jt_test::MaterialFields m;
    const float ambient[4] = {0.2f * r, 0.2f * g, 0.2f * b, 1.0f};
    const float diffuse[4] = {r, g, b, 1.0f};
    const float specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const float emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        m.ambient[i] = ambient[i];
        m.diffuse[i] = diffuse[i];
        m.specular[i] = specular[i];
        m.emission[i] = emission[i];
    }
    m.shininess = 40.0f;
    return m;
}

// Sets only the translation elements and leaves the others at their defaults, so a caller can
// still write a rotation into the upper elements, as main does for the lid.
jt_test::TransformFields translation(double x, double y, double z) {
    jt_test::TransformFields t;
    t.matrix[12] = x;
    t.matrix[13] = y;
    t.matrix[14] = z;
    return t;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_sample OUTPUT.jt" << std::endl;
        return 2;
    }
    // The element bodies, the file builder and the segment frames all take this number and must
    // agree on it; the shapes are written by writeJt8Shape, so it cannot be changed alone.
    const int32_t major = 8;
    jt_test::ElementBodies b(major);
    jt_test::LsgBuilder lsg;

    auto group = [](std::vector<int32_t> children, std::vector<int32_t> attrs) {
        jt_test::GroupFields f;
        f.childIds = std::move(children);
        f.attributeIds = std::move(attrs);
        return f;
    };
    auto instance = [](int32_t child, std::vector<int32_t> attrs) {
        jt_test::InstanceFields f;
        f.childId = child;
        f.attributeIds = std::move(attrs);
        return f;
    };
    auto shape = [](std::vector<int32_t> attrs) {
        jt_test::ShapeFields f;
        f.attributeIds = std::move(attrs);
        return f;
    };

    jt_test::PartitionFields root;
    // Children are named by object ID and may be added later. Part 3, the column, is left out on
    // purpose: it is reached through instances 4 and 5, and listing it here would place it a third
    // time, without their transforms and materials.
    root.childIds = {2, 4, 5, 6};
    root.fileName = "sample.jt";
    lsg.addGraph(typeIdOf<jt_toolkit::NodePartition>(), 1, b.partition(root));
    lsg.addGraph(typeIdOf<jt_toolkit::NodePart>(), 2, b.part(group({20}, {100, 101})));
    lsg.addGraph(typeIdOf<jt_toolkit::NodePart>(), 3, b.part(group({21}, {})));
    lsg.addGraph(typeIdOf<jt_toolkit::NodeInstance>(), 4, b.instance(instance(3, {103, 102})));
    lsg.addGraph(typeIdOf<jt_toolkit::NodeInstance>(), 5, b.instance(instance(3, {104, 105})));
    lsg.addGraph(typeIdOf<jt_toolkit::NodePart>(), 6, b.part(group({22}, {106, 107})));
    lsg.addGraph(typeIdOf<jt_toolkit::NodeShapeTriStripSet>(), 20, b.triStripSet(shape({})));
    lsg.addGraph(typeIdOf<jt_toolkit::NodeShapeTriStripSet>(), 21, b.triStripSet(shape({})));
    lsg.addGraph(typeIdOf<jt_toolkit::NodeShapeTriStripSet>(), 22, b.triStripSet(shape({})));

    const Guid transformType = typeIdOf<jt_toolkit::AttributeGeometricTransform>();
    const Guid materialType = typeIdOf<jt_toolkit::AttributeMaterial>();
    // The plate is 0.25 thick on either side of its centre, so moving it down by 0.25 puts its top
    // at z = 0, where the column's box begins.
    lsg.addGraph(transformType, 100, b.geometricTransform(translation(0, 0, -0.25)));
    lsg.addGraph(materialType, 101, b.material(material(0.6f, 0.6f, 0.62f)));
    lsg.addGraph(materialType, 102, b.material(material(0.2f, 0.35f, 0.9f)));
    lsg.addGraph(transformType, 103, b.geometricTransform(translation(1.5, 1.0, 0.0)));
    lsg.addGraph(transformType, 104, b.geometricTransform(translation(-1.5, 1.0, 0.0)));
    lsg.addGraph(materialType, 105, b.material(material(0.9f, 0.15f, 0.1f)));
    jt_test::TransformFields lid = translation(0.0, -0.5, 2.25);
    const double angle = 0.3;
    // The translation sits in elements 12 to 14, so points multiply as row vectors: x' = x cos - y
    // sin, y' = x sin + y cos, then the shift. The lid box is centred at (0, 0.5, 0), which lands
    // near (-0.15, -0.02, 2.25); the -0.5 in y nearly cancels the box's own offset.
    lid.matrix[0] = std::cos(angle);
    lid.matrix[1] = std::sin(angle);
    lid.matrix[4] = -std::sin(angle);
    lid.matrix[5] = std::cos(angle);
    lsg.addGraph(transformType, 106, b.geometricTransform(lid));
    lsg.addGraph(materialType, 107, b.material(material(0.2f, 0.7f, 0.25f)));

    // Property atoms: a name for every part, the shape segments.
    const Guid stringType = typeIdOf<jt_toolkit::PropertyString>();
    const Guid lateType = typeIdOf<jt_toolkit::PropertyLateLoaded>();
    lsg.addAtom(stringType, 200, b.propertyString("JT_PROP_NAME"));
    lsg.addAtom(stringType, 201, b.propertyString("base plate"));
    lsg.addAtom(stringType, 202, b.propertyString("column"));
    lsg.addAtom(stringType, 203, b.propertyString("lid"));
    lsg.addAtom(stringType, 210, b.propertyString("JT_LLPROP_SHAPEIMPL"));
    // The numbers 1, 2 and 3 must match the addSegment calls below, or a shape node would point at
    // the wrong geometry or at none.
    lsg.addAtom(lateType, 211, b.propertyLateLoaded(segmentGuid(1)));
    lsg.addAtom(lateType, 212, b.propertyLateLoaded(segmentGuid(2)));
    lsg.addAtom(lateType, 213, b.propertyLateLoaded(segmentGuid(3)));
    lsg.addAtom(typeIdOf<jt_toolkit::PropertyDate>(), 220, b.propertyDate({}));
    lsg.addAtom(stringType, 221, b.propertyString("CREATION_DATE"));
    // Each pair is a key atom followed by a value atom, both by ID. Key atoms are shared: 200
    // serves the three part names and 210 the three shapes. For example, node 20 leads through 211
    // to segment 1, the plate.
    lsg.addProperties(1, {{221, 220}});
    lsg.addProperties(2, {{200, 201}});
    lsg.addProperties(3, {{200, 202}});
    lsg.addProperties(6, {{200, 203}});
    lsg.addProperties(20, {{210, 211}});
    lsg.addProperties(21, {{210, 212}});
    lsg.addProperties(22, {{210, 213}});

    const float plateCentre[3] = {0.0f, 0.0f, 0.0f}, plateHalf[3] = {2.5f, 2.0f, 0.25f};
    const float columnCentre[3] = {0.0f, 0.0f, 1.0f}, columnHalf[3] = {0.3f, 0.3f, 1.0f};
    const float lidCentre[3] = {0.0f, 0.5f, 0.0f}, lidHalf[3] = {2.0f, 1.0f, 0.15f};
    const Box plate = makeBox(plateCentre, plateHalf);
    const Box column = makeBox(columnCentre, columnHalf);
    const Box lidBox = makeBox(lidCentre, lidHalf);
    const Guid lodType = typeIdOf<jt_toolkit::ElementShapeLODTriStripSet>();

    jt_test::JtFileBuilder file(major, 1);
    file.addLsg(Guid::fromText("3f2a1c00-7b1e-4d2a-9c-41-00-00-00-00-00-ff"), lsg.bytes(),
                jt_test::Compression::Zlib);
    file.addSegment(segmentGuid(1), 6,
                    jt_test::frameLateLoaded(major, lodType, 301, jt_test::writeJt8Shape(rawShape(plate, true))));
    file.addSegment(segmentGuid(2), 6,
                    jt_test::frameLateLoaded(major, lodType, 302,
                                             jt_test::writeJt8Shape(quantizedShape(column, columnCentre, columnHalf))));
    file.addSegment(segmentGuid(3), 6,
                    jt_test::frameLateLoaded(major, lodType, 303, jt_test::writeJt8Shape(rawShape(lidBox, false))));

    const Bytes bytes = file.build();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One test covers both a file that could not be opened and a failed write, since a stream that
    // fails to open stays in the failed state.
    if (!out) {
        std::cerr << "make_sample: cannot write " << argv[1] << std::endl;
        return 1;
    }
    return 0;
}
