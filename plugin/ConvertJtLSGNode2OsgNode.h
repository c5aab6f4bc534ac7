#pragma once
// Builds the OpenSceneGraph tree of a logical scene graph: an osg::Group per
// group-kind node, an osg::MatrixTransform above a node with a geometric
// transform attribute, an osg::Material in the state set of what a node with
// a material attribute becomes, an osg::Geode per tri-strip set shape, and
// instanced subgraphs converted once and shared.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include <osg/Group>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/ref_ptr>

#include "jt_toolkit/elements/NodeVisitor.h"
#include "jt_toolkit/file/JtFile.h"

class ConvertJtLSGNode2OsgNode final : public jt_toolkit::NodeVisitor {
public:
    // file must stay open (and alive) for the whole walk.
    explicit ConvertJtLSGNode2OsgNode(jt_toolkit::JtFile* file);

    // Gives the converted tree of the file that a partition node names (the
    // name as stored), or null when there is none; it reports its own
    // failures. Assemblies split over several files name each part file from
    // a partition node without children.
    using ExternalLoader = std::function<osg::ref_ptr<osg::Node>(const std::string& fileName)>;
    // Without a loader (the default) such partitions stay empty groups.
    void setExternalLoader(ExternalLoader loader) { externalLoader_ = std::move(loader); }

    using jt_toolkit::NodeVisitor::apply;
    // Shape conversion: the geometry of the node's late-loaded segment.
    bool apply(std::shared_ptr<jt_toolkit::NodeShapeTriStripSet> node, int32_t depth) override;
    // Group conversion; partitions, meta data, parts, LODs and switches too.
    bool apply(std::shared_ptr<jt_toolkit::NodeGroup> node, int32_t depth) override;
    // A group holding only its first child, the highest level of detail.
    bool apply(std::shared_ptr<jt_toolkit::NodeRangeLOD> node, int32_t depth) override;
    // A group; a partition without children that names a file gets that
    // file's tree (from the external loader) as its child.
    bool apply(std::shared_ptr<jt_toolkit::NodePartition> node, int32_t depth) override;
    // No group of its own: the instanced node's conversion, shared.
    bool apply(std::shared_ptr<jt_toolkit::NodeInstance> node, int32_t depth) override;

    // The converted root, or null when no group was made. A transform
    // attribute on the root node is applied above the root's group.
    osg::ref_ptr<osg::Group> getRootNode() const;

    // Orders element handles by the address of the element, so one element
    // is one key however many handles point to it.
    struct ByElementAddress {
        bool operator()(const jt_toolkit::ElementHandle& a, const jt_toolkit::ElementHandle& b) const {
            return a.get() < b.get();
        }
    };

    // Entry d: the group most recently made for a node at depth d.
    std::vector<osg::ref_ptr<osg::Group>> groupsByDepth;
    // For every node an instance referred to, the top node its conversion
    // made (null when it made none).
    std::map<jt_toolkit::ElementHandle, osg::ref_ptr<osg::Group>, ByElementAddress> instanceNodes;

private:
    // The first geometric transform and the first material among the node's
    // attributes, made into their OpenSceneGraph objects (null when absent).
    struct NodeState {
        osg::ref_ptr<osg::MatrixTransform> transform;
        osg::ref_ptr<osg::Material> material;
    };
    NodeState selectAttributes(const jt_toolkit::NodeBase& node) const;
    // Entry depth - 1 of groupsByDepth; null at depth 0.
    osg::Group* parentAt(int32_t depth) const;
    void ensureDepth(int32_t depth);

    jt_toolkit::JtFile* jtFile_;
    ExternalLoader externalLoader_;
    osg::ref_ptr<osg::MatrixTransform> rootTransform_;
};
