// The logical scene graph becoming an OpenSceneGraph tree: groups,
// transforms, materials, levels of detail and shared instances.
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <osg/Material>
#include <osg/Notify>
#include <osg/MatrixTransform>
#include <osg/StateSet>

#include <optional>
#include <tuple>

#include "SceneFile.h"

using namespace plugin_test;

namespace {

// Gives null for a null node, a node that is not a group, an index past the end or a child that is
// not a group. Calls can therefore be nested, as in childGroup(childGroup(root, 1), 0), and a
// wrong tree yields null instead of reading out of range.
osg::Group* childGroup(osg::Node* node, unsigned i) {
    osg::Group* g = node ? node->asGroup() : nullptr;
    if (!g || i >= g->getNumChildren()) return nullptr;
    return g->getChild(i)->asGroup();
}

// Null means either no state set or a state set without a material; a test that must tell the two
// apart has to look at getStateSet() itself.
const osg::Material* materialOf(const osg::Node* node) {
    const osg::StateSet* ss = node ? node->getStateSet() : nullptr;
    if (!ss) return nullptr;
    return dynamic_cast<const osg::Material*>(ss->getAttribute(osg::StateAttribute::MATERIAL));
}

// Only ambient red is set, so that value shows which material reached a node. The other fields
// keep the defaults of MaterialFields.
jt_test::MaterialFields materialWithAmbient(float red) {
    jt_test::MaterialFields m;
    m.ambient[0] = red;
    return m;
}

// Each major version in each byte order: the fixtures of a test are written
// in the order of its parameter.
class EveryVersion : public testing::TestWithParam<std::tuple<int32_t, jt_test::ByteOrder>> {
protected:
    // The scope has to be open before the test body builds and writes its SceneFile, so it is made
    // here from the second half of the parameter.
    void SetUp() override { scope_.emplace(std::get<1>(GetParam())); }
    // Ends the scope with the test, also when a failed ASSERT has left the body early, so that the
    // next test does not start inside it.
    void TearDown() override { scope_.reset(); }
    int32_t major() const { return std::get<0>(GetParam()); }

private:
    // Optional because the scope's life runs from SetUp to TearDown, not over the whole life of
    // the fixture object.
    std::optional<jt_test::ByteOrderScope> scope_;
};

} // namespace

// Combine pairs each of the three versions with each byte order, and the lambda turns a pair into
// a suffix such as "v8_" plus the order's name. GoogleTest needs these suffixes to be unique and
// made of letters, digits and underscores, which byteOrderName has to respect.
INSTANTIATE_TEST_SUITE_P(Jt, EveryVersion,
                         testing::Combine(testing::Values(8, 9, 10), testing::ValuesIn(jt_test::bothByteOrders())),
                         [](const testing::TestParamInfo<EveryVersion::ParamType>& p) {
                             return "v" + std::to_string(std::get<0>(p.param)) + "_" +
                                    jt_test::byteOrderName(std::get<1>(p.param));
                         });

TEST_P(EveryVersion, PartitionRootWithGroupsKeepsOrderAndNesting) {
    SceneFile s(major());
    // 2 has one child group, 3 has two: the order shows in the text.
    s.partition(1, {2, 3}).group(2, {4}).metaData(3, {5, 6}).group(4, {}).part(5, {}).group(6, {});
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_groups.jt"));
    // Partition, metadata and part elements all come out as plain Group. Swapping elements 2 and 3
    // would give "Group[Group[Group[] Group[]] Group[Group[]]]" instead.
    EXPECT_EQ(treeText(root.get()), "Group[Group[Group[]] Group[Group[] Group[]]]");
}

TEST_P(EveryVersion, TransformMatrixIsStoredRowByRow) {
    SceneFile s(major());
    // Values exact in F32 too, so JT 8 (which stores F32) gives the same.
    double m[16];
    // Sixteen different values, 0.5 to 8.0, so a transposed matrix cannot pass: m[1] is 1.0 while
    // m[4] is 2.5.
    for (int k = 0; k < 16; ++k) m[k] = 0.5 * (k + 1);
    // Transform 10 is an attribute of group 2, not a child. It becomes a node of its own above
    // that group, hence MatrixTransform[Group[Group[]]] below the root.
    s.partition(1, {2}).group(2, {3}, {10}).group(3, {}).transform(10, m);
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_transform.jt"));
    ASSERT_EQ(treeText(root.get()), "Group[MatrixTransform[Group[Group[]]]]");
    auto* mt = dynamic_cast<osg::MatrixTransform*>(childGroup(root.get(), 0));
    ASSERT_NE(mt, nullptr);
    const osg::Matrixd& got = mt->getMatrix();
    // k / 4 is the row and k % 4 the column: k = 6 compares got(1, 2) with m[6], which is 3.5.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(got(k / 4, k % 4), m[k]) << "element " << k;
    // The translation is in the last row, elements 12 to 14, here 6.5, 7.0 and 7.5.
    EXPECT_EQ(got.getTrans(), osg::Vec3d(m[12], m[13], m[14]));
}

