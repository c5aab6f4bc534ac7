#pragma once
// One whole read: a JT file's path to the root of an OpenSceneGraph tree.
#include <functional>
#include <string>
#include <vector>

#include <osg/Node>
#include <osg/ref_ptr>

#include "ConvertJtLSGNode2OsgNode.h"

// Reads the file at path and converts its logical scene graph; null when the
// file cannot be read or has no partition root (the file layer says why).
// Every JT element of the read is released before this returns; the caller
// holds the only reference to the tree.
osg::ref_ptr<osg::Node> loadJtFile(const char* path);
// The same, with partitions that name other files filled by loader (see
// ConvertJtLSGNode2OsgNode::ExternalLoader); an empty loader follows none.
osg::ref_ptr<osg::Node> loadJtFile(const char* path, const ConvertJtLSGNode2OsgNode::ExternalLoader& loader);

// Everything a read can be asked for: the conversion options, and either a
// loader for the part files or a namer that defers them to osg::ProxyNode.
struct LoadRequest {
    ConversionOptions conversion;
    ConvertJtLSGNode2OsgNode::ExternalLoader loader;
    ConvertJtLSGNode2OsgNode::ExternalNamer deferred;
    // Threads that decode shapes: 0 as many as the machine has, 1 none (the
    // walk reads each shape itself).
    unsigned threads = 0;
    // Told, after the file's graph is read and before it is converted, the
    // file names of the partitions that stand for part files (by object
    // ID) and the thread count (threads, 0 resolved), when a
    // loader is set and the count is above 1.
    std::function<void(const std::vector<std::string>& names, unsigned threads)> partsNamed;
};
// The read with all of them. After the conversion, one summary line names
// the shapes that were lost, if any.
osg::ref_ptr<osg::Node> loadJtFile(const char* path, const LoadRequest& request);
