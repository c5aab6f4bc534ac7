// What the OpenSceneGraph tree carries beyond geometry: names, properties as
// user values, levels of detail, switches, transparency, vertex colours and
// texture coordinates of JT 8 raw records, deferred part files, and the
// summary line of a read that lost shapes. Every file is written to the
// scratch folder and read through the osgDB registry with the built plugin.
#include <cfloat>
#include <string>
#include <vector>

#include <osg/Depth>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LOD>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/ProxyNode>
#include <osg/Switch>
#include <osg/ValueObject>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/Options>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include "SceneFile.h"
#include "tests/support/ShapeWriter.h"

using namespace plugin_test;

namespace {

// Element type that addShape writes into a shape segment's frame. It matches the triStripSet nodes
// these fixtures build.
const Guid kTriStripSet = typeIdOf<jt_toolkit::ElementShapeLODTriStripSet>();

// Follows child indices down from node: {0, 1} is the second child of the first child. An empty
// path gives node itself; a null node, a node that is no group or an index past the end gives
// nullptr. Callers that use the result unchecked first assert the tree's shape.
osg::Node* childAt(osg::Node* node, std::initializer_list<unsigned> path) {
    for (unsigned i : path) {
        osg::Group* g = node ? node->asGroup() : nullptr;
        if (!g || i >= g->getNumChildren()) return nullptr;
        node = g->getChild(i);
    }
    return node;
}

// Like readScene, but with a plugin option string. A failed read is recorded with EXPECT, so the
// test goes on and may get a null node. The result r holds the node until the returned ref_ptr has
// taken its own reference.
osg::ref_ptr<osg::Node> readWithOptions(const std::string& path, const std::string& optionString) {
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options(optionString);
    osgDB::ReaderWriter::ReadResult r = osgDB::Registry::instance()->readNode(path, options.get());
    EXPECT_EQ(r.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED) << path;
    return r.getNode();
}

// One triangle at x, with normals; colours and texture coordinates when asked.
jt_test::Jt8Shape triangleAt(float x, bool withColours = false) {
    jt_test::Jt8Shape t;
    t.primitives = {0, 3};
    // Flat list, three floats per vertex: x = 4 gives (4,0,0), (5,0,0) and (4,1,0). The first
    // vertex carries x itself, which is what firstX reads back.
    t.coordinates = {x, 0, 0, x + 1, 0, 0, x, 1, 0};
    t.normalBinding = 1;
    t.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    if (withColours) {
        t.colorBinding = 1;
        // Three floats per vertex, without alpha. The components are exactly representable as
        // floats, so the tests can compare them with ==.
        t.colors = {1, 0, 0, 0, 0.5f, 0, 0, 0, 0.25f};
        t.textureBinding = 1;
        t.textureCoords = {0, 0, 1, 0, 0.5f, 1};
    }
    return t;
}

// Shape node shapeId with its geometry, a triangle at x, in segment n (JT 8
// data: for JT 8 files only).
void addShape(SceneFile& s, int32_t shapeId, int32_t keyId, int n, float x, std::vector<int32_t> attrs = {},
              bool withColours = false) {
    // The node and the segment are joined only by the GUID made from n, so n must differ between
    // the shapes of one file. The reference takes atom IDs keyId and keyId + 1; the next fixture
    // atom must stay clear of both.
    s.triStripSet(shapeId, std::move(attrs)).shapeImpl(shapeId, keyId, shapeSegmentGuid(n));
    s.shapeSegment(shapeSegmentGuid(n), kTriStripSet, jt_test::writeJt8Shape(triangleAt(x, withColours)));
}

// Tells which triangle a geode holds by the x given to addShape. It returns -1 for a null node, a
// node that is no geode, a drawable count other than one, or no vertices; the fixtures use x
// values of 0 and above, so -1 cannot be mistaken for a triangle.
float firstX(osg::Node* node) {
    auto* geode = dynamic_cast<osg::Geode*>(node);
    if (!geode || geode->getNumDrawables() != 1) return -1;
    auto* v = dynamic_cast<const osg::Vec3Array*>(geode->getDrawable(0)->asGeometry()->getVertexArray());
    return v && !v->empty() ? (*v)[0].x() : -1;
}

// Looks at the node's own state set and not at its parents', so null means that the node inherits
// its material, if there is one.
const osg::Material* materialOf(const osg::Node* node) {
    const osg::StateSet* ss = node ? node->getStateSet() : nullptr;
    return ss ? dynamic_cast<const osg::Material*>(ss->getAttribute(osg::StateAttribute::MATERIAL)) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Names

TEST(SceneNames, EveryNodeCarriesItsJtName) {
    SceneFile s(8);
    // Partition 1 -> instances 6 (transform 41, named) and 7 (no transform)
    // of part 2 (transform 40) -> group 3 (no name) -> shape 4 (no name) and
    // shape 5 (named).
    s.partition(1, {6, 7}).instance(6, 2, {41}).instance(7, 2).part(2, {3}, {40}).group(3, {4, 5});
    // The atom IDs in this fixture are spaced by ten because each shape reference and each name
    // takes two: 100 and 101 here, 110 and 111 for shape 5.
    addShape(s, 4, 100, 1, 1.0f);
    addShape(s, 5, 110, 2, 2.0f);
    s.translation(40, 1, 0, 0).translation(41, 0, 5, 0);
    s.named(1, 200, "assembly.asm;0;0:").named(2, 210, "Bracket").named(5, 220, "Screw M4 ").named(6, 230, "Copy");
    osg::ref_ptr<osg::Node> root = readScene(s.write("names.jt"));
    // Instance 6 becomes a MatrixTransform because of transform 41, while instance 7 adds no node
    // of its own. Part 2 becomes two nodes, a MatrixTransform for transform 40 with a Group below.
    // The assertion also guards the unchecked childAt calls that follow.
    ASSERT_EQ(treeText(root.get()), "Group[MatrixTransform[MatrixTransform[Group[Group[Geode Geode]]]] "
                                    "MatrixTransform[Group[Group[Geode Geode]]]]");
    EXPECT_EQ(root->getName(), "assembly.asm;0;0:");
    // The instance's transform carries the instance's name; the shared part
    // keeps its own.
    EXPECT_EQ(childAt(root.get(), {0})->getName(), "Copy");
    // The same pointer under both instances shows that part 2 is converted once and shared. This
    // is why an instance's name must not be written onto the part: it would show up under the
    // other instance too.
    osg::Node* transform = childAt(root.get(), {0, 0});
    EXPECT_EQ(transform, childAt(root.get(), {1}));
    // One JT node, two OSG nodes: both carry the name.
    EXPECT_EQ(transform->getName(), "Bracket");
    EXPECT_EQ(childAt(transform, {0})->getName(), "Bracket");
    // A node without a name keeps an empty one.
    EXPECT_EQ(childAt(transform, {0, 0})->getName(), "");
    // A shape without a name: the nearest named ancestor's; with one, its own
    // (exactly as stored, trailing space included).
    EXPECT_EQ(childAt(transform, {0, 0, 0})->getName(), "Bracket");
    EXPECT_EQ(childAt(transform, {0, 0, 1})->getName(), "Screw M4 ");
}

// ---------------------------------------------------------------------------
// Properties

TEST(SceneUserValues, EveryPropertyTypeBecomesAUserValue) {
    // Keys have even atom IDs and their values the odd ID after them, so each pair below reads
    // {key, key + 1}. Transform 40 is there to split part 2 into two OSG nodes, which lets the
    // test see which one gets the values.
    SceneFile s(8);
    s.partition(1, {2}).part(2, {3}, {40}).translation(40, 0, 0, 1);
    addShape(s, 3, 100, 1, 0.0f);
    jt_test::DateFields date;
    date.year = 2024;
    date.month = 3;
    date.day = 7;
    date.hour = 9;
    date.minute = 5;
    date.second = 0;
    s.stringAtom(200, "Material::").stringAtom(201, "Steel");
    s.stringAtom(202, "Count::").intAtom(203, -42);
    s.stringAtom(204, "Mass::").floatAtom(205, 1.25f);
    s.stringAtom(206, "Created::").dateAtom(207, date);
    s.stringAtom(208, "JT_PROP_MEASUREMENT_UNITS").stringAtom(209, "Millimeters");
    s.stringAtom(210, "JT_LLPROP_METADATA").lateLoadedAtom(211, shapeSegmentGuid(9));
    // Fields out of their range are written as they stand, as a formatted
    // print of "%04d-%02d-%02d %02d:%02d:%02d" gives them.
    jt_test::DateFields odd;
    odd.year = -7;
    odd.month = 12;
    odd.day = 31;
    odd.hour = 23;
    odd.minute = 59;
    odd.second = 59;
    jt_test::DateFields far;
    far.year = 32767;
    far.month = -1;
    far.day = 100;
    far.hour = 0;
    far.minute = -32768;
    far.second = 5;
    s.stringAtom(212, "Odd::").dateAtom(213, odd).stringAtom(214, "Far::").dateAtom(215, far);
    // One table entry with eight pairs, one for each value type and special case checked below.
    s.properties(2, {{200, 201}, {202, 203}, {204, 205}, {206, 207}, {208, 209}, {210, 211}, {212, 213}, {214, 215}});
    // addShape has already queued the geometry reference for node 3. This pair joins it in the
    // same table entry, so the geode's check covers a visible and a withheld property side by
    // side.
    s.stringAtom(220, "Colour::").stringAtom(221, "red").properties(3, {{220, 221}});
    osg::ref_ptr<osg::Node> root = readScene(s.write("user_values.jt"));
    ASSERT_EQ(treeText(root.get()), "Group[MatrixTransform[Group[Geode]]]");
    // Path {0} is the MatrixTransform of part 2 and {0, 0} the Group below it.
    osg::Node* part = childAt(root.get(), {0, 0});

    std::string text;
    EXPECT_TRUE(part->getUserValue("Material::", text));
    EXPECT_EQ(text, "Steel");
    int count = 0;
    EXPECT_TRUE(part->getUserValue("Count::", count));
    EXPECT_EQ(count, -42);
    float mass = 0;
    EXPECT_TRUE(part->getUserValue("Mass::", mass));
    EXPECT_EQ(mass, 1.25f);
    // Stored as float: not readable as another type.
    double asDouble = 0;
    EXPECT_FALSE(part->getUserValue("Mass::", asDouble));
    // Dates come out as strings, with month and day as stored and padded to two digits: month 3
    // gives "03".
    EXPECT_TRUE(part->getUserValue("Created::", text));
    EXPECT_EQ(text, "2024-03-07 09:05:00");
    // The width in "%04d" counts the sign, so -7 becomes "-007" and not "-0007".
    EXPECT_TRUE(part->getUserValue("Odd::", text));
    EXPECT_EQ(text, "-007-12-31 23:59:59");
    // A width is a minimum: 100 and -32768 are written in full. Month -1 follows the separating
    // dash, which gives the double dash in "32767--1-100".
    EXPECT_TRUE(part->getUserValue("Far::", text));
    EXPECT_EQ(text, "32767--1-100 00:-32768:05");
    EXPECT_TRUE(part->getUserValue("JT_PROP_MEASUREMENT_UNITS", text));
    EXPECT_EQ(text, "Millimeters");
    // Late-loaded properties name segments and are not copied.
    EXPECT_FALSE(part->getUserValue("JT_LLPROP_METADATA", text));
    // Where one JT node becomes two, the lower one holds the values.
    EXPECT_FALSE(childAt(root.get(), {0})->getUserValue("Material::", text));
    // A shape's properties go to its geode, without its geometry reference.
    osg::Node* geode = childAt(root.get(), {0, 0, 0});
    EXPECT_TRUE(geode->getUserValue("Colour::", text));
    EXPECT_EQ(text, "red");
    EXPECT_FALSE(geode->getUserValue("JT_LLPROP_SHAPEIMPL", text));
    // The measurement unit also reaches the root.
    EXPECT_TRUE(root->getUserValue("units", text));
    EXPECT_EQ(text, "Millimeters");
}

// Node 2 does have a property, its name, so this covers a filled property table without a unit
// entry, not just an empty one.
TEST(SceneUserValues, NoUnitsWithoutAUnitProperty) {
    SceneFile s(10);
    s.partition(1, {2}).group(2, {}).named(2, 200, "G");
    osg::ref_ptr<osg::Node> root = readScene(s.write("no_units.jt"));
    ASSERT_TRUE(root);
    std::string text;
    EXPECT_FALSE(root->getUserValue("units", text));
}

// Sends the converted scene through OSG's own text format and back, which shows that names and
// typed values are ordinary OSG data that its serializers can write.
TEST(SceneUserValues, NamesAndValuesSurviveOsgt) {
    SceneFile s(9);
    s.partition(1, {2}).part(2, {}).named(2, 200, "Bracket").stringAtom(202, "Count::").intAtom(203, 7);
    s.properties(2, {{202, 203}});
    osg::ref_ptr<osg::Node> root = readScene(s.write("osgt_source.jt"));
    ASSERT_TRUE(root);
    // The extension picks the writer, so the .osgt ending matters.
    const std::string out = jt_test::tempDir() + "/osgt_copy.osgt";
    ASSERT_TRUE(osgDB::writeNodeFile(*root, out));
    osg::ref_ptr<osg::Node> back = osgDB::readRefNodeFile(out);
    ASSERT_TRUE(back);
    // Part 2 has no transform here, so it is a single Group directly below the root.
    osg::Node* part = childAt(back.get(), {0});
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getName(), "Bracket");
    int count = 0;
    // Read as int on purpose: the type must survive the round trip as well as the number.
    EXPECT_TRUE(part->getUserValue("Count::", count));
    EXPECT_EQ(count, 7);
}

// ---------------------------------------------------------------------------
// Levels of detail

TEST(SceneLOD, RangeLODBecomesAnOsgLODWithItsRanges) {
    struct Case {
        const char* name;
        // Upper limits as written to the file, one per level when complete.
        std::vector<float> limits;
        // Expected (min, max) of each child. A level starts where the one before it ends, the
        // first at 0: limits {10, 100, 1000} give 0 to 10, 10 to 100 and 100 to 1000.
        std::vector<std::pair<float, float>> ranges;
    };
    const Case cases[] = {
        {"three", {10, 100, 1000}, {{0, 10}, {10, 100}, {100, 1000}}},
        // Missing limits are FLT_MAX: the highest level is visible from near.
        {"too_few", {10}, {{0, 10}, {10, FLT_MAX}, {FLT_MAX, FLT_MAX}}},
        {"none", {}, {{0, FLT_MAX}, {FLT_MAX, FLT_MAX}, {FLT_MAX, FLT_MAX}}},
        // Extra limits are ignored.
        {"too_many", {1, 2, 3, 4, 5}, {{0, 1}, {1, 2}, {2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneFile s(8);
        const float center[3] = {1.5f, -2, 3};
        s.partition(1, {2}).rangeLOD(2, {3, 4, 5}, c.limits, center);
        // Each level's triangle sits at x equal to its index, so firstX below proves that the
        // children kept their order.
        addShape(s, 3, 100, 1, 0.0f);
        addShape(s, 4, 110, 2, 1.0f);
        addShape(s, 5, 120, 3, 2.0f);
        s.named(2, 200, "Levels");
        // The case name goes into the file name, so each case has a file of its own.
        osg::ref_ptr<osg::Node> root = readScene(s.write(std::string("lod_") + c.name + ".jt"));
        auto* lod = dynamic_cast<osg::LOD*>(childAt(root.get(), {0}));
        ASSERT_NE(lod, nullptr);
        EXPECT_EQ(lod->getName(), "Levels");
        ASSERT_EQ(lod->getNumChildren(), 3u);
        ASSERT_EQ(lod->getNumRanges(), 3u);
        for (unsigned i = 0; i < 3; ++i) {
            EXPECT_EQ(firstX(lod->getChild(i)), float(i)) << i;
            // Limits pass through without arithmetic, so exact float comparison is right here.
            EXPECT_EQ(lod->getMinRange(i), c.ranges[i].first) << i;
            EXPECT_EQ(lod->getMaxRange(i), c.ranges[i].second) << i;
        }
        // In the other centre modes OSG can take the bounding sphere's centre, and the stored
        // centre would then have no effect on the distance.
        EXPECT_EQ(lod->getCenterMode(), osg::LOD::USER_DEFINED_CENTER);
        EXPECT_EQ(lod->getCenter(), osg::Vec3(1.5f, -2, 3));
        // The limits are distances. In OSG's other range mode the same numbers would be read as
        // sizes on screen in pixels.
        EXPECT_EQ(lod->getRangeMode(), osg::LOD::DISTANCE_FROM_EYE_POINT);
    }
}

TEST(SceneLOD, LevelThatMakesNothingKeepsItsPlace) {
    SceneFile s(8);
    // Level 0 is a node that converts to nothing; level 1 still gets its range.
    s.partition(1, {2}).rangeLOD(2, {3, 4}, {5, 50}).nodeBase(3);
    addShape(s, 4, 100, 1, 7.0f);
    osg::ref_ptr<osg::Node> root = readScene(s.write("lod_gap.jt"));
    auto* lod = dynamic_cast<osg::LOD*>(childAt(root.get(), {0}));
    ASSERT_NE(lod, nullptr);
    ASSERT_EQ(lod->getNumChildren(), 2u);
    // The empty group holds index 0. Without it the triangle would move up to child 0 and be shown
    // from 0 to 5 instead of from 5 to 50.
    EXPECT_EQ(treeText(lod->getChild(0)), "Group[]");
    EXPECT_EQ(firstX(lod->getChild(1)), 7.0f);
    EXPECT_EQ(lod->getMinRange(1), 5.0f);
    EXPECT_EQ(lod->getMaxRange(1), 50.0f);
}

// With lod=N the node becomes a plain Group holding the chosen level, so nothing is left to switch
// by distance. Levels count from 0.
TEST(SceneLOD, OptionKeepsOneLevelAsAGroup) {
    SceneFile s(8);
    s.partition(1, {2}).rangeLOD(2, {3, 4, 5}, {10, 100}).lod(6, {});
    addShape(s, 3, 100, 1, 0.0f);
    addShape(s, 4, 110, 2, 1.0f);
    addShape(s, 5, 120, 3, 2.0f);
    const std::string path = s.write("lod_option.jt");
    struct Case {
        const char* option;
        float x;
    };
    // Level 1; a level beyond the last gives the last.
    for (const Case& c : {Case{"lod=1", 1.0f}, Case{"lod=0", 0.0f}, Case{"lod=9", 2.0f}}) {
        SCOPED_TRACE(c.option);
        osg::ref_ptr<osg::Node> root = readWithOptions(path, c.option);
        ASSERT_EQ(treeText(root.get()), "Group[Group[Geode]]");
        EXPECT_EQ(dynamic_cast<osg::LOD*>(childAt(root.get(), {0})), nullptr);
        EXPECT_EQ(firstX(childAt(root.get(), {0, 0})), c.x);
    }
}

TEST(SceneLOD, OptionsAreDeclared) {
    // Asking by extension makes the registry load the plugin if it is not loaded yet, so this test
    // does not depend on an earlier read.
    osgDB::ReaderWriter* rw = osgDB::Registry::instance()->getReaderWriterForExtension("jt");
    ASSERT_NE(rw, nullptr);
    const osgDB::ReaderWriter::FormatDescriptionMap& options = rw->supportedOptions();
    // The keys are compared as literal text, "<N>" included, so rewording a declared option breaks
    // this test.
    EXPECT_EQ(options.count("lod=<N>"), 1u);
    EXPECT_EQ(options.count("allSwitchChildren"), 1u);
    EXPECT_EQ(options.count("noExternalReferences"), 1u);
}

// ---------------------------------------------------------------------------
// Switches

TEST(SceneSwitch, OnlyTheSelectedChildIsOn) {
    struct Case {
        int32_t selected;
        const char* options;
        // Expected on/off value per child, in child order. The selection counts from 0, so 1 turns
        // on the middle child.
        std::vector<bool> on;
    };
    const Case cases[] = {
        {1, "", {false, true, false}},
        {-1, "", {false, false, false}},
        {3, "", {false, false, false}}, // names no child
        {1, "allSwitchChildren", {true, true, true}},
        {-1, "allSwitchChildren", {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.selected) + " " + c.options);
        // The writer builds element bodies for the given major version, so the same switch is read
        // back from three file versions.
        for (int32_t major : {8, 9, 10}) {
            SCOPED_TRACE(major);
            SceneFile s(major);
            s.partition(1, {2}).switchNode(2, {3, 4, 5}, c.selected).group(3, {}).group(4, {}).group(5, {});
            s.named(2, 200, "Variants").named(4, 210, "Second");
            // The name joins selection and version, such as switch_110.jt for child 1 in JT 10.
            // The allSwitchChildren cases use the same names again and write each file anew before
            // reading it.
            osg::ref_ptr<osg::Node> root = readWithOptions(
                s.write("switch_" + std::to_string(c.selected) + std::to_string(major) + ".jt"), c.options);
            auto* choice = dynamic_cast<osg::Switch*>(childAt(root.get(), {0}));
            ASSERT_NE(choice, nullptr);
            EXPECT_EQ(choice->getName(), "Variants");
            ASSERT_EQ(choice->getNumChildren(), 3u);
            EXPECT_EQ(choice->getChild(1)->getName(), "Second");
            // Compares the whole value list at once, so a missing entry fails as well as a wrong
            // one.
            EXPECT_EQ(choice->getValueList(), c.on);
        }
    }
}

// ---------------------------------------------------------------------------
// Transparency

TEST(SceneTransparency, MaterialBelowFullAlphaBlends) {
    SceneFile s(9);
    jt_test::MaterialFields glass;
    // The fourth diffuse component is alpha: 0.3 should blend, and 1.0 below should not.
    glass.diffuse[3] = 0.3f;
    jt_test::MaterialFields solid;
    solid.diffuse[3] = 1.0f;
    s.partition(1, {2, 3}).group(2, {}, {10}).group(3, {}, {11}).material(10, glass).material(11, solid);
    osg::ref_ptr<osg::Node> root = readScene(s.write("transparent.jt"));
    ASSERT_EQ(treeText(root.get()), "Group[Group[] Group[]]");
    const osg::StateSet* clear = childAt(root.get(), {0})->getStateSet();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->getMode(GL_BLEND), static_cast<osg::StateAttribute::GLModeValue>(osg::StateAttribute::ON));
    // Blending needs the right drawing order: OSG sorts the transparent bin by depth and draws it
    // after the opaque one.
    EXPECT_EQ(clear->getRenderingHint(), static_cast<int>(osg::StateSet::TRANSPARENT_BIN));
    // Depth writes stay on: no depth attribute turns them off.
    EXPECT_EQ(clear->getAttribute(osg::StateAttribute::DEPTH), nullptr);
    ASSERT_NE(materialOf(childAt(root.get(), {0})), nullptr);
    EXPECT_EQ(materialOf(childAt(root.get(), {0}))->getDiffuse(osg::Material::FRONT).a(), 0.3f);

    const osg::StateSet* opaque = childAt(root.get(), {1})->getStateSet();
    ASSERT_NE(opaque, nullptr);
    // The state set exists because it carries the material. Its empty mode list shows that no
    // blend mode was set, not even an explicit OFF.
    EXPECT_TRUE(opaque->getModeList().empty());
    EXPECT_EQ(opaque->getRenderingHint(), static_cast<int>(osg::StateSet::DEFAULT_BIN));
}

// ---------------------------------------------------------------------------
// JT 8 raw vertex records: colours and texture coordinates

TEST(SceneVertexColours, RawRecordColoursTrackACopyOfTheMaterial) {
    SceneFile s(8);
    // Group 2 holds material 10 for both shapes: 3 with colours, 4 without.
    jt_test::MaterialFields m;
    // Full alpha keeps blending out of this test.
    m.diffuse[3] = 1.0f;
    s.partition(1, {2}).group(2, {3, 4}, {10}).material(10, m);
    // Both shapes inherit the same material and differ in their vertex colours, so any difference
    // in their state comes from the colours.
    addShape(s, 3, 100, 1, 0.0f, {}, true);
    addShape(s, 4, 110, 2, 5.0f, {}, false);
    osg::ref_ptr<osg::Node> root = readScene(s.write("vertex_colours.jt"));
    ASSERT_EQ(treeText(root.get()), "Group[Group[Geode Geode]]");
    auto* coloured = dynamic_cast<osg::Geode*>(childAt(root.get(), {0, 0}));
    ASSERT_NE(coloured, nullptr);
    const osg::Geometry* g = coloured->getDrawable(0)->asGeometry();
    const auto* rgba = dynamic_cast<const osg::Vec4Array*>(g->getColorArray());
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(g->getColorArray()->getBinding(), osg::Array::BIND_PER_VERTEX);
    // The record has three components per colour; the reader's fourth is alpha 1.
    EXPECT_EQ(std::vector<osg::Vec4f>(rgba->begin(), rgba->end()),
              (std::vector<osg::Vec4f>{{1, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0, 0.25f, 1}}));
    const auto* uv = dynamic_cast<const osg::Vec2Array*>(g->getTexCoordArray(0));
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(std::vector<osg::Vec2f>(uv->begin(), uv->end()), (std::vector<osg::Vec2f>{{0, 0}, {1, 0}, {0.5f, 1}}));

    // The geode tracks ambient and diffuse on a copy of the group's material.
    const osg::Material* shared = materialOf(childAt(root.get(), {0}));
    const osg::Material* own = materialOf(coloured);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(own, nullptr);
    // Colour tracking is a setting of the material itself. Set on the shared object, it would also
    // reach shape 4, which has no colours to track.
    EXPECT_NE(own, shared);
    EXPECT_EQ(own->getColorMode(), osg::Material::AMBIENT_AND_DIFFUSE);
    // Vertex colours replace ambient and diffuse alone, so the copy must bring along the rest of
    // the group's material.
    EXPECT_EQ(own->getSpecular(osg::Material::FRONT), shared->getSpecular(osg::Material::FRONT));
    EXPECT_EQ(own->getShininess(osg::Material::FRONT), shared->getShininess(osg::Material::FRONT));
    // The shared material is unchanged.
    EXPECT_EQ(shared->getColorMode(), osg::Material::OFF);
    // The shape without colours keeps inheriting it.
    osg::Node* plain = childAt(root.get(), {0, 1});
    EXPECT_EQ(materialOf(plain), nullptr);
    // The cast relies on the tree text asserted above, which shows this child to be a Geode.
    EXPECT_EQ(static_cast<osg::Geode*>(plain)->getDrawable(0)->asGeometry()->getColorArray(), nullptr);
}

// With no material above it, the geode still needs one of its own, because the colour mode that
// makes vertex colours count under lighting is part of the material.
TEST(SceneVertexColours, ColouredShapeWithoutAnyMaterialGetsOne) {
    SceneFile s(8);
    s.partition(1, {2}).group(2, {3});
    addShape(s, 3, 100, 1, 0.0f, {}, true);
    osg::ref_ptr<osg::Node> root = readScene(s.write("vertex_colours_alone.jt"));
    const osg::Material* own = materialOf(childAt(root.get(), {0, 0}));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getColorMode(), osg::Material::AMBIENT_AND_DIFFUSE);
    // Vertex colours have alpha 1: not blended.
    EXPECT_TRUE(childAt(root.get(), {0, 0})->getStateSet()->getModeList().empty());
}

// ---------------------------------------------------------------------------
// Deferred part files

TEST(SceneProxy, NoExternalReferencesDefersPartFilesToProxyNodes) {
    const std::string dir = jt_test::tempDir() + "/proxy";
    // The folder must exist before the two writes below, whose names are relative to the scratch
    // folder.
    osgDB::makeDirectory(dir);
    {
        SceneFile part(8);
        part.partition(1, {2}).part(2, {3});
        // The triangle at x = 4 marks this file's geometry, so it can be recognised both when
        // loaded alone and when read in place.
        addShape(part, 3, 100, 1, 4.0f);
        part.write("proxy/wheel.jt");
    }
    SceneFile s(8);
    // Partitions naming wheel.jt (found), gone.jt (not found), a script.
    s.partition(1, {2}).group(2, {10, 11, 12});
    // Instance 10 has a transform and so becomes a MatrixTransform above its proxy. Instances 11
    // and 12 have none, so the nodes of partitions 21 and 22 stand directly below group 2.
    s.instance(10, 20, {40}).instance(11, 21).instance(12, 22).translation(40, 0, 3, 0);
    s.partitionNaming(20, "wheel.jt").partitionNaming(21, "gone.jt").partitionNaming(22, "run.lua");
    s.named(20, 200, "wheel.part;0;0:").named(10, 210, "front wheel");
    const std::string top = s.write("proxy/car.jt");

    testing::internal::CaptureStderr();
    osg::ref_ptr<osg::Node> root = readWithOptions(top, "noExternalReferences");
    // Silence is part of what is tested: with this option the missing gone.jt and the script cause
    // no message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // treeText prints a ProxyNode as "Group", since it is one, so the tree text cannot tell the
    // three apart. The casts below do.
    ASSERT_EQ(treeText(root.get()), "Group[Group[MatrixTransform[Group[]] Group[] Group[]]]");
    EXPECT_EQ(childAt(root.get(), {0, 0})->getName(), "front wheel");
    auto* proxy = dynamic_cast<osg::ProxyNode*>(childAt(root.get(), {0, 0, 0}));
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->getName(), "wheel.part;0;0:");
    ASSERT_EQ(proxy->getNumFileNames(), 1u);
    // The proxy holds the resolved path and not the bare "wheel.jt" of the partition, so it can be
    // loaded whatever the current directory.
    EXPECT_EQ(proxy->getFileName(0), osgDB::getRealPath(dir + "/wheel.jt"));
    // In this mode OSG's database pager fetches the file when the scene is viewed; reading car.jt
    // does not load it.
    EXPECT_EQ(proxy->getLoadingExternalReferenceMode(), osg::ProxyNode::DEFER_LOADING_TO_DATABASE_PAGER);
    // The rest as before: plain empty groups.
    EXPECT_EQ(dynamic_cast<osg::ProxyNode*>(childAt(root.get(), {0, 1})), nullptr);
    EXPECT_EQ(dynamic_cast<osg::ProxyNode*>(childAt(root.get(), {0, 2})), nullptr);
    // The named file is the part: reading it gives the triangle.
    osg::ref_ptr<osg::Node> loaded = osgDB::readRefNodeFile(proxy->getFileName(0));
    EXPECT_EQ(firstX(childAt(loaded.get(), {0, 0})), 4.0f);

    // Without the option the part is read in place.
    testing::internal::CaptureStderr();
    osg::ref_ptr<osg::Node> whole = readScene(top);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dynamic_cast<osg::ProxyNode*>(childAt(whole.get(), {0, 0, 0})), nullptr);
    // Six steps down: group 2, the instance's transform, partition 20, the root of wheel.jt, its
    // part and the geode.
    EXPECT_EQ(firstX(childAt(whole.get(), {0, 0, 0, 0, 0, 0})), 4.0f);
}

