// The read entry and load driver as osgDB sees them: the module is loaded by
// the registry from OSG_LIBRARY_PATH, files are written by the test writer.
#include <fstream>
#include <sstream>

#include <osg/Notify>
#include <osgDB/FileUtils>
#include <osgDB/ReadFile>

#include "SceneFile.h"

using namespace plugin_test;
using ReadResult = osgDB::ReaderWriter::ReadResult;

namespace {

// Writes a root partition (element 1) holding one empty group (element 2) and returns the path of
// the file. Both elements come back as groups, so tests on this scene expect the tree text
// "Group[Group[]]", whichever major version they pass.
std::string smallScene(const std::string& name, int32_t major = 8) {
    SceneFile s(major);
    s.partition(1, {2}).group(2, {});
    return s.write(name);
}

// Collects the notify lines that mention the reader's informational text.
class InfoLines : public osg::NotifyHandler {
public:
    // Other code also sends notifications at INFO, so lines without the reader's prefix are
    // dropped and the count stays meaningful. The message is stored untouched, which is why the
    // expected text further down ends in a newline.
    void notify(osg::NotifySeverity severity, const char* message) override {
        const std::string m(message);
        if (m.find("ReaderWriterSTL::readNode(") != std::string::npos) lines.emplace_back(severity, m);
    }
    std::vector<std::pair<osg::NotifySeverity, std::string>> lines;
};

} // namespace

TEST(ReadEntry, RegistryLoadsTheModuleForJt) {
    // Asking the registry for an extension makes it load the matching plugin library if no
    // registered reader accepts it yet; a null result means that load failed.
    osgDB::ReaderWriter* rw = osgDB::Registry::instance()->getReaderWriterForExtension("jt");
    ASSERT_NE(rw, nullptr) << "osgdb_jt not found; is OSG_LIBRARY_PATH=<build>/lib set?";
    EXPECT_STREQ(rw->className(), "JT File Reader");
    const auto exts = rw->supportedExtensions();
    // Must be an ASSERT: the next lines dereference begin(), which is invalid on an empty map.
    ASSERT_EQ(exts.size(), 1u);
    EXPECT_EQ(exts.begin()->first, "jt");
    EXPECT_EQ(exts.begin()->second, "jt file format");
}

TEST(ReadEntry, ValidFileLoadsAndUpperCaseExtensionIsAccepted) {
    const std::string lower = smallScene("entry_small.jt");
    const std::string upper = smallScene("entry_small_upper.JT");
    for (const std::string& path : {lower, upper}) {
        ReadResult r = readThroughRegistry(path);
        EXPECT_EQ(r.status(), ReadResult::FILE_LOADED) << path;
        ASSERT_NE(r.getNode(), nullptr) << path;
        EXPECT_EQ(treeText(r.getNode()), "Group[Group[]]");
    }
}

