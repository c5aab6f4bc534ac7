#include "ConvertJtLSGNode2OsgNode.h"


#include <osg/Geode>
#include <osg/StateSet>

#include "GeometryBuilder.h"
#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/io/Diagnostics.h"

using namespace jt_toolkit;

namespace {

// Groups of the first 50 levels never move when the table grows.
constexpr size_t kInitialDepthCapacity = 50;

const char* const kShapeImplKey = "JT_LLPROP_SHAPEIMPL";

void putMaterial(osg::Node& node, osg::Material* material) {
    if (material) node.getOrCreateStateSet()->setAttribute(material);
}

} // namespace

ConvertJtLSGNode2OsgNode::ConvertJtLSGNode2OsgNode(JtFile* file) : NodeVisitor(file), jtFile_(file) {}

ConvertJtLSGNode2OsgNode::NodeState ConvertJtLSGNode2OsgNode::selectAttributes(const NodeBase& node) const {
    NodeState state;
    std::shared_ptr<AttributeGeometricTransform> transform;
    std::shared_ptr<AttributeMaterial> material;
    for (const auto& attribute : jtFile_->getAttributes(node)) {
        if (!transform) transform = std::dynamic_pointer_cast<AttributeGeometricTransform>(attribute);
        if (!material) material = std::dynamic_pointer_cast<AttributeMaterial>(attribute);
    }
    if (transform) {
        // Stored row by row: value k is row k / 4, column k % 4, so values 12
        // to 14 are the translation (OpenSceneGraph's row-vector convention).
        osg::Matrixd m;
        for (int k = 0; k < 16; ++k) m(k / 4, k % 4) = transform->matrix[k];
        state.transform = new osg::MatrixTransform;
        state.transform->setMatrix(m);
    }
    if (material) {
        const osg::Material::Face face = osg::Material::FRONT_AND_BACK;
        auto rgba = [](const float c[4]) { return osg::Vec4f(c[0], c[1], c[2], c[3]); };
        state.material = new osg::Material;
        state.material->setAmbient(face, rgba(material->ambient));
        state.material->setDiffuse(face, rgba(material->diffuse));
        state.material->setSpecular(face, rgba(material->specular));
        state.material->setEmission(face, rgba(material->emission));
        state.material->setShininess(face, material->shininess);
    }
    return state;
}

osg::Group* ConvertJtLSGNode2OsgNode::parentAt(int32_t depth) const {
    if (depth <= 0 || static_cast<size_t>(depth - 1) >= groupsByDepth.size()) return nullptr;
    return groupsByDepth[static_cast<size_t>(depth - 1)].get();
}

void ConvertJtLSGNode2OsgNode::ensureDepth(int32_t depth) {
    if (groupsByDepth.empty() && groupsByDepth.capacity() < kInitialDepthCapacity)
        groupsByDepth.reserve(kInitialDepthCapacity);
    if (groupsByDepth.size() < static_cast<size_t>(depth) + 1)
        groupsByDepth.resize(static_cast<size_t>(depth) + 1);
}

bool ConvertJtLSGNode2OsgNode::apply(std::shared_ptr<NodeGroup> node, int32_t depth) {
    if (depth < 0) return true;
    NodeState state = selectAttributes(*node);
    osg::Group* parent = parentAt(depth);
    ensureDepth(depth);

    osg::ref_ptr<osg::Group> group = new osg::Group;
    putMaterial(*group, state.material.get());
    if (parent) {
        if (state.transform) {
            parent->addChild(state.transform.get());
            state.transform->addChild(group.get());
        } else {
            parent->addChild(group.get());
        }
    } else if (depth == 0 && state.transform) {
        // The root's own transform has no parent to hang from; it wraps the
        // result instead of being dropped.
        state.transform->addChild(group.get());
        rootTransform_ = state.transform;
    }
    groupsByDepth[static_cast<size_t>(depth)] = group;
    return NodeVisitor::apply(std::shared_ptr<NodeBase>(std::move(node)), depth);
}

bool ConvertJtLSGNode2OsgNode::apply(std::shared_ptr<NodeRangeLOD> node, int32_t depth) {
    const bool done = apply(std::shared_ptr<NodeGroup>(node), depth);
    // Only the first child, the most detailed level, is converted.
    if (!done && !node->childObjectIds.empty()) {
        if (auto child = file->findElement(node->childObjectIds.front())) traverse(child, depth + 1);
    }
    return true;
}