// ---------------------------------------------------------------------------
// Summary of lost shapes

TEST(SceneLostShapes, OneLineNamesTheLostParts) {
    SceneFile s(8);
    // Parts "Bolt" and "Nut" name segments that are not in the file; part
    // "Washer" has its geometry.
    s.partition(1, {2, 3, 4}).part(2, {5}).part(3, {6}).part(4, {7}).group(6, {8});
    // A reference without a matching shapeSegment call makes a lost shape: the node names a GUID
    // that the file does not hold.
    s.triStripSet(5).shapeImpl(5, 100, shapeSegmentGuid(5));
    s.triStripSet(8).shapeImpl(8, 110, shapeSegmentGuid(6));
    addShape(s, 7, 120, 7, 1.0f);
    s.named(2, 200, "Bolt").named(3, 210, "Nut").named(4, 220, "Washer").named(6, 230, "Nut body");
    testing::internal::CaptureStderr();
    osg::ref_ptr<osg::Node> root = readScene(s.write("lost_two.jt"));
    const std::string err = testing::internal::GetCapturedStderr();
    // Compares the whole output, so an extra line fails too. There is one line per missing segment
    // in tree order, then the summary with the bare file name. All three shapes count towards the
    // total; only the two lost ones are named.
    EXPECT_EQ(err, "Failed load segment about " + shapeSegmentGuid(5).toString() +
                       "\n"
                       "Failed load segment about " +
                       shapeSegmentGuid(6).toString() +
                       "\n"
                       "Warning: lost_two.jt: 2 of 3 shapes not read: Bolt, Nut\n");
}

