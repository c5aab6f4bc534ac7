/*
 * Walks the scene graph depth first and hands each node it enters to the apply() overload chosen
 * for its class. traverse() checks for cycles and limits, marks the node as on the path,
 * dispatches by type record and then descends through child IDs that the NodeLookup resolves. The
 * visit records live as long as the visitor, so counts add up over several traverse() calls on one
 * object. They are keyed by node address without owning the node, so nodes need to stay alive
 * while the visitor is in use.
 */
#include "jt_toolkit/elements/NodeVisitor.h"


#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/io/Diagnostics.h"

namespace jt_toolkit {

namespace {

// Takes a node off the current path when its visit ends.
class PathEntry {
public:
    explicit PathEntry(bool& onPath) : onPath_(onPath) { onPath_ = true; }
    // Runs on every way out of traverse(), early returns and exceptions included. If the flag
    // stayed set, a node shared by two parents would be taken for a cycle at the second one.
    ~PathEntry() { onPath_ = false; }
    PathEntry(const PathEntry&) = delete;
    PathEntry& operator=(const PathEntry&) = delete;

private:
    bool& onPath_;
};

} // namespace

// Converting the pointer to the parent type selects the parent's overload, and the call is
// virtual. An unhandled strip set thus goes NodeShapeVertex, NodeShapeBase, NodeBase, and a
// visitor that overrides only the NodeShapeBase version still receives it.
bool NodeVisitor::apply(std::shared_ptr<NodeShapeTriStripSet> node, int32_t depth) {
    return apply(std::shared_ptr<NodeShapeVertex>(std::move(node)), depth);
}

bool NodeVisitor::apply(std::shared_ptr<NodeShapeVertex> node, int32_t depth) {
    return apply(std::shared_ptr<NodeShapeBase>(std::move(node)), depth);
}

bool NodeVisitor::apply(std::shared_ptr<NodeShapeBase> node, int32_t depth) {
    return apply(std::shared_ptr<NodeBase>(std::move(node)), depth);
}

bool NodeVisitor::apply(std::shared_ptr<NodeGroup> node, int32_t depth) {
    return apply(std::shared_ptr<NodeBase>(std::move(node)), depth);
}

bool NodeVisitor::apply(std::shared_ptr<NodeRangeLOD> node, int32_t depth) {
    return apply(std::shared_ptr<NodeLOD>(std::move(node)), depth);
}

bool NodeVisitor::apply(std::shared_ptr<NodeLOD> node, int32_t depth) {
    return apply(std::shared_ptr<NodeGroup>(std::move(node)), depth);
}

bool NodeVisitor::apply(std::shared_ptr<NodeSwitch> node, int32_t depth) {
    return apply(std::shared_ptr<NodeGroup>(std::move(node)), depth);
}

bool NodeVisitor::apply(std::shared_ptr<NodeInstance> node, int32_t depth) {
    return apply(std::shared_ptr<NodeBase>(std::move(node)), depth);
}

bool NodeVisitor::apply(std::shared_ptr<NodePart> node, int32_t depth) {
    return apply(std::shared_ptr<NodeMetaData>(std::move(node)), depth);
}

bool NodeVisitor::apply(std::shared_ptr<NodeMetaData> node, int32_t depth) {
    return apply(std::shared_ptr<NodeGroup>(std::move(node)), depth);
}

bool NodeVisitor::apply(std::shared_ptr<NodePartition> node, int32_t depth) {
    return apply(std::shared_ptr<NodeGroup>(std::move(node)), depth);
}

bool NodeVisitor::apply(std::shared_ptr<NodeBase>, int32_t) { return false; }

// The count is tested before traverse() raises it, so a node is entered exactly kMaxVisitsPerNode
// times at most, while a depth equal to kMaxGraphDepth is still accepted.
bool NodeVisitor::withinLimits(int32_t depth, const Visits& visits) {
    if (depth <= limits::kMaxGraphDepth && visits.count < limits::kMaxVisitsPerNode &&
        totalVisits_ < limits::kMaxVisitedNodes)
        return true;
    // One warning per visitor, since a graph over the limit can fail this test a great many times.
    if (!limitReported_) {
        logWarning() << "Scene graph deeper than " << limits::kMaxGraphDepth << " levels or with nodes met more than "
                  << limits::kMaxVisitsPerNode << " times, the rest is left out";
        limitReported_ = true;
    }
    return false;
}

void NodeVisitor::traverse(const std::shared_ptr<NodeBase>& node, int32_t depth) {
    if (!node) return;
    Visits& visits = visits_[node.get()];
    // A node that is its own ancestor would be entered without end.
    if (visits.onPath) return;
    // Comes after the cycle test, so a plain cycle ends quietly and uses up no visits.
    if (!withinLimits(depth, visits)) return;
    ++visits.count;
    ++totalVisits_;
    // The reference stays valid: unordered_map never moves its elements.
    PathEntry onPath(visits.onPath);

    // The class by its type record (each class names its own, and the
    // records' parents follow the classes' bases).
    const TypeRecord* type = node->typeRecord();
    // This test accepts classes derived from NodeGroup, whereas the comparisons below match one
    // exact record.
    if (elementAs<NodeGroup>(static_cast<const Object*>(node.get()))) {
        bool done = false;
        if (type == &records::NodePartition) {
            auto n = elementCast<NodePartition>(node);
            // When the cast gives nothing, node still has the static type NodeBase, so the call
            // goes to apply(NodeBase).
            done = n ? apply(n, depth) : apply(node, depth);
        } else if (type == &records::NodeMetaData) {
            auto n = elementCast<NodeMetaData>(node);
            done = n ? apply(n, depth) : apply(node, depth);
        } else if (type == &records::NodePart) {
            auto n = elementCast<NodePart>(node);
            done = n ? apply(n, depth) : apply(node, depth);
        } else if (type == &records::NodeRangeLOD) {
            auto n = elementCast<NodeRangeLOD>(node);
            done = n ? apply(n, depth) : apply(node, depth);
        } else if (type == &records::NodeSwitch) {
            auto n = elementCast<NodeSwitch>(node);
            done = n ? apply(n, depth) : apply(node, depth);
        } else {
            // Plain groups and plain LOD nodes both arrive here, as does a group class whose
            // record is not compared above.
            auto n = elementCast<NodeGroup>(node);
            done = n ? apply(n, depth) : apply(node, depth);
        }
        if (!done) {
            if (auto* group = elementAs<NodeGroup>(static_cast<const Object*>(node.get())))
                traverseChildren(*group, depth);
        }
    } else if (type == &records::NodeInstance) {
        auto instance = elementCast<NodeInstance>(node);
        if (!instance) {
            apply(node, depth);
            return;
        }
        if (!apply(instance, depth)) {
            // An instance has one child, reached by ID. Two sibling instances of the same part
            // both enter it, because its path flag is cleared between the visits. An ID that
            // resolves to nothing is skipped.
            if (auto child = file->findElement(instance->childObjectId)) traverse(child, depth + 1);
        }
    } else if (elementAs<NodeShapeVertex>(static_cast<const Object*>(node.get()))) {
        if (type == &records::NodeShapeTriStripSet) {
            if (auto n = elementCast<NodeShapeTriStripSet>(node)) {
                // The result is ignored for shapes: they hold no child IDs to descend into.
                apply(n, depth);
                return;
            }
        }
        if (auto n = elementCast<NodeShapeVertex>(node)) {
            apply(n, depth);
            return;
        }
        apply(node, depth);
    } else {
        apply(node, depth);
    }
}

void NodeVisitor::traverseChildren(const NodeGroup& group, int32_t depth) {
    // Children are visited in stored order, and an ID listed twice is visited twice.
    for (const int32_t id : group.childObjectIds) {
        if (auto child = file->findElement(id)) traverse(child, depth + 1);
    }
}

} // namespace jt_toolkit