TEST(Conversion, TranslationMovesChildPoints) {
    SceneFile s(9);
    // The point (1, 2, 3) moves to (1 + 5, 2 - 6, 3 + 7.25) = (6, -4, 10.25). These numbers are
    // exact in binary, so the comparison needs no tolerance.
    s.partition(1, {2}).group(2, {}, {10}).translation(10, 5, -6, 7.25);
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_translation.jt"));
    auto* mt = dynamic_cast<osg::MatrixTransform*>(childGroup(root.get(), 0));
    ASSERT_NE(mt, nullptr);
    // OpenSceneGraph multiplies row vectors: p' = p * M.
    EXPECT_EQ(osg::Vec3d(1, 2, 3) * mt->getMatrix(), osg::Vec3d(6, -4, 10.25));
}

TEST_P(EveryVersion, FirstMaterialWinsOnBothFaces) {
    SceneFile s(major());
    jt_test::MaterialFields first = materialWithAmbient(0.25f);
    first.shininess = 12.0f;
    first.diffuse[3] = 1.0f; // opaque: a material without blending
    // Differs from the first in ambient red and shininess, so taking the wrong material, or mixing
    // the two, shows in the values below.
    jt_test::MaterialFields second = materialWithAmbient(0.75f);
    second.shininess = 99.0f;
    // Attribute order 11, 10: the one listed first wins, not the lower ID.
    s.partition(1, {2}).group(2, {}, {11, 10}).material(10, second).material(11, first);
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_material.jt"));
    ASSERT_EQ(treeText(root.get()), "Group[Group[]]");
    const osg::Material* mat = materialOf(childGroup(root.get(), 0));
    ASSERT_NE(mat, nullptr);
    const auto F = osg::Material::FRONT, B = osg::Material::BACK;
    // These flags say that one value was set for front and back together. They do not show which
    // value, so the loop below reads each face as well.
    EXPECT_TRUE(mat->getAmbientFrontAndBack());
    EXPECT_TRUE(mat->getDiffuseFrontAndBack());
    EXPECT_TRUE(mat->getSpecularFrontAndBack());
    EXPECT_TRUE(mat->getEmissionFrontAndBack());
    EXPECT_TRUE(mat->getShininessFrontAndBack());
    for (auto face : {F, B}) {
        // Of the expected numbers, this test sets only ambient red, diffuse alpha and the
        // shininess. Changing the defaults in MaterialFields means changing the others here.
        EXPECT_EQ(mat->getAmbient(face), osg::Vec4f(0.25f, 0.2f, 0.3f, 1.0f));
        EXPECT_EQ(mat->getDiffuse(face), osg::Vec4f(0.4f, 0.5f, 0.6f, 1.0f));
        EXPECT_EQ(mat->getSpecular(face), osg::Vec4f(0.8f, 0.9f, 1.0f, 1.0f));
        EXPECT_EQ(mat->getEmission(face), osg::Vec4f(0.0f, 0.25f, 0.5f, 1.0f));
        EXPECT_EQ(mat->getShininess(face), 12.0f);
    }
    // An attribute only: no mode is switched.
    EXPECT_TRUE(childGroup(root.get(), 0)->getStateSet()->getModeList().empty());
}

