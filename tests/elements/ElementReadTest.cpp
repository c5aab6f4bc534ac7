// Element reads of the node, attribute and property classes in the JT 8, 9
// and 10 layouts: each body is written to a file, read back through a
// DataFileReader, and must consume exactly the hand-counted number of bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "jt_toolkit/elements/Attributes.h"
#include "jt_toolkit/elements/Nodes.h"
#include "jt_toolkit/file/JtFile.h"
#include "jt_toolkit/io/DataFileReader.h"
#include "tests/support/ByteOrderTest.h"
#include "tests/support/JtWriter.h"

using namespace jt_toolkit;
using namespace jt_test;

namespace {

// Outcome of one readBody call. The defaults describe a failure before reading: when the factory
// returns no element, ok stays false and consumed stays -1, a value that no hand-counted size can
// match.
struct ReadResult {
    bool ok = false;
    int32_t consumed = -1;
    ElementHandle element;
};

// Writes body to a file, creates the element through the factory and reads it.
ReadResult readBody(const Guid& type, const Bytes& body, int32_t major, const std::string& name) {
    registerElementClasses();
    const std::string path = writeTempFile(name, body);
    std::ifstream in(path, std::ios::binary);
    DataFileReader reader(&in, 0);
    // The reader has to use the order in which the body was written; otherwise a count of 2 stored
    // as 00 00 00 02 would be read as 0x02000000.
    reader.setBigEndian(jt_test::defaultBigEndian());
    ReadResult r;
    // The object ID does not come from the body, which starts after it. 42 is an arbitrary marker
    // that NodeListsKeepFileOrder looks for in objectId.
    r.element = ElementFactory::instance().create(type, 42);
    if (!r.element) return r;
    r.ok = r.element->read(reader, major, 0);
    // A read past the end leaves the stream in a failed state, in which a standard stream reports
    // its position as -1. Clearing the state first lets the position be asked for after failed
    // reads too.
    in.clear();
    r.consumed = reader.tell();
    return r;
}

// One element body in one JT version. The body is kept as a function of ElementBodies rather than
// as bytes, so it is built only when a test runs, in the byte order then in force, and one
// function serves all three versions.
struct BodyCase {
    const char* name;
    Guid type;
    int32_t major;
    std::function<Bytes(const ElementBodies&)> body;
    int32_t expectedBytes; // counted by hand from the layouts
};

// Two IDs make the list visible in the size: the JT 8 node base is 4 bytes of flags + 4 of count +
// 2 * 4 of IDs = 16.
NodeFields twoAttributes() {
    NodeFields f;
    f.attributeIds = {3, 4};
    return f;
}
// Takes both lists by value and moves them into the fields, so callers can pass brace lists
// directly.
GroupFields groupWith(std::vector<int32_t> attrs, std::vector<int32_t> children) {
    GroupFields g;
    g.attributeIds = std::move(attrs);
    g.childIds = std::move(children);
    return g;
}
// The flags are a parameter because they change the layout: in JT 8 and 9 the body with flags 1 is
// 24 bytes longer than with flags 0, while in JT 10 both take 79 bytes.
PartitionFields partition(int32_t flags) {
    PartitionFields p;
    p.partitionFlags = flags;
    p.fileName = "ab";
    return p;
}
// The two limits take 8 bytes after their count. The three centre coordinates differ from each
// other, so a swapped or shifted coordinate shows up in the comparison.
RangeLODFields rangeLod() {
    RangeLODFields r;
    r.rangeLimits = {1.5f, 2.5f};
    r.center[0] = 7;
    r.center[1] = 8;
    r.center[2] = 9;
    return r;
}
// The version matters for the size in JT 9 only, where version 2 is 8 bytes longer than version 1
// (118 against 110). The JT 8 and JT 10 sizes are the same for both.
ShapeFields shape(int16_t version) {
    ShapeFields s;
    s.vertexShapeVersion = version;
    return s;
}
// Flags and version act in different JT versions: the flags can shrink colours to single grey
// values in JT 8, and the version decides in JT 9 whether reflectivity is stored.
MaterialFields material(uint16_t flags, int16_t version) {
    MaterialFields m;
    m.dataFlags = flags;
    m.version = version;
    return m;
}
// Each element gets its own value from 100 to 115. None of them is 0 or 1, so a stored element
// can't be mistaken for one filled in from the identity matrix, nor for its neighbour.
TransformFields transform(uint16_t mask) {
    TransformFields t;
    t.storedValuesMask = mask;
    for (int i = 0; i < 16; ++i) t.matrix[i] = 100 + i;
    return t;
}

// Builds the table shared by the full-length and the shortened-body tests. A class added here is
// covered by both, so its sizes must be counted from the layout and not copied from what the
// writer produces.
std::vector<BodyCase> bodyCases() {
    std::vector<BodyCase> c;
    // Turns one entry into three cases, for JT 8, 9 and 10, with the expected sizes given in that
    // order.
    auto add = [&](const char* name, Guid type, std::function<Bytes(const ElementBodies&)> body, int v8,
                   int v9, int v10) {
        c.push_back({name, type, 8, body, v8});
        c.push_back({name, type, 9, body, v9});
        c.push_back({name, type, 10, body, v10});
    };
    // The versions differ by the version number in front: none in JT 8 (16 bytes), two bytes in JT
    // 9 (18), one byte in JT 10 (17). Derived classes add one more per level, so Group grows from
    // 32 to 36 and 34.
    add("NodeBase2Attrs", typeIdOf<NodeBase>(), [](const ElementBodies& b) { return b.nodeBase(twoAttributes()); },
        16, 18, 17);
    add("Group", typeIdOf<NodeGroup>(), [](const ElementBodies& b) { return b.group(groupWith({3, 4}, {5, 6, 7})); },
        32, 36, 34);
    add("PartitionFlag0", typeIdOf<NodePartition>(), [](const ElementBodies& b) { return b.partition(partition(0)); },
        76, 80, 79);
    add("PartitionFlag1", typeIdOf<NodePartition>(), [](const ElementBodies& b) { return b.partition(partition(1)); },
        100, 104, 79);
    add("MetaData", typeIdOf<NodeMetaData>(), [](const ElementBodies& b) { return b.metaData({}); }, 14, 18, 15);
    add("Part", typeIdOf<NodePart>(), [](const ElementBodies& b) { return b.part({}); }, 20, 24, 20);
    add("Instance", typeIdOf<NodeInstance>(),
        [](const ElementBodies& b) {
            InstanceFields f;
            f.childId = 77;
            return b.instance(f);
        },
        12, 16, 14);
    add("LOD", typeIdOf<NodeLOD>(), [](const ElementBodies& b) { return b.lod({}); }, 28, 34, 15);
    add("RangeLOD", typeIdOf<NodeRangeLOD>(), [](const ElementBodies& b) { return b.rangeLOD(rangeLod()); }, 52,
        60, 40);
    add("Switch", typeIdOf<NodeSwitch>(), [](const ElementBodies& b) { return b.switchNode({}); }, 18, 22, 19);
    add("ShapeBase", typeIdOf<NodeShapeBase>(), [](const ElementBodies& b) { return b.shapeBase({}); }, 92, 96, 70);
    add("ShapeVertexV1", typeIdOf<NodeShapeVertex>(), [](const ElementBodies& b) { return b.shapeVertex(shape(1)); },
        108, 110, 79);
    add("ShapeVertexV2", typeIdOf<NodeShapeVertex>(), [](const ElementBodies& b) { return b.shapeVertex(shape(2)); },
        108, 118, 79);
    add("TriStripSet", typeIdOf<NodeShapeTriStripSet>(),
        [](const ElementBodies& b) { return b.triStripSet(shape(1)); }, 108, 110, 79);
    add("AttributeBase", typeIdOf<AttributeBase>(), [](const ElementBodies& b) { return b.attributeBase({}); }, 5, 7,
        10);
    // In JT 8 this is 5 base bytes + 2 of flags + 4 colours * 16 + 4 of shininess = 75. With flags
    // 0x000F below, three colours shrink from 16 bytes to 4, which gives 75 - 36 = 39. The JT 9
    // difference of 83 against 79 is the reflectivity that version 1 lacks.
    add("Material", typeIdOf<AttributeMaterial>(),
        [](const ElementBodies& b) { return b.material(material(0x0002, 2)); }, 75, 83, 89);
    add("MaterialGrey", typeIdOf<AttributeMaterial>(),
        [](const ElementBodies& b) { return b.material(material(0x000F, 1)); }, 39, 79, 89);
    // JT 8 stores matrix elements as 4-byte floats, later versions as 8-byte doubles: 5 + 2 + 16 *
    // 4 = 71, but 7 + 2 + 2 + 16 * 8 = 139 in JT 9. The diagonal mask below stores four elements,
    // so the same sums give 23 and 43.
    add("TransformFull", typeIdOf<AttributeGeometricTransform>(),
        [](const ElementBodies& b) { return b.geometricTransform(transform(0xFFFF)); }, 71, 139, 141);
    add("TransformDiagonal", typeIdOf<AttributeGeometricTransform>(),
        [](const ElementBodies& b) { return b.geometricTransform(transform(0x8421)); }, 23, 43, 45);
    add("PropertyBase", typeIdOf<PropertyBase>(), [](const ElementBodies& b) { return b.propertyBase(); }, 4, 6, 5);
    add("PropertyInteger", typeIdOf<PropertyInteger>(), [](const ElementBodies& b) { return b.propertyInteger(-9); },
        8, 12, 10);
    add("PropertyFloat", typeIdOf<PropertyFloatingPoint>(),
        [](const ElementBodies& b) { return b.propertyFloat(2.5f); }, 8, 12, 10);
    // Characters take two bytes each after a 4-byte length, so "key" in JT 8 is 4 + 4 + 3 * 2 =
    // 14.
    add("PropertyString", typeIdOf<PropertyString>(),
        [](const ElementBodies& b) { return b.propertyString("key"); }, 14, 18, 16);
    add("PropertyDate", typeIdOf<PropertyDate>(), [](const ElementBodies& b) { return b.propertyDate({}); }, 16, 20,
        18);
    add("PropertyLateLoaded", typeIdOf<PropertyLateLoaded>(),
        [](const ElementBodies& b) {
            return b.propertyLateLoaded(Guid::fromText("01020304-0506-0708-09-0a-0b-0c-0d-0e-0f-10"));
        },
        24, 36, 30);
    return c;
}

} // namespace