bool ConvertJtLSGNode2OsgNode::apply(std::shared_ptr<NodePartition> node, int32_t depth) {
    // A partition with children is the top of a file's own graph, and its
    // file name is that of the file as written (often no longer on disk);
    // only a partition without children stands for another file.
    const bool external = node->childObjectIds.empty() && !node->fileName.empty() && externalLoader_;
    const std::string fileName = node->fileName;
    const bool done = apply(std::shared_ptr<NodeGroup>(std::move(node)), depth);
    if (external && depth >= 0 && static_cast<size_t>(depth) < groupsByDepth.size()) {
        osg::Group* group = groupsByDepth[static_cast<size_t>(depth)].get();
        if (osg::ref_ptr<osg::Node> tree = externalLoader_(fileName)) group->addChild(tree.get());
    }
    return done;
}

bool ConvertJtLSGNode2OsgNode::apply(std::shared_ptr<NodeInstance> node, int32_t depth) {
    NodeState state = selectAttributes(*node);
    // The instance's material applies through its transform; without one
    // there is nothing of the instance's own to carry it.
    if (state.transform) putMaterial(*state.transform, state.material.get());

    std::shared_ptr<NodeBase> child = file->findElement(node->childObjectId);
    if (!child) return true;
    osg::Group* parent = parentAt(depth);

    osg::ref_ptr<osg::Group> shared;
    auto known = instanceNodes.find(child);
    if (known != instanceNodes.end()) {
        shared = known->second;
    } else {
        // The child is converted one level down under a holder group that
        // stands in for the instance's parent. Whatever the child's
        // conversion attaches there is the instanced node: a group (with the
        // child's own transform above it, when it has one), a shape's geode,
        // or nothing. Taking it from the holder, rather than from the
        // groupsByDepth entry, keeps an instanced shape or a transformed
        // group from being mistaken for a stale entry or shown twice.
        ensureDepth(depth);
        osg::ref_ptr<osg::Group> holder = new osg::Group;
        osg::ref_ptr<osg::Group> saved = groupsByDepth[static_cast<size_t>(depth)];
        groupsByDepth[static_cast<size_t>(depth)] = holder;
        traverse(child, depth + 1);
        groupsByDepth[static_cast<size_t>(depth)] = saved;

        if (holder->getNumChildren() == 1 && holder->getChild(0)->asGroup()) {
            shared = holder->getChild(0)->asGroup();
            holder->removeChildren(0, 1);
        } else if (holder->getNumChildren() > 1) {
            shared = holder;
        }
        instanceNodes.emplace(child, shared);
    }

    if (shared && parent) {
        if (state.transform) {
            state.transform->addChild(shared.get());
            parent->addChild(state.transform.get());
        } else {
            parent->addChild(shared.get());
        }
    }
    return true;
}

bool ConvertJtLSGNode2OsgNode::apply(std::shared_ptr<NodeShapeTriStripSet> node, int32_t depth) {
    NodeState state = selectAttributes(*node);

    // The geometry lives in the late-loaded segment named by the first
    // JT_LLPROP_SHAPEIMPL property.
    std::shared_ptr<PropertyLateLoaded> lateLoaded;
    for (const auto& property : jtFile_->getProperties(*node)) {
        if (property.first->value == kShapeImplKey) {
            lateLoaded = std::dynamic_pointer_cast<PropertyLateLoaded>(property.second);
            break;
        }
    }

    if (lateLoaded) {
        const Guid& segmentId = lateLoaded->segmentId;
        auto shape = elementCast<ElementShapeLODVertex>(jtFile_->loadLateLoadedSegment(segmentId));
        if (!shape) jt_toolkit::logWarning() << "Failed load segment about " << segmentId.toString();
        osg::ref_ptr<osg::Geometry> geometry = buildGeometry(shape, segmentId);
        if (geometry) {
            osg::ref_ptr<osg::Geode> geode = new osg::Geode;
            geode->addDrawable(geometry.get());
            putMaterial(*geode, state.material.get());
            if (osg::Group* parent = parentAt(depth)) {
                if (state.transform) {
                    state.transform->addChild(geode.get());
                    parent->addChild(state.transform.get());
                } else {
                    parent->addChild(geode.get());
                }
            }
        }
    }
    return NodeVisitor::apply(std::shared_ptr<NodeShapeVertex>(std::move(node)), depth);
}

osg::ref_ptr<osg::Group> ConvertJtLSGNode2OsgNode::getRootNode() const {
    if (groupsByDepth.empty()) return nullptr;
    if (rootTransform_ && groupsByDepth.front() &&
        rootTransform_->containsNode(groupsByDepth.front().get()))
        return rootTransform_;
    return groupsByDepth.front();
}
