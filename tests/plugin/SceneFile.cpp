/*
 * Holds the parts of the plugin test fixtures that need not be inline: the library path set-up,
 * the tree printer and two ready-made scenes. The set-up runs once before the first test, so that
 * the registry can find the plugin when a test first reads a file. Both scene writers fill a
 * SceneFile, let it write the file and return the path for a later read.
 */
#include "SceneFile.h"

#include <algorithm>
#include <cstdlib>

#include <osgDB/FileUtils>

#include <osg/Geode>
#include <osg/MatrixTransform>

#include "tests/support/ShapeWriter.h"

namespace plugin_test {

namespace {

// The tests find the module through OSG_LIBRARY_PATH (<build>/lib unless the
// environment says otherwise). osgDB reads that variable once, when its
// registry is made, which can happen while the shared libraries start up and
// before this program sets the default; so the directory is also put in
// front of the registry's library path here.
class PluginPath : public testing::Environment {
public:
    void SetUp() override {
        const char* dir = std::getenv("OSG_LIBRARY_PATH");
        if (!dir || !*dir) return;
        osgDB::FilePathList& list = osgDB::Registry::instance()->getLibraryFilePathList();
        osgDB::FilePathList wanted;
        osgDB::convertStringPathIntoFilePathList(dir, wanted);
        // Going backwards with push_front keeps the order: for "a" and "b", b goes in first and a
        // lands before it. Directories already listed stay where they are.
        for (auto it = wanted.rbegin(); it != wanted.rend(); ++it)
            if (std::find(list.begin(), list.end(), *it) == list.end()) list.push_front(*it);
    }
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object and deletes it.
const testing::Environment* const kPluginPath = testing::AddGlobalTestEnvironment(new PluginPath);

} // namespace

std::string treeText(const osg::Node* node) {
    if (!node) return "null";
    std::string text;
    // Geode is tested before asGroup, and gets no brackets below, because a Geode may itself be a
    // Group in OSG. LOD, Switch and ProxyNode all print as "Group".
    if (dynamic_cast<const osg::Geode*>(node)) text = "Geode";
    else if (dynamic_cast<const osg::MatrixTransform*>(node)) text = "MatrixTransform";
    else if (node->asGroup()) text = "Group";
    else text = node->className();
    const osg::Group* group = node->asGroup();
    if (group && !dynamic_cast<const osg::Geode*>(node)) {
        text += "[";
        for (unsigned i = 0; i < group->getNumChildren(); ++i) {
            if (i) text += " ";
            text += treeText(group->getChild(i));
        }
        text += "]";
    }
    return text;
}

std::string writeNoisyScene(const std::string& name) {
    SceneFile s(10);
    s.partition(1, {2});
    jt_test::GroupFields g;
    g.childIds = {3};
    Bytes group = s.bodies().group(g);
    // Added before framing, so the two bytes count as part of the element.
    group.push_back(0xEE);
    group.push_back(0xEE);
    s.lsg().addGraph(typeIdOf<jt_toolkit::NodeGroup>(), 2, group);
    const Guid unknownType = Guid::fromText("10dd10a4-2ac8-11d1-9b-6b-00-80-c7-bb-59-97");
    s.lsg().addGraphRaw(jt_test::frameElement(unknownType, 7, Bytes(13, 0)));
    s.triStripSet(3).shapeImpl(3, 50, shapeSegmentGuid(1));
    s.shapeSegment(shapeSegmentGuid(1), typeIdOf<jt_toolkit::ElementShapeLODTriStripSet>(),
                   jt_test::writeTopoShape(10, jt_test::triangleSoup(2)));
    return s.write(name);
}

std::string writeAssembly(const std::string& relativePath, const std::vector<std::string>& names, int32_t major) {
    SceneFile s(major);
    std::vector<int32_t> instances;
    // Name k uses IDs 10 + k, 20 + k and 30 + k, so at most ten names keep the ranges apart. For k
    // = 2, instance 12 moves partition 22 by y = 20.
    for (size_t k = 0; k < names.size(); ++k) instances.push_back(10 + int32_t(k));
    s.partitionNaming(1, "assembly_as_written.jt", {2}).group(2, instances);
    for (size_t k = 0; k < names.size(); ++k) {
        const int32_t i = int32_t(k);
        s.instance(10 + i, 20 + i, {30 + i}).translation(30 + i, 0, 10.0 * i, 0);
        s.partitionNaming(20 + i, names[k]);
    }
    return s.write(relativePath);
}

} // namespace plugin_test