// Runs in both byte orders: the fixtures are written in the parameter's order.
class ElementRead : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(ElementRead);

// Checks sizes only; the field values are compared in the tests further down. The writer is
// checked before the reader, so a wrong fixture stops the test instead of appearing as a reader
// error.
TEST_P(ElementRead, EveryClassConsumesItsLayoutInEachVersion) {
    for (const BodyCase& c : bodyCases()) {
        SCOPED_TRACE(std::string(c.name) + " JT " + std::to_string(c.major));
        const Bytes body = c.body(ElementBodies(c.major));
        // The writer must produce the hand-counted layout...
        ASSERT_EQ(static_cast<int32_t>(body.size()), c.expectedBytes);
        // ...and the reader consume exactly that.
        ReadResult r = readBody(c.type, body, c.major, "body.bin");
        ASSERT_TRUE(r.element);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.consumed, c.expectedBytes);
    }
}

// Cuts each body at every length from 0 to one byte short of complete, so each read has to notice
// the end of data wherever it falls, inside a number as well as between fields. The full length is
// left out because it must succeed.
TEST_P(ElementRead, EveryShortenedBodyFails) {
    for (const BodyCase& c : bodyCases()) {
        const Bytes body = c.body(ElementBodies(c.major));
        for (size_t n = 0; n < body.size(); ++n) {
            SCOPED_TRACE(std::string(c.name) + " JT " + std::to_string(c.major) + " prefix " + std::to_string(n));
            ReadResult r = readBody(c.type, Bytes(body.begin(), body.begin() + static_cast<long>(n)), c.major,
                                    "prefix.bin");
            ASSERT_TRUE(r.element);
            EXPECT_FALSE(r.ok);
        }
    }
}