// Real writers store shininess far beyond OpenSceneGraph's 0 to 128 (131072,
// 4096, 724): clamped, and without the line osg::Material would print.
TEST(Conversion, ShininessIsClampedQuietly) {
    // Pairs of stored and expected shininess. 128.5 and 128 stand on either side of the upper
    // limit, and 64.25 must keep its fraction. NaN needs its own case because comparisons with it
    // are false, so a plain range check can let it through; it must become 0.
    const std::pair<float, float> cases[] = {{131072.0f, 128.0f}, {4096.0f, 128.0f}, {724.0f, 128.0f},
                                             {128.5f, 128.0f},    {128.0f, 128.0f},  {64.25f, 64.25f},
                                             {0.0f, 0.0f},        {-3.0f, 0.0f},     {std::nanf(""), 0.0f}};
    for (int32_t major : {8, 9, 10}) {
        SceneFile s(major);
        std::vector<int32_t> groups;
        // The nine cases use groups 2 to 10 and materials 100 to 108, so no IDs collide. Case i is
        // child i of the root, which the checks below rely on.
        for (size_t i = 0; i < std::size(cases); ++i) groups.push_back(int32_t(2 + i));
        s.partition(1, groups);
        for (size_t i = 0; i < std::size(cases); ++i) {
            jt_test::MaterialFields m;
            m.shininess = cases[i].first;
            s.group(groups[i], {}, {int32_t(100 + i)}).material(int32_t(100 + i), m);
        }
        const std::string path = s.write("conv_material_range.jt");
        // The notify level is global to the process, so it is saved here and put back before the
        // first ASSERT, which could leave the function.
        const osg::NotifySeverity level = osg::getNotifyLevel();
        // The most talkative level, so that a warning from osg::Material would be printed and not
        // filtered out, which would let the test pass for the wrong reason.
        osg::setNotifyLevel(osg::DEBUG_FP);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The ReadResult is a temporary that dies at the end of this statement; the ref_ptr takes
        // its own reference first and keeps the tree alive.
        osg::ref_ptr<osg::Node> root = readThroughRegistry(path).getNode();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        osg::setNotifyLevel(level);
        // Looks for the one message instead of demanding empty output, since other lines may be
        // printed at this level.
        EXPECT_EQ(err.find("setShininess"), std::string::npos) << err;
        EXPECT_EQ(out.find("setShininess"), std::string::npos) << out;
        ASSERT_TRUE(root);
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(testing::Message() << "JT " << major << " shininess " << cases[i].first);
            const osg::Material* mat = materialOf(childGroup(root.get(), unsigned(i)));
            ASSERT_NE(mat, nullptr);
            EXPECT_EQ(mat->getShininess(osg::Material::FRONT), cases[i].second);
            EXPECT_EQ(mat->getShininess(osg::Material::BACK), cases[i].second);
        }
    }
}

TEST(Conversion, MaterialAndTransformOnOneGroup) {
    SceneFile s(10);
    s.partition(1, {2}).group(2, {}, {10, 11}).translation(10, 1, 2, 3).material(11, {});
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_mat_and_transform.jt"));
    ASSERT_EQ(treeText(root.get()), "Group[MatrixTransform[Group[]]]");
    osg::Group* mt = childGroup(root.get(), 0);
    // On an ordinary group the material stays on the group below the transform.
    // InstanceMaterialNeedsATransform checks the other placement, where an instance's material
    // sits on the transform.
    EXPECT_EQ(materialOf(mt), nullptr);
    EXPECT_NE(materialOf(childGroup(mt, 0)), nullptr);
}

TEST(Conversion, RangeLODLODAndSwitchKeepAllTheirChildren) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. They give three
        // differently named builder calls one signature, so a single loop can run them.
        void (*add)(SceneFile&, int32_t, std::vector<int32_t>);
        const char* expected;
    };
    // The expected text is the same for the three kinds: the node becomes a plain Group and keeps
    // its three children, with no level or branch chosen. Only the first child has a child of its
    // own, so a changed order would show.
    const Case cases[] = {
        {"range_lod", [](SceneFile& s, int32_t id, std::vector<int32_t> c) { s.rangeLOD(id, c); },
         "Group[Group[Group[Group[]] Group[] Group[]]]"},
        {"lod", [](SceneFile& s, int32_t id, std::vector<int32_t> c) { s.lod(id, c); },
         "Group[Group[Group[Group[]] Group[] Group[]]]"},
        {"switch", [](SceneFile& s, int32_t id, std::vector<int32_t> c) { s.switchNode(id, c); },
         "Group[Group[Group[Group[]] Group[] Group[]]]"},
    };
    for (int32_t major : {8, 9, 10}) {
        for (const Case& c : cases) {
            SceneFile s(major);
            s.partition(1, {2});
            c.add(s, 2, {3, 4, 5});
            s.group(3, {6}).group(4, {}).group(5, {}).group(6, {});
            osg::ref_ptr<osg::Node> root =
                readScene(s.write(std::string("conv_") + c.name + std::to_string(major) + ".jt"));
            EXPECT_EQ(treeText(root.get()), c.expected) << c.name << " v" << major;
        }
    }
}

