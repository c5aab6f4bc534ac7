#include "LoadDriver.h"

#include <algorithm>
#include <thread>

#include "ConvertJtLSGNode2OsgNode.h"
#include "ShapeDecodePool.h"
#include "jt_toolkit/file/JtFile.h"
#include "jt_toolkit/elements/Nodes.h"
#include "jt_toolkit/shapes/TopoShape.h"

osg::ref_ptr<osg::Node> loadJtFile(const char* path) { return loadJtFile(path, LoadRequest()); }

osg::ref_ptr<osg::Node> loadJtFile(const char* path, const ConvertJtLSGNode2OsgNode::ExternalLoader& loader) {
    LoadRequest request;
    request.loader = loader;
    return loadJtFile(path, request);
}

osg::ref_ptr<osg::Node> loadJtFile(const char* path, const LoadRequest& request) {
    osg::ref_ptr<osg::Node> result;
    {
        jt_toolkit::JtFile file(path ? path : "");
        // Shapes go to idle workers once the graph is read; woken when the
        // table of contents is, they are ready by then.
        file.setTocRead([&request](const jt_toolkit::JtFile& f) { ShapeDecodePool::prepare(f, request.threads); });
        std::shared_ptr<jt_toolkit::NodePartition> root = file.openInit();
        if (!root) return nullptr;
        // Shapes decoded ahead on other threads; joined before the file goes.
        if (request.loader && request.partsNamed) {
            // Asked once: the C library reads it from a file each time.
            static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
            const unsigned threads = request.threads == 0 ? cores : request.threads;
            if (threads > 1) {
                std::vector<std::string> names;
                for (const auto& entry : file.elements()) {
                    auto partition = jt_toolkit::elementCast<jt_toolkit::NodePartition>(entry.second);
                    // As the conversion tells them: no children, a name.
                    if (partition && partition->childObjectIds.empty() && !partition->fileName.empty())
                        names.push_back(partition->fileName);
                }
                if (names.size() > 1) request.partsNamed(names, threads);
            }
        }
        ShapeDecodePool pool(file, request.threads);
        // What this thread decodes itself may use the threads the pool
        // leaves to each shape.
        const jt_toolkit::ShapeDecodeThreads inner(pool.threadsPerShape());
        ConvertJtLSGNode2OsgNode visitor(&file, request.conversion);
        visitor.setShapePool(&pool);
        visitor.setExternalLoader(request.loader);
        visitor.setDeferredExternals(request.deferred);
        visitor.traverse(root, 0);
        visitor.reportLostShapes();
        result = visitor.getRootNode();
        // The visitor, the root handle and the file with all its elements go
        // here; the tree lives on through result.
    }
    return result;
}
