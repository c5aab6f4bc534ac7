// What the shared corpus gives OpenSceneGraph besides geometry: the names of
// its nodes, their properties as user values, the measurement unit on the
// root, the levels of detail and the deferred part files. Skipped when the
// corpus folder (JT_CORPUS_DIR) is absent.
#include <cfloat>
#include <set>
#include <string>
#include <vector>

#include <osg/LOD>
#include <osg/NodeVisitor>
#include <osg/ProxyNode>
#include <osg/ValueObject>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/Options>

#include "SceneFile.h"
#include "jt_toolkit/file/JtFile.h"
#include "tests/support/Corpus.h"

using namespace plugin_test;

namespace {

using jt_test::corpusDir;
using jt_test::corpusPresent;

// This is a macro because GTEST_SKIP returns from the function it expands in: inside a helper
// function it would leave only the helper, and the test body would run on.
#define SKIP_WITHOUT_CORPUS()                                                      \
    if (!corpusPresent()) GTEST_SKIP() << "no corpus at JT_CORPUS_DIR=" << corpusDir()

// Names come back relative to corpusDir(), as "a.jt" from the top folder and "fishing_reel/a.jt"
// from the subfolder, so callers prepend corpusDir() and a slash. Deeper folders are not searched.
std::vector<std::string> corpusJtFiles() {
    std::vector<std::string> out;
    for (const std::string& folder : {std::string(), std::string("fishing_reel")}) {
        const std::string dir = folder.empty() ? corpusDir() : corpusDir() + "/" + folder;
        for (const std::string& entry : osgDB::getDirectoryContents(dir))
            if (osgDB::getLowerCaseFileExtension(entry) == "jt") out.push_back(folder.empty() ? entry : folder + "/" + entry);
    }
    return out;
}

// JT_PROP_NAME values of the file's group-kind nodes, and of all its nodes.
struct JtNames {
    // Always a subset of all, since jtNames adds a value to both sets or to all alone.
    std::set<std::string> groups;
    std::set<std::string> all;
};

// Asks the toolkit directly, without building a scene, so the result can be compared with what the
// plugin makes of the same file. A file that does not open gives two empty sets, just like a file
// without names.
JtNames jtNames(const std::string& path) {
    JtNames names;
    jt_toolkit::JtFile file(path);
    if (!file.openInit()) return names;
    for (const auto& element : file.elements()) {
        auto node = std::dynamic_pointer_cast<jt_toolkit::NodeBase>(element.second);
        if (!node) continue;
        for (const auto& property : file.getProperties(*node)) {
            auto value = std::dynamic_pointer_cast<jt_toolkit::PropertyString>(property.second);
            if (!property.first || property.first->value != "JT_PROP_NAME" || !value) continue;
            names.all.insert(value->value);
            if (std::dynamic_pointer_cast<jt_toolkit::NodeGroup>(node)) names.groups.insert(value->value);
        }
    }
    return names;
}

// Gathers everything in one walk over all children, hidden levels included. Set wanted before
// accept(). The pointers are not owning, so the root must outlive the visitor, and a node shared
// by several parents is listed once per path.
class Collect : public osg::NodeVisitor {
public:
    Collect() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    // The base visitor's typed overloads fall back to this one, so groups, LODs and proxies all
    // arrive here and are told apart by casts.
    void apply(osg::Node& node) override {
        if (!node.getName().empty()) names.insert(node.getName());
        if (auto* lod = dynamic_cast<osg::LOD*>(&node)) lods.push_back(lod);
        if (auto* proxy = dynamic_cast<osg::ProxyNode*>(&node)) proxies.push_back(proxy);
        // The first match in parent-before-child order wins. With wanted left empty this picks the
        // first unnamed node, so byName means something only when a name was set.
        if (!byName && node.getName() == wanted) byName = &node;
        traverse(node);
    }
    std::string wanted;
    osg::Node* byName = nullptr;
    std::set<std::string> names;
    std::vector<osg::LOD*> lods;
    std::vector<osg::ProxyNode*> proxies;
};

// Returns null when the read gives no node. The captured error text is dropped, but fetching it is
// still needed to end the capture. The returned ref_ptr takes its reference before r releases the
// node.
osg::ref_ptr<osg::Node> quietRead(const std::string& path, const std::string& optionString) {
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options(optionString);
    testing::internal::CaptureStderr();
    osgDB::ReaderWriter::ReadResult r = osgDB::Registry::instance()->readNode(path, options.get());
    testing::internal::GetCapturedStderr();
    return r.getNode();
}

} // namespace

