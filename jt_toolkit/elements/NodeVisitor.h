#pragma once
// Depth-first walk over the logical scene graph. traverse() picks the apply()
// of a node's class; an apply() that returns true has dealt with the node's
// children itself, false lets traverse() descend into them at depth + 1.
//
// The defaults pass a node on to the apply() of its parent class, ending in
// apply(NodeBase), which returns false. Child IDs are resolved through the
// NodeLookup (the JtFile), which outlives the visitor.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "jt_toolkit/elements/NodeLookup.h"
#include "jt_toolkit/elements/Nodes.h"

namespace jt_toolkit {

class NodeVisitor {
public:
    explicit NodeVisitor(NodeLookup* file) : file(file) {}

    // Slot order matters to nothing outside this class, but stays fixed.
    virtual bool apply(std::shared_ptr<NodeShapeTriStripSet> node, int32_t depth);
    virtual bool apply(std::shared_ptr<NodeShapeVertex> node, int32_t depth);
    virtual bool apply(std::shared_ptr<NodeShapeBase> node, int32_t depth);
    virtual bool apply(std::shared_ptr<NodeGroup> node, int32_t depth);
    virtual bool apply(std::shared_ptr<NodeRangeLOD> node, int32_t depth);
    // Never called by traverse(): plain LOD nodes take apply(NodeGroup).
    virtual bool apply(std::shared_ptr<NodeLOD> node, int32_t depth);
    virtual bool apply(std::shared_ptr<NodeSwitch> node, int32_t depth);
    virtual bool apply(std::shared_ptr<NodeInstance> node, int32_t depth);
    virtual bool apply(std::shared_ptr<NodePart> node, int32_t depth);
    virtual bool apply(std::shared_ptr<NodeMetaData> node, int32_t depth);
    virtual bool apply(std::shared_ptr<NodePartition> node, int32_t depth);
    virtual bool apply(std::shared_ptr<NodeBase> node, int32_t depth);

    // Visits node (at depth) and, unless its apply() says otherwise, its
    // children. A node that is already being visited further up the current
    // path (a cycle of child IDs) is not entered again, and the walk does not
    // descend below limits::kMaxGraphDepth, enter one node more than
    // limits::kMaxVisitsPerNode times or make more than
    // limits::kMaxVisitedNodes visits in all, so a malformed graph can
    // neither recurse without end nor blow up exponentially.
    void traverse(const std::shared_ptr<NodeBase>& node, int32_t depth);

    NodeLookup* const file;

protected:
    // Not deleted through this class.
    ~NodeVisitor() = default;

private:
    void traverseChildren(const NodeGroup& group, int32_t depth);

    struct Visits {
        bool onPath = false;
        uint32_t count = 0;
    };
    bool withinLimits(int32_t depth, const Visits& visits);

    std::unordered_map<const Object*, Visits> visits_;
    int64_t totalVisits_ = 0;
    bool limitReported_ = false;
};

} // namespace jt_toolkit