// Reads back the lists and IDs whose sizes alone would not reveal a wrong order or a wrong field.
// The cast result is tested together with ok, because the fields of a failed read mean nothing.
TEST_P(ElementRead, NodeListsKeepFileOrder) {
    for (int32_t major : {8, 9, 10}) {
        SCOPED_TRACE(major);
        ReadResult r = readBody(typeIdOf<NodeGroup>(), ElementBodies(major).group(groupWith({3, 4}, {5, 6, 7})),
                                major, "group.bin");
        auto g = elementCast<NodeGroup>(r.element);
        ASSERT_TRUE(g && r.ok);
        EXPECT_EQ(g->objectId, 42);
        EXPECT_EQ(g->attributeObjectIds, (std::vector<int32_t>{3, 4}));
        EXPECT_EQ(g->childObjectIds, (std::vector<int32_t>{5, 6, 7}));

        r = readBody(typeIdOf<NodePartition>(), ElementBodies(major).partition(partition(1)), major, "part.bin");
        auto p = elementCast<NodePartition>(r.element);
        ASSERT_TRUE(p && r.ok);
        EXPECT_EQ(p->fileName, "ab");

        InstanceFields inst;
        inst.childId = 77;
        r = readBody(typeIdOf<NodeInstance>(), ElementBodies(major).instance(inst), major, "inst.bin");
        auto i = elementCast<NodeInstance>(r.element);
        ASSERT_TRUE(i && r.ok);
        EXPECT_EQ(i->childObjectId, 77);

        r = readBody(typeIdOf<NodeRangeLOD>(), ElementBodies(major).rangeLOD(rangeLod()), major, "rlod.bin");
        auto l = elementCast<NodeRangeLOD>(r.element);
        ASSERT_TRUE(l && r.ok);
        EXPECT_EQ(l->rangeLimits, (std::vector<float>{1.5f, 2.5f}));
        EXPECT_FLOAT_EQ(l->center[0], 7);
        EXPECT_FLOAT_EQ(l->center[1], 8);
        EXPECT_FLOAT_EQ(l->center[2], 9);

        // -1 checks that the index is kept as a signed number, and 0 and 2 are the first and last
        // positions in the list of three children.
        for (int32_t selected : {-1, 0, 2}) {
            SwitchFields sw;
            sw.childIds = {4, 5, 6};
            sw.selectedChild = selected;
            r = readBody(typeIdOf<NodeSwitch>(), ElementBodies(major).switchNode(sw), major, "switch.bin");
            auto w = elementCast<NodeSwitch>(r.element);
            ASSERT_TRUE(w && r.ok);
            EXPECT_EQ(w->childObjectIds, (std::vector<int32_t>{4, 5, 6}));
            EXPECT_EQ(w->selectedChild, selected);
        }
    }
}

