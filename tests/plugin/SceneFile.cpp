#include "SceneFile.h"

#include <osg/Geode>
#include <osg/MatrixTransform>

namespace plugin_test {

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
