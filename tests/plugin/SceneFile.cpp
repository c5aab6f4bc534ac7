#include "SceneFile.h"

#include <algorithm>
#include <cstdlib>

#include <osgDB/FileUtils>

#include <osg/Geode>
#include <osg/MatrixTransform>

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
        for (auto it = wanted.rbegin(); it != wanted.rend(); ++it)
            if (std::find(list.begin(), list.end(), *it) == list.end()) list.push_front(*it);
    }
};

const testing::Environment* const kPluginPath = testing::AddGlobalTestEnvironment(new PluginPath);

} // namespace

std::string treeText(const osg::Node* node) {
    if (!node) return "null";
    std::string text;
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

} // namespace plugin_test
