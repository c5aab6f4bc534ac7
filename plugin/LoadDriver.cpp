#include "LoadDriver.h"

#include "ConvertJtLSGNode2OsgNode.h"
#include "jt_toolkit/file/JtFile.h"

osg::ref_ptr<osg::Node> loadJtFile(const char* path) { return loadJtFile(path, {}); }

osg::ref_ptr<osg::Node> loadJtFile(const char* path, const ConvertJtLSGNode2OsgNode::ExternalLoader& loader) {
    osg::ref_ptr<osg::Node> result;
    {
        jt_toolkit::JtFile file(path ? path : "");
        std::shared_ptr<jt_toolkit::NodePartition> root = file.openInit();
        if (!root) return nullptr;
        ConvertJtLSGNode2OsgNode visitor(&file);
        visitor.setExternalLoader(loader);
        visitor.traverse(root, 0);
        result = visitor.getRootNode();
        // The visitor, the root handle and the file with all its elements go
        // here; the tree lives on through result.
    }
    return result;
}
