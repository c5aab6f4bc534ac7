#pragma once
// Builds the OpenSceneGraph tree of a logical scene graph: an osg::Group per
// group-kind node (an osg::LOD per range LOD, an osg::Switch per switch, an
// osg::ProxyNode per deferred part file), an osg::MatrixTransform above a
// node with a geometric transform attribute, an osg::Material in the state
// set of what a node with a material attribute becomes (blended when its
// diffuse alpha is below 1), an osg::Geode per tri-strip set shape, and
// instanced subgraphs converted once and shared. Every node made for a JT
// node carries its JT_PROP_NAME as name and its properties as user values.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include <osg/Geode>
#include <osg/Group>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/ref_ptr>

#include "jt_toolkit/elements/NodeVisitor.h"
#include "jt_toolkit/file/JtFile.h"

// What the reader's options change in the conversion.
struct ConversionOptions {
    // At 0 or above: every range LOD keeps only this level (the last one when
    // it has fewer), as a plain group. Below 0: range LODs become osg::LOD.
    int lodLevel = -1;
    // Every child of a switch on, not only the selected one.
    bool allSwitchChildren = false;
};

class ShapeDecodePool;

class ConvertJtLSGNode2OsgNode final : public jt_toolkit::NodeVisitor {
public:
    // file must stay open (and alive) for the whole walk.
    explicit ConvertJtLSGNode2OsgNode(jt_toolkit::JtFile* file,
                                      const ConversionOptions& options = ConversionOptions());

    // Gives the converted tree of the file that a partition node names (the
    // name as stored), or null when there is none; it reports its own
    // failures. Assemblies split over several files name each part file from
    // a partition node without children.
    using ExternalLoader = std::function<osg::ref_ptr<osg::Node>(const std::string& fileName)>;
    // Without a loader (the default) such partitions stay empty groups.
    void setExternalLoader(ExternalLoader loader) { externalLoader_ = std::move(loader); }
    // Gives the path an osg::ProxyNode names for the file that a partition
    // without children names, or an empty string when the partition is not
    // deferred (it then stays an empty group). Used instead of a loader.
    using ExternalNamer = std::function<std::string(const std::string& fileName)>;
    void setDeferredExternals(ExternalNamer namer) { externalNamer_ = std::move(namer); }

    using jt_toolkit::NodeVisitor::apply;
    // Shape conversion: the geometry of the node's late-loaded segment.
    bool apply(std::shared_ptr<jt_toolkit::NodeShapeTriStripSet> node, int32_t depth) override;
    // Group conversion; partitions, meta data, parts and plain LODs too.
    bool apply(std::shared_ptr<jt_toolkit::NodeGroup> node, int32_t depth) override;
    // An osg::LOD with all levels, or with lod=N a group holding level N.
    bool apply(std::shared_ptr<jt_toolkit::NodeRangeLOD> node, int32_t depth) override;
    // An osg::Switch with all children, only the selected one on.
    bool apply(std::shared_ptr<jt_toolkit::NodeSwitch> node, int32_t depth) override;
    // A group; a partition without children that names a file gets that
    // file's tree (from the external loader) as its child.
    bool apply(std::shared_ptr<jt_toolkit::NodePartition> node, int32_t depth) override;
    // No group of its own: the instanced node's conversion, shared.
    bool apply(std::shared_ptr<jt_toolkit::NodeInstance> node, int32_t depth) override;

    // The converted root, or null when no group was made. A transform
    // attribute on the root node is applied above the root's group. The
    // first JT_PROP_MEASUREMENT_UNITS of the walk is its user value "units".
    osg::ref_ptr<osg::Group> getRootNode() const;

    // After the walk: when shapes were lost, one line "Warning: <file>: <k>
    // of <n> shapes not read: <names>" naming each lost shape by its part's
    // name (or its segment GUID), at most ten, then "and <m> more".
    void reportLostShapes() const;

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

    // Shapes come from pool's pre-decoded segments (null: each is read where
    // the walk reaches it). The pool must outlive the walk.
    void setShapePool(ShapeDecodePool* pool) { shapePool_ = pool; }

private:
    // The first geometric transform and the first material among the node's
    // attributes, made into their OpenSceneGraph objects (null when absent).
    struct NodeState {
        osg::ref_ptr<osg::MatrixTransform> transform;
        osg::ref_ptr<osg::Material> material;
    };
    NodeState selectAttributes(const jt_toolkit::NodeBase& node) const;
    // Puts the node's properties (all but the late-loaded ones) on target as
    // user values and returns the node's JT_PROP_NAME (empty without one).
    std::string copyProperties(const jt_toolkit::NodeBase& node, osg::Object* target);
    // The name of the nearest named node above depth on the current path.
    std::string nearestName(int32_t depth) const;
    // The name of the nearest named part above depth, or empty.
    std::string partName(int32_t depth) const;
    // Places group, made for node at depth, under its parent (with the node's
    // transform above it), names both, copies the node's properties to it,
    // sets its material and enters it in groupsByDepth.
    void placeGroup(const jt_toolkit::NodeBase& node, int32_t depth, osg::Group* group);
    // Converts the children of a group-kind node into group, one child of
    // group per JT child (an empty group stands in for a child that makes
    // nothing), so level and child indices stay those of the file.
    void convertChildrenInOrder(const jt_toolkit::NodeGroup& node, int32_t depth, osg::Group* group);
    // Entry depth - 1 of groupsByDepth; null at depth 0.
    osg::Group* parentAt(int32_t depth) const;
    void ensureDepth(int32_t depth);

    jt_toolkit::JtFile* jtFile_;
    ShapeDecodePool* shapePool_ = nullptr;
    ConversionOptions options_;
    ExternalLoader externalLoader_;
    ExternalNamer externalNamer_;
    osg::ref_ptr<osg::MatrixTransform> rootTransform_;
    // Entry d: the name of the node at depth d on the current path, and
    // whether it is a part node.
    struct PathName {
        std::string name;
        bool isPart = false;
    };
    std::vector<PathName> namesByDepth_;
    std::string units_;
    // Shapes that name a geometry segment, and the names of those without
    // geometry.
    size_t shapeCount_ = 0;
    std::vector<std::string> lostShapes_;
    // Whether the line about dropped vertex colours was written (once per
    // file).
    bool colorsDroppedReported_ = false;
};