TEST_P(EveryVersion, InstanceMetTwiceSharesOneGroup) {
    SceneFile s(major());
    // Two instances of part 5 (which holds group 6), one moved.
    s.partition(1, {2, 3}).instance(2, 5).instance(3, 5, {10}).part(5, {6}).group(6, {})
        .translation(10, 4, 0, 0);
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_instance_twice.jt"));
    // The instances leave no nodes of their own; the part hangs directly below the root or below
    // the instance's transform. The text prints a shared group at both places, just as it would
    // print two copies, so sharing is checked by pointer below.
    ASSERT_EQ(treeText(root.get()), "Group[Group[Group[]] MatrixTransform[Group[Group[]]]]");
    osg::Group* first = childGroup(root.get(), 0);
    osg::Group* second = childGroup(childGroup(root.get(), 1), 0);
    EXPECT_EQ(first, second);
    // One parent is the root, the other the MatrixTransform of instance 3.
    EXPECT_EQ(first->getNumParents(), 2u);
    // Converted once: the shared part still has exactly one child.
    EXPECT_EQ(first->getNumChildren(), 1u);
}

TEST(Conversion, InstanceMaterialNeedsATransform) {
    SceneFile s(9);
    // The instances name different groups, 5 and 6, so state put on one group cannot appear under
    // the other instance and blur the result.
    s.partition(1, {2, 3}).instance(2, 5, {11}).instance(3, 6, {10, 11}).group(5, {}).group(6, {})
        .translation(10, 1, 1, 1).material(11, materialWithAmbient(0.5f));
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_instance_material.jt"));
    ASSERT_EQ(treeText(root.get()), "Group[Group[] MatrixTransform[Group[]]]");
    // Without a transform the material is dropped.
    EXPECT_EQ(childGroup(root.get(), 0)->getStateSet(), nullptr);
    // With one, it sits on the transform.
    const osg::Material* mat = materialOf(childGroup(root.get(), 1));
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(mat->getAmbient(osg::Material::FRONT).r(), 0.5f);
}

TEST(Conversion, InstanceOfTransformedGroupKeepsBothTransformsOnce) {
    SceneFile s(9);
    // Group 5 has its own transform 11; the instances add 10 and nothing.
    s.partition(1, {2, 3}).instance(2, 5, {10}).instance(3, 5).group(5, {6}, {11}).group(6, {})
        .translation(10, 1, 0, 0).translation(11, 0, 2, 0);
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_instance_own_transform.jt"));
    EXPECT_EQ(treeText(root.get()),
              "Group[MatrixTransform[MatrixTransform[Group[Group[]]]] MatrixTransform[Group[Group[]]]]");
    // This is the transform 11 made for group 5, reached through transform 10. Instance 3 adds no
    // transform, so the same node hangs directly below the root there.
    osg::Group* own = childGroup(childGroup(root.get(), 0), 0);
    EXPECT_EQ(own, childGroup(root.get(), 1));
    EXPECT_EQ(own->getNumParents(), 2u);
    // Group 5 itself has a single parent, so its transform was not built a second time for the
    // second instance.
    EXPECT_EQ(childGroup(own, 0)->getNumParents(), 1u);
}

TEST(Conversion, InstanceOfNodeThatMakesNothingAttachesNothing) {
    SceneFile s(8);
    // The instance follows group 2 at the same depth: its child makes no
    // group, so group 2 must not be taken for the instanced node.
    s.partition(1, {2, 3, 4}).group(2, {}).instance(3, 5, {10}).instance(4, 6).shapeVertex(5).nodeBase(6)
        .translation(10, 1, 0, 0);
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_instance_nothing.jt"));
    // Instance 3 has transform 10, but with nothing to hold, no empty MatrixTransform is left in
    // the tree.
    EXPECT_EQ(treeText(root.get()), "Group[Group[]]");
    // The text shows only what can be reached from the root. The parent count also rules out that
    // group 2 was hung below a transform which is not part of the tree.
    EXPECT_EQ(childGroup(root.get(), 0)->getNumParents(), 1u);
}