TEST(ReadEntry, OtherExtensionIsNotHandledAndWritesNothing) {
    // A real JT file under another name: the extension alone decides.
    const std::string jt = smallScene("entry_other.jt");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::ifstream in(jt, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string obj = jt_test::writeTempFile("entry_other.obj", bytes);

    osgDB::ReaderWriter* rw = osgDB::Registry::instance()->getReaderWriterForExtension("jt");
    ASSERT_NE(rw, nullptr);
    testing::internal::CaptureStderr();
    // Calls the reader directly, since the registry would pick a plugin by the obj extension and
    // the refusal would not be this reader's own.
    ReadResult r = rw->readNode(obj, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.status(), ReadResult::FILE_NOT_HANDLED);
    EXPECT_EQ(r.getObject(), nullptr);
}

TEST(ReadEntry, MissingFileIsNotFoundAndWritesNothing) {
    osgDB::ReaderWriter* rw = osgDB::Registry::instance()->getReaderWriterForExtension("jt");
    ASSERT_NE(rw, nullptr);
    testing::internal::CaptureStderr();
    ReadResult r = rw->readNode(jt_test::tempDir() + "/no_such_file.jt", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.status(), ReadResult::FILE_NOT_FOUND);
    EXPECT_EQ(r.getObject(), nullptr);
}

TEST(ReadEntry, FileThatIsNotJtLoadsWithoutNode) {
    // These 25 bytes end inside the file header, so the read fails before any scene data is looked
    // for.
    const std::string text = "solid cube\nendsolid cube\n";
    const std::string path =
        jt_test::writeTempFile("entry_text.jt", std::vector<uint8_t>(text.begin(), text.end()));
    testing::internal::CaptureStderr();
    ReadResult r = readThroughRegistry(path);
    const std::string err = testing::internal::GetCapturedStderr();
    // FILE_LOADED here means only that the file was found and taken on; callers have to check for
    // a null node to notice the failure.
    EXPECT_EQ(r.status(), ReadResult::FILE_LOADED);
    EXPECT_EQ(r.getObject(), nullptr);
    // The header layer says why; nothing is added above it.
    EXPECT_NE(err, "");
}

TEST(ReadEntry, RootThatIsNotPartitionGivesNoNodeAndNoMessage) {
    SceneFile s(9);
    // Same two-element shape as smallScene, but element 1 is a group instead of a partition, so
    // the root's type alone decides the outcome.
    s.group(1, {2}).group(2, {});
    const std::string path = s.write("entry_group_root.jt");
    testing::internal::CaptureStderr();
    ReadResult r = readThroughRegistry(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.status(), ReadResult::FILE_LOADED);
    EXPECT_EQ(r.getObject(), nullptr);
}

TEST(ReadEntry, StreamFormIsNotImplemented) {
    osgDB::ReaderWriter* rw = osgDB::Registry::instance()->getReaderWriterForExtension("jt");
    ASSERT_NE(rw, nullptr);
    // The stream holds a valid scene, so the status can't be blamed on bad content.
    std::ifstream in(smallScene("entry_stream.jt"), std::ios::binary);
    ReadResult r = rw->readNode(in, nullptr);
    EXPECT_EQ(r.status(), ReadResult::NOT_IMPLEMENTED);
}

TEST(ReadEntry, InfoLineOnlyWhenInfoIsEnabled) {
    const std::string path = smallScene("entry_info.jt");
    // The reader prints the path as osgDB resolves it, so the expected line is built from the same
    // lookup.
    const std::string resolved = osgDB::findDataFile(path, nullptr, osgDB::CASE_SENSITIVE);
    ASSERT_FALSE(resolved.empty());
    // Make sure the module is loaded before counting, so nothing else of the
    // first load lands in the window.
    ASSERT_NE(osgDB::Registry::instance()->getReaderWriterForExtension("jt"), nullptr);

    const osg::NotifySeverity oldLevel = osg::getNotifyLevel();
    // Held by ref_ptr because installing another handler drops osg's own reference, which could
    // otherwise delete the old one before it is restored.
    osg::ref_ptr<osg::NotifyHandler> oldHandler = osg::getNotifyHandler();
    osg::ref_ptr<InfoLines> capture = new InfoLines;
    osg::setNotifyHandler(capture.get());

    // A message passes when its severity is not above the level; INFO ranks above NOTICE, so this
    // read must leave the list empty. The checks up to the restore are EXPECTs, as a failing
    // ASSERT would return with the test's handler still installed.
    osg::setNotifyLevel(osg::NOTICE);
    EXPECT_NE(readScene(path), nullptr);
    EXPECT_TRUE(capture->lines.empty());

    osg::setNotifyLevel(osg::INFO);
    EXPECT_NE(readScene(path), nullptr);
    osg::setNotifyLevel(oldLevel);
    osg::setNotifyHandler(oldHandler.get());

    // Exactly one line for two reads: the first was silenced and the second reports itself once.
    // The size check also guards the indexing below.
    ASSERT_EQ(capture->lines.size(), 1u);
    EXPECT_EQ(capture->lines[0].first, osg::INFO);
    EXPECT_EQ(capture->lines[0].second, "ReaderWriterSTL::readNode(" + resolved + ")\n");
}

TEST(ReadEntry, TwoReadsGiveTwoSeparateTrees) {
    SceneFile s(10);
    s.partition(1, {2, 3}).group(2, {}).part(3, {4}).group(4, {});
    const std::string path = s.write("entry_twice.jt");
    osg::ref_ptr<osg::Node> a = readScene(path);
    osg::ref_ptr<osg::Node> b = readScene(path);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(treeText(a.get()), treeText(b.get()));
    // Child 1 is part 3, which has group 4 beneath it. Comparing it as well as the roots shows
    // that the second tree is not a new root over a shared subtree.
    EXPECT_NE(a->asGroup()->getChild(1), b->asGroup()->getChild(1));
    // The caller holds the only reference: nothing of the read keeps the tree.
    EXPECT_EQ(a->referenceCount(), 1);
    EXPECT_EQ(b->referenceCount(), 1);
}

TEST(ReadEntry, ReadNodeFileGivesTheTree) {
    osg::ref_ptr<osg::Node> node = osgDB::readRefNodeFile(smallScene("entry_readfile.jt", 9));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(treeText(node.get()), "Group[Group[]]");
}

TEST(ReadEntry, ObjectReadGivesTheSceneAsOsgconvAsksForIt) {
    const std::string path = smallScene("entry_object.jt", 10);
    // This route goes through readObject rather than readNode, so it covers the reader's other
    // entry point.
    osg::ref_ptr<osg::Object> object = osgDB::readRefObjectFile(path);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(treeText(dynamic_cast<osg::Node*>(object.get())), "Group[Group[]]");
    osgDB::ReaderWriter* rw = osgDB::Registry::instance()->getReaderWriterForExtension("jt");
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw->readObject(jt_test::tempDir() + "/none.jt", nullptr).status(), ReadResult::FILE_NOT_FOUND);
    // The name ends in ".jt.obj" and no such file was written, yet the answer is "not handled"
    // rather than "not found": the extension, taken after the last dot, is checked before the file
    // is looked up.
    EXPECT_EQ(rw->readObject(path + ".obj", nullptr).status(), ReadResult::FILE_NOT_HANDLED);
}