// An empty list still stores its 4-byte count, and the centre follows directly. The body is
// therefore shorter by just the two 4-byte limits, 40 - 8 = 32.
TEST_P(ElementRead, RangeLODWithEmptyLimitsStillReadsCentre) {
    RangeLODFields f = rangeLod();
    f.rangeLimits.clear();
    ReadResult r = readBody(typeIdOf<NodeRangeLOD>(), ElementBodies(10).rangeLOD(f), 10, "rlod0.bin");
    auto l = elementCast<NodeRangeLOD>(r.element);
    ASSERT_TRUE(l && r.ok);
    EXPECT_TRUE(l->rangeLimits.empty());
    EXPECT_FLOAT_EQ(l->center[2], 9);
    EXPECT_EQ(r.consumed, 40 - 8);
}

// Hand-written JT 8 material with Data Flags 0x000F: ambient, specular and
// emission are single grey values.
TEST_P(ElementRead, Jt8MaterialGreyValues) {
    ByteWriter w;
    w.u8(0).u32(0);                                 // base: state flags, inhibit flags
    w.u16(0x000F);                                  // data flags
    w.f32(0.25f);                                   // ambient grey
    w.f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f);      // diffuse
    w.f32(0.5f);                                    // specular grey
    w.f32(0.75f);                                   // emission grey
    w.f32(9.0f);                                    // shininess
    ReadResult r = readBody(typeIdOf<AttributeMaterial>(), w.bytes(), 8, "mat8.bin");
    auto m = elementCast<AttributeMaterial>(r.element);
    ASSERT_TRUE(m && r.ok);
    EXPECT_EQ(r.consumed, 5 + 2 + 4 + 16 + 4 + 4 + 4);
    // A grey value fills the first three components and alpha becomes 1, so 0.25 reads as 0.25,
    // 0.25, 0.25, 1. Diffuse is stored in full even with these flags and keeps its own alpha of
    // 0.4.
    const float ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    const float diffuse[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const float emission[4] = {0.75f, 0.75f, 0.75f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(m->ambient[i], ambient[i]);
        EXPECT_FLOAT_EQ(m->diffuse[i], diffuse[i]);
        EXPECT_FLOAT_EQ(m->specular[i], specular[i]);
        EXPECT_FLOAT_EQ(m->emission[i], emission[i]);
    }
    EXPECT_FLOAT_EQ(m->shininess, 9.0f);
}

