#include "jt_toolkit/elements/NodeVisitor.h"


#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/io/Diagnostics.h"

namespace jt_toolkit {

namespace {

// Type IDs parsed once; the records are constants.
struct NodeTypeIds {
    Guid group = typeIdOf<NodeGroup>();
    Guid partition = typeIdOf<NodePartition>();
    Guid metaData = typeIdOf<NodeMetaData>();
    Guid part = typeIdOf<NodePart>();
    Guid rangeLOD = typeIdOf<NodeRangeLOD>();
    Guid switchNode = typeIdOf<NodeSwitch>();
    Guid instance = typeIdOf<NodeInstance>();
    Guid shapeVertex = typeIdOf<NodeShapeVertex>();
    Guid triStripSet = typeIdOf<NodeShapeTriStripSet>();
};

const NodeTypeIds& nodeTypeIds() {
    static const NodeTypeIds ids;
    return ids;
}

// Takes a node off the current path when its visit ends.
class PathEntry {
public:
    explicit PathEntry(bool& onPath) : onPath_(onPath) { onPath_ = true; }
    ~PathEntry() { onPath_ = false; }
    PathEntry(const PathEntry&) = delete;
    PathEntry& operator=(const PathEntry&) = delete;

private:
    bool& onPath_;
};

} // namespace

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

bool NodeVisitor::withinLimits(int32_t depth, const Visits& visits) {
    if (depth <= limits::kMaxGraphDepth && visits.count < limits::kMaxVisitsPerNode &&
        totalVisits_ < limits::kMaxVisitedNodes)
        return true;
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
    if (!withinLimits(depth, visits)) return;
    ++visits.count;
    ++totalVisits_;
    // The reference stays valid: unordered_map never moves its elements.
    PathEntry onPath(visits.onPath);

    const NodeTypeIds& ids = nodeTypeIds();
    if (node->isKindOf(ids.group)) {
        bool done = false;
        if (node->isType(ids.partition)) {
            auto n = std::dynamic_pointer_cast<NodePartition>(node);
            done = n ? apply(n, depth) : apply(node, depth);
        } else if (node->isType(ids.metaData)) {
            auto n = std::dynamic_pointer_cast<NodeMetaData>(node);
            done = n ? apply(n, depth) : apply(node, depth);
        } else if (node->isType(ids.part)) {
            auto n = std::dynamic_pointer_cast<NodePart>(node);
            done = n ? apply(n, depth) : apply(node, depth);
        } else if (node->isType(ids.rangeLOD)) {
            auto n = std::dynamic_pointer_cast<NodeRangeLOD>(node);
            done = n ? apply(n, depth) : apply(node, depth);
        } else if (node->isType(ids.switchNode)) {
            auto n = std::dynamic_pointer_cast<NodeSwitch>(node);
            done = n ? apply(n, depth) : apply(node, depth);
        } else {
            auto n = std::dynamic_pointer_cast<NodeGroup>(node);
            done = n ? apply(n, depth) : apply(node, depth);
        }
        if (!done) {
            if (auto group = std::dynamic_pointer_cast<NodeGroup>(node))
                traverseChildren(*group, depth);
        }
    } else if (node->isType(ids.instance)) {
        auto instance = std::dynamic_pointer_cast<NodeInstance>(node);
        if (!instance) {
            apply(node, depth);
            return;
        }
        if (!apply(instance, depth)) {
            if (auto child = file->findElement(instance->childObjectId)) traverse(child, depth + 1);
        }
    } else if (node->isKindOf(ids.shapeVertex)) {
        if (node->isType(ids.triStripSet)) {
            if (auto n = std::dynamic_pointer_cast<NodeShapeTriStripSet>(node)) {
                apply(n, depth);
                return;
            }
        }
        if (auto n = std::dynamic_pointer_cast<NodeShapeVertex>(node)) {
            apply(n, depth);
            return;
        }
        apply(node, depth);
    } else {
        apply(node, depth);
    }
}

void NodeVisitor::traverseChildren(const NodeGroup& group, int32_t depth) {
    for (const int32_t id : group.childObjectIds) {
        if (auto child = file->findElement(id)) traverse(child, depth + 1);
    }
}

} // namespace jt_toolkit