// Read without the part files, a file's OSG names are exactly the names of
// its own nodes, and every group-kind node's name is among them.
TEST(CorpusScene, EveryNamedFileGivesNamedNodes) {
    SKIP_WITHOUT_CORPUS();
    size_t namedFiles = 0;
    for (const std::string& name : corpusJtFiles()) {
        SCOPED_TRACE(name);
        const std::string path = corpusDir() + "/" + name;
        const JtNames jt = jtNames(path);
        // jtNames sees only this file's own elements, so names brought in from part files would
        // fail the check below.
        osg::ref_ptr<osg::Node> root = quietRead(path, "noExternalReferences");
        ASSERT_TRUE(root);
        Collect c;
        root->accept(c);
        if (jt.all.empty()) {
            EXPECT_TRUE(c.names.empty());
            continue;
        }
        ++namedFiles;
        EXPECT_FALSE(c.names.empty());
        // Two one-way checks: no name may be invented, and no group name may be lost. A name held
        // only by non-group nodes may be absent from the scene.
        for (const std::string& n : c.names) EXPECT_TRUE(jt.all.count(n)) << "not a name of the file: " << n;
        for (const std::string& n : jt.groups) EXPECT_TRUE(c.names.count(n)) << "missing: " << n;
    }
    // Without this an empty folder listing would pass.
    EXPECT_GT(namedFiles, 0u);
}

TEST(CorpusScene, BoxPartPropertiesAreUserValues) {
    SKIP_WITHOUT_CORPUS();
    osg::ref_ptr<osg::Node> root = quietRead(corpusDir() + "/writer81_box_part.jt", "");
    ASSERT_TRUE(root);
    std::string text;
    EXPECT_TRUE(root->getUserValue("units", text));
    EXPECT_EQ(text, "Millimeters");
    Collect c;
    c.wanted = "Box.part;0;0:";
    root->accept(c);
    ASSERT_NE(c.byName, nullptr);
    osg::Node* part = c.byName;
    // The part is a group; its own name and properties are on it.
    ASSERT_NE(part->asGroup(), nullptr);
    // getUserValue succeeds only when the stored type matches the variable, so these reads also
    // check that text, float and integer properties keep their types.
    EXPECT_TRUE(part->getUserValue("Material::", text));
    EXPECT_EQ(text, "Steel");
    float mass = 0;
    EXPECT_TRUE(part->getUserValue("Mass::", mass));
    EXPECT_EQ(mass, 1.5f);
    int count = 0;
    EXPECT_TRUE(part->getUserValue("Count::", count));
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(part->getUserValue("Created::", text));
    EXPECT_EQ(text, "2024-04-17 12:30:00");
    EXPECT_TRUE(part->getUserValue("JT_PROP_NAME", text));
    EXPECT_EQ(text, "Box.part;0;0:");
    EXPECT_FALSE(part->getUserValue("JT_LLPROP_SHAPEIMPL", text));
}

// The example block stores three levels with no range limits: the most
// detailed is shown from any distance, the others never.
TEST(CorpusScene, ExampleBlockLevelsBecomeAnOsgLOD) {
    SKIP_WITHOUT_CORPUS();
    for (const char* name : {"example_block_jt8.1.jt", "example_block_jt9.5.jt", "example_block_jt10.3.jt"}) {
        SCOPED_TRACE(name);
        osg::ref_ptr<osg::Node> root = quietRead(corpusDir() + "/" + name, "");
        ASSERT_TRUE(root);
        Collect c;
        root->accept(c);
        ASSERT_EQ(c.lods.size(), 1u);
        const osg::LOD* lod = c.lods.front();
        ASSERT_EQ(lod->getNumChildren(), 3u);
        // A LOD child is drawn while min <= distance < max, so 0 to FLT_MAX covers every distance,
        // and a minimum of FLT_MAX is out of reach.
        EXPECT_EQ(lod->getMinRange(0), 0.0f);
        EXPECT_EQ(lod->getMaxRange(0), FLT_MAX);
        EXPECT_EQ(lod->getMinRange(2), FLT_MAX);
    }
}

TEST(CorpusScene, FishingReelDefersItsTwelvePartFiles) {
    SKIP_WITHOUT_CORPUS();
    osg::ref_ptr<osg::Node> root = quietRead(corpusDir() + "/fishing_reel.jt", "noExternalReferences");
    ASSERT_TRUE(root);
    Collect c;
    root->accept(c);
    ASSERT_EQ(c.proxies.size(), 12u);
    std::set<std::string> files;
    for (const osg::ProxyNode* p : c.proxies) {
        ASSERT_EQ(p->getNumFileNames(), 1u);
        // fileType looks the name up as it stands, without osgDB's search paths, so the proxy must
        // hold a path that already leads to the file.
        EXPECT_EQ(osgDB::fileType(p->getFileName(0)), osgDB::REGULAR_FILE) << p->getFileName(0);
        EXPECT_EQ(osgDB::getLowerCaseFileExtension(p->getFileName(0)), "jt");
        files.insert(osgDB::getSimpleFileName(p->getFileName(0)));
        EXPECT_FALSE(p->getName().empty());
    }
    // Twelve proxies could repeat a file; twelve distinct simple names rule that out.
    EXPECT_EQ(files.size(), 12u);
}