// Whether reflectivity is stored depends on both numbers: JT 9 needs version 2, JT 10 has it at
// version 1 already, and JT 8 has none whatever the version. Where it isn't stored, its value is
// left unchecked and only the other fields are compared.
TEST_P(ElementRead, MaterialReflectivityByVersion) {
    struct Case {
        int32_t major;
        int16_t version;
        bool hasReflectivity;
    } cases[] = {{9, 2, true}, {9, 1, false}, {10, 1, true}, {8, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "JT " << c.major << " version " << c.version);
        MaterialFields f = material(0, c.version);
        f.reflectivity = 0.875f;
        ReadResult r = readBody(typeIdOf<AttributeMaterial>(), ElementBodies(c.major).material(f), c.major, "m.bin");
        auto m = elementCast<AttributeMaterial>(r.element);
        ASSERT_TRUE(m && r.ok);
        if (c.hasReflectivity) {
            EXPECT_FLOAT_EQ(m->reflectivity, 0.875f);
        }
        // These two values are the fixture's defaults, since the case sets neither. They show that
        // the remaining fields are still read from their right places with and without
        // reflectivity.
        EXPECT_FLOAT_EQ(m->diffuse[3], 0.7f);
        EXPECT_FLOAT_EQ(m->shininess, 32.0f);
    }
}

// The masks cover the diagonal, a single element, none and all. The JT 8 case passes through
// floats, yet can be compared as double because whole numbers from 100 to 115 are exact in both.
TEST_P(ElementRead, TransformMaskSelectsElements) {
    struct Case {
        uint16_t mask;
        int32_t major;
    } cases[] = {{0x8421, 9}, {0x0008, 10}, {0x0000, 9}, {0xFFFF, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " JT " << std::dec << c.major);
        ReadResult r = readBody(typeIdOf<AttributeGeometricTransform>(),
                                ElementBodies(c.major).geometricTransform(transform(c.mask)), c.major, "t.bin");
        auto t = elementCast<AttributeGeometricTransform>(r.element);
        ASSERT_TRUE(t && r.ok);
        for (int i = 0; i < 16; ++i) {
            // The highest bit belongs to element 0. Mask 0x0008 has only bit 3 set, so only
            // element 15 - 3 = 12 is read, as 112; 0x8421 has bits 15, 10, 5 and 0, which are the
            // diagonal elements 0, 5, 10 and 15.
            const bool stored = (c.mask >> (15 - i)) & 1;
            // Elements the mask leaves out must hold identity values: in a 4 by 4 matrix stored in
            // a row, the diagonal is at every fifth index.
            const double identity = (i % 5 == 0) ? 1.0 : 0.0;
            EXPECT_DOUBLE_EQ(t->matrix[i], stored ? 100.0 + i : identity) << i;
        }
    }
}