// The counterpart of the test above: when each shape is read, there is no summary, not even one
// that counts zero.
TEST(SceneLostShapes, NoLineWhenNothingIsLost) {
    SceneFile s(8);
    s.partition(1, {2}).part(2, {3}).named(2, 200, "Bolt");
    addShape(s, 3, 100, 1, 0.0f);
    testing::internal::CaptureStderr();
    osg::ref_ptr<osg::Node> root = readScene(s.write("lost_none.jt"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(treeText(root.get()), "Group[Group[Geode]]");
}

TEST(SceneLostShapes, TenNamesThenTheCountOfTheRest) {
    SceneFile s(8);
    // Twelve lost shapes, 20..31, all in part "Crate".
    std::vector<int32_t> shapes;
    for (int32_t k = 0; k < 12; ++k) shapes.push_back(20 + k);
    s.partition(1, {2}).part(2, {3}).named(2, 200, "Crate").group(3, shapes);
    // Step 2 in the key IDs leaves room for the value atoms: 300 and 301 for the first shape, 322
    // and 323 for the last. The segments are 40 to 51.
    for (int32_t k = 0; k < 12; ++k) s.triStripSet(20 + k).shapeImpl(20 + k, 300 + 2 * k, shapeSegmentGuid(40 + k));
    testing::internal::CaptureStderr();
    readScene(s.write("lost_many.jt"));
    const std::string err = testing::internal::GetCapturedStderr();
    // The lines about the single segments come before the summary, so the comparison starts where
    // the summary does and runs to the end of the output.
    const size_t at = err.find("Warning: lost_many.jt: ");
    ASSERT_NE(at, std::string::npos) << err;
    const std::string summary = err.substr(at);
    std::string expected = "Warning: lost_many.jt: 12 of 12 shapes not read: ";
    // The name appears ten times because the list has one entry per shape and does not merge equal
    // names. That leaves 12 - 10 = 2 for the closing count.
    for (int k = 0; k < 10; ++k) expected += std::string(k ? ", " : "") + "Crate";
    expected += " and 2 more\n";
    EXPECT_EQ(summary, expected);
}

TEST(SceneLOD, OptionWithoutALevelNumberIsIgnoredWithALine) {
    SceneFile s(8);
    s.partition(1, {2}).rangeLOD(2, {3, 4}, {10});
    addShape(s, 3, 100, 1, 0.0f);
    addShape(s, 4, 110, 2, 1.0f);
    const std::string path = s.write("lod_bad_option.jt");
    // No digits, a negative number and a word: none of them is a level number.
    for (const char* option : {"lod=", "lod=-1", "lod=two"}) {
        SCOPED_TRACE(option);
        testing::internal::CaptureStderr();
        osg::ref_ptr<osg::Node> root = readWithOptions(path, option);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Ignored the option ") + option + ", not a level number\n");
        auto* lod = dynamic_cast<osg::LOD*>(childAt(root.get(), {0}));
        // The bad option must not cost any levels: the node stays a full LOD with both children,
        // as if no option had been given.
        ASSERT_NE(lod, nullptr);
        EXPECT_EQ(lod->getNumChildren(), 2u);
    }
}

TEST(SceneLostShapes, UnnamedShapeIsNamedByItsSegment) {
    SceneFile s(8);
    // Shape 4 has its own name but no part above it; shape 5 has neither.
    s.partition(1, {2}).group(2, {4, 5}).named(4, 200, "Pin");
    s.triStripSet(4).shapeImpl(4, 100, shapeSegmentGuid(3));
    s.triStripSet(5).shapeImpl(5, 110, shapeSegmentGuid(4));
    testing::internal::CaptureStderr();
    readScene(s.write("lost_unnamed.jt"));
    const std::string err = testing::internal::GetCapturedStderr();
    // The search text includes the summary's opening words, because the GUID alone would also
    // match the earlier line about the failed segment.
    EXPECT_NE(err.find("Warning: lost_unnamed.jt: 2 of 2 shapes not read: Pin, " + shapeSegmentGuid(4).toString() +
                       "\n"),
              std::string::npos)
        << err;
}

TEST(SceneLostShapes, OutsideAPartTheShapeOrItsNearestNamedAncestorNamesIt) {
    SceneFile s(8);
    // Shape 4 (named) and shape 5 (unnamed) under group 2 "Housing", no part.
    s.partition(1, {2}).group(2, {4, 5}).named(2, 200, "Housing").named(4, 210, "Pin");
    s.triStripSet(4).shapeImpl(4, 100, shapeSegmentGuid(3));
    s.triStripSet(5).shapeImpl(5, 110, shapeSegmentGuid(4));
    testing::internal::CaptureStderr();
    readScene(s.write("lost_outside_part.jt"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Warning: lost_outside_part.jt: 2 of 2 shapes not read: Pin, Housing\n"), std::string::npos)
        << err;
}

TEST(SceneUserValues, InstancePropertiesGoToItsTransform) {
    SceneFile s(9);
    // Both instances point to part 5, but only instance 2 has a transform and with it a node of
    // its own to hold values.
    s.partition(1, {2, 3}).instance(2, 5, {10}).instance(3, 5).part(5, {}).translation(10, 1, 0, 0);
    s.stringAtom(200, "Position::").stringAtom(201, "left").properties(2, {{200, 201}});
    s.stringAtom(210, "Part Number::").stringAtom(211, "A-17").properties(5, {{210, 211}});
    osg::ref_ptr<osg::Node> root = readScene(s.write("instance_values.jt"));
    ASSERT_EQ(treeText(root.get()), "Group[MatrixTransform[Group[]] Group[]]");
    std::string text;
    osg::Node* transform = childAt(root.get(), {0});
    EXPECT_TRUE(transform->getUserValue("Position::", text));
    EXPECT_EQ(text, "left");
    EXPECT_FALSE(transform->getUserValue("Part Number::", text));
    // The shared part keeps its own values, and none of the instance's.
    osg::Node* part = childAt(root.get(), {1});
    // The part below the transform and the root's second child are one object. A value of instance
    // 2 stored on it would therefore appear under instance 3 as well.
    EXPECT_EQ(part, childAt(root.get(), {0, 0}));
    EXPECT_TRUE(part->getUserValue("Part Number::", text));
    EXPECT_EQ(text, "A-17");
    EXPECT_FALSE(part->getUserValue("Position::", text));
}