TEST(Conversion, NodesWithoutGroupKindMakeNothing) {
    SceneFile s(10);
    // The group comes last in the list, so the test also shows that the walk goes on after
    // children that make nothing.
    s.partition(1, {2, 3, 4, 5}).shapeVertex(2).shapeBase(3).nodeBase(4).group(5, {});
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_non_groups.jt"));
    EXPECT_EQ(treeText(root.get()), "Group[Group[]]");
}

TEST(Conversion, MissingAndWrongKindChildIdsAreSkipped) {
    SceneFile s(9);
    // 77 names nothing, 10 is an attribute, not a node.
    s.partition(1, {77, 2, 10, 3}).group(2, {}).group(3, {}).material(10, {});
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_missing.jt"));
    EXPECT_EQ(treeText(root.get()), "Group[Group[] Group[]]");
}

TEST(Conversion, RootTransformWrapsTheRootGroup) {
    SceneFile s(9);
    s.partition(1, {2}, {10}).group(2, {}).translation(10, 0, 0, 9);
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_root_transform.jt"));
    // The returned root is then the transform, not the partition's group. Being an ASSERT, this
    // also guards the cast below, whose result is used without a null check.
    ASSERT_EQ(treeText(root.get()), "MatrixTransform[Group[Group[]]]");
    EXPECT_EQ(dynamic_cast<osg::MatrixTransform*>(root.get())->getMatrix().getTrans(),
              osg::Vec3d(0, 0, 9));
}

TEST(Conversion, CyclesOfChildIdsEndTheWalk) {
    SceneFile s(9);
    // 2 lists itself; 3 -> instance 4 -> 3 again.
    s.partition(1, {2, 3}).group(2, {2, 5}).group(3, {4}).instance(4, 3).group(5, {});
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_cycle.jt"));
    // Group 2 drops itself but keeps 5, giving Group[Group[]]. Group 3 reaches itself again
    // through instance 4, which adds nothing, giving Group[]. A repeated ID thus ends only its own
    // branch, not the rest of the list.
    EXPECT_EQ(treeText(root.get()), "Group[Group[Group[]] Group[]]");
}

TEST(Conversion, ExponentialSharingOfGroupsIsBounded) {
    SceneFile s(8);
    // Each level lists the next one four times: 4^30 paths from 31 elements.
    s.partition(1, {2});
    // Groups 2 to 31 make the 30 levels of four, and group 32 ends them. That is shallower than
    // the chain of over 100 which DeepChainsAreCutBelowTheDepthLimit expects to be kept, so the
    // cut here must come from the amount of nodes, not from depth.
    for (int32_t id = 2; id < 32; ++id) s.group(id, {id + 1, id + 1, id + 1, id + 1});
    s.group(32, {});
    testing::internal::CaptureStderr();
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_exponential.jt"));
    const std::string err = testing::internal::GetCapturedStderr();
    // Reaching the bound is not a failed read: a shortened tree still comes back, together with
    // the message on stderr.
    EXPECT_NE(root, nullptr);
    EXPECT_NE(err.find("the rest is left out"), std::string::npos) << err;
}

TEST(Conversion, DeepChainsAreCutBelowTheDepthLimit) {
    SceneFile s(10);
    const int32_t levels = 2000;
    s.partition(1, {2});
    // Groups 2 to 1999 each list the next one, and group 2000 ends the chain.
    for (int32_t id = 2; id < levels; ++id) s.group(id, {id + 1});
    s.group(levels, {});
    testing::internal::CaptureStderr();
    osg::ref_ptr<osg::Node> root = readScene(s.write("conv_deep.jt"));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(root, nullptr);
    int depth = 0;
    // Counts the steps down from the root and stops at the first group without exactly one child,
    // which is where the chain was cut.
    for (osg::Group* g = root->asGroup(); g && g->getNumChildren() == 1; g = g->getChild(0)->asGroup())
        ++depth;
    EXPECT_GT(depth, 100);
    // An uncut chain has 1999 steps, from element 1 to element 2000, so anything less proves a
    // cut. The two bounds are wide on purpose: the exact limit may change without touching this
    // test.
    EXPECT_LT(depth, levels - 1);
    EXPECT_NE(err.find("the rest is left out"), std::string::npos);
}