TEST_P(ElementRead, PropertyValues) {
    for (int32_t major : {8, 9, 10}) {
        SCOPED_TRACE(major);
        const ElementBodies b(major);
        // The ReadResult is a temporary that ends with this statement, so the pointer from
        // elementCast has to keep the element alive on its own for the checks that follow. The
        // same holds for the other properties below.
        auto pi = elementCast<PropertyInteger>(readBody(typeIdOf<PropertyInteger>(), b.propertyInteger(-9), major, "p").element);
        ASSERT_TRUE(pi);
        EXPECT_EQ(pi->value, -9);
        auto pf = elementCast<PropertyFloatingPoint>(
            readBody(typeIdOf<PropertyFloatingPoint>(), b.propertyFloat(2.5f), major, "p").element);
        ASSERT_TRUE(pf);
        EXPECT_FLOAT_EQ(pf->value, 2.5f);
        auto ps = elementCast<PropertyString>(readBody(typeIdOf<PropertyString>(), b.propertyString("key"), major, "p").element);
        ASSERT_TRUE(ps);
        EXPECT_EQ(ps->value, "key");
        DateFields d;
        // The year has to be read as a signed 16-bit number; read as unsigned, it would come back
        // as 65535. Month and second are the fixture's defaults.
        d.year = -1; // 0xFFFF on disk
        auto pd = elementCast<PropertyDate>(readBody(typeIdOf<PropertyDate>(), b.propertyDate(d), major, "p").element);
        ASSERT_TRUE(pd);
        EXPECT_EQ(pd->year, -1);
        EXPECT_EQ(pd->month, 5);
        EXPECT_EQ(pd->second, 45);
        const Guid seg = Guid::fromText("01020304-0506-0708-09-0a-0b-0c-0d-0e-0f-10");
        auto pl = elementCast<PropertyLateLoaded>(
            readBody(typeIdOf<PropertyLateLoaded>(), b.propertyLateLoaded(seg), major, "p").element);
        ASSERT_TRUE(pl);
        EXPECT_EQ(pl->segmentId, seg);
    }
}

// Calls the colour reader directly with one grey value followed by one full colour. The positions
// 4 and 20 show that the first call takes one float and the second four, and the third finds
// nothing left.
TEST_P(ElementRead, ReadRGBA) {
    ByteWriter w;
    w.f32(0.5f).f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f);
    const std::string path = writeTempFile("rgba.bin", w.bytes());
    std::ifstream in(path, std::ios::binary);
    DataFileReader reader(&in, 0);
    reader.setBigEndian(jt_test::defaultBigEndian());
    float c[4] = {};
    ASSERT_TRUE(readRGBA(reader, c, true));
    EXPECT_EQ(reader.tell(), 4);
    EXPECT_FLOAT_EQ(c[0], 0.5f);
    EXPECT_FLOAT_EQ(c[2], 0.5f);
    EXPECT_FLOAT_EQ(c[3], 1.0f);
    ASSERT_TRUE(readRGBA(reader, c, false));
    EXPECT_EQ(reader.tell(), 20);
    EXPECT_FLOAT_EQ(c[0], 0.1f);
    EXPECT_FLOAT_EQ(c[3], 0.4f);
    EXPECT_FALSE(readRGBA(reader, c, true)); // no more data
}

// Counts that the data cannot hold fail before anything is reserved.
TEST_P(ElementRead, UnholdableCountsFail) {
    struct Case {
        const char* name;
        Guid type;
        Bytes body;
    };
    std::vector<Case> cases;
    {
        ByteWriter w; // JT 8 NodeBase, attribute count 0x7FFFFFFF, no IDs
        // Times 4 bytes per ID, this count is 0xFFFFFFFC, which is -4 in signed 32-bit arithmetic,
        // so a size check done in 32 bits would let it through.
        w.u32(0).i32(0x7FFFFFFF);
        cases.push_back({"huge attribute count", typeIdOf<NodeBase>(), w.bytes()});
    }
    {
        ByteWriter w;
        // An ID follows the negative count, so the count itself has to be refused and not just a
        // lack of bytes.
        w.u32(0).i32(-1).i32(5);
        cases.push_back({"negative attribute count", typeIdOf<NodeBase>(), w.bytes()});
    }
    {
        ByteWriter w; // JT 8 group: node base, then child count
        // 0x40000000 IDs of 4 bytes make 2^32 bytes, which wraps to 0 in 32 bits. The one ID
        // present would then seem to be more than enough.
        w.u32(0).i32(0).i32(0x40000000).i32(1);
        cases.push_back({"huge child count", typeIdOf<NodeGroup>(), w.bytes()});
    }
    {
        ByteWriter w; // JT 10 range LOD: base, group, lod, own version, limits -1
        // The centre is complete after the limit count, so a reader that took -1 for an empty list
        // would succeed and the test would notice.
        w.u8(1).u32(0).i32(0).u8(1).i32(0).u8(1).u8(1).i32(-1).f32(0).f32(0).f32(0);
        cases.push_back({"negative range limit count", typeIdOf<NodeRangeLOD>(), w.bytes()});
    }
    {
        ByteWriter w; // JT 8 string property with MbString length 0x7FFFFFFF
        // At two bytes per character this length is 0xFFFFFFFE, which is -2 as a signed 32-bit
        // number.
        w.u32(0).i32(0x7FFFFFFF).u16('a');
        cases.push_back({"huge string length", typeIdOf<PropertyString>(), w.bytes()});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bodies are written by hand for a fixed version: the range LOD in the JT 10 layout,
        // the others in JT 8. A new case in another layout needs a change here, or it may fail for
        // the wrong reason.
        const int32_t major = c.type == typeIdOf<NodeRangeLOD>() ? 10 : 8;
        ReadResult r = readBody(c.type, c.body, major, "count.bin");
        ASSERT_TRUE(r.element);
        EXPECT_FALSE(r.ok);
    }
}

// Key bytes of the writer against hand-computed values.
TEST_P(ElementRead, WriterKeyBytes) {
    // JT 9 NodeBase with attribute 0x01020304: I16 version 1, U32 flags 0,
    // I32 count 1, I32 id, in the test's byte order.
    NodeFields f;
    // Four different bytes make the byte order visible, which an ID such as 7 would show only by
    // the place of its one non-zero byte.
    f.attributeIds = {0x01020304};
    EXPECT_EQ(ElementBodies(9).nodeBase(f),
              big() ? (Bytes{0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 1, 0x01, 0x02, 0x03, 0x04})
                    : (Bytes{0x01, 0x00, 0, 0, 0, 0, 1, 0, 0, 0, 0x04, 0x03, 0x02, 0x01}));
    // JT 10 version numbers are one byte.
    EXPECT_EQ(ElementBodies(10).propertyBase(0xA0B0C0D0u),
              big() ? (Bytes{0x01, 0xA0, 0xB0, 0xC0, 0xD0}) : (Bytes{0x01, 0xD0, 0xC0, 0xB0, 0xA0}));
    // Element frame: length 16 + 1 + 4 + body, then the GUID in file layout
    // (U32, U16, U16 in the file's order, then 8 bytes as they stand).
    const Bytes frame = frameElement(Guid::fromText("10dd1035-2ac8-11d1-9b-6b-00-80-c7-bb-59-97"), 7, Bytes{0xEE});
    // The length is 16 + 1 + 4 + 1 = 22 and leaves out its own 4 bytes, so the frame is 26 bytes
    // long. Only the length, the first three GUID groups and the object ID change with the byte
    // order.
    const Bytes expected =
        big() ? Bytes{0, 0, 0, 22, 0x10, 0xDD, 0x10, 0x35, 0x2A, 0xC8, 0x11, 0xD1, 0x9B, 0x6B,
                      0x00, 0x80, 0xC7, 0xBB, 0x59, 0x97, 0x00, 0, 0, 0, 7, 0xEE}
              : Bytes{22, 0, 0, 0, 0x35, 0x10, 0xDD, 0x10, 0xC8, 0x2A, 0xD1, 0x11, 0x9B, 0x6B,
                      0x00, 0x80, 0xC7, 0xBB, 0x59, 0x97, 0x00, 7, 0, 0, 0, 0xEE};
    EXPECT_EQ(frame, expected);
    // The end marker has a GUID of sixteen 0xFF bytes and nothing after it, so its length is 16
    // and it takes 20 bytes in all. The GUID looks the same in both orders; only the length is
    // swapped.
    const Bytes length16 = big() ? Bytes{0, 0, 0, 16} : Bytes{16, 0, 0, 0};
    Bytes end = length16;
    end.insert(end.end(), 16, 0xFF);
    EXPECT_EQ(endOfElements(), end);
}
