#include "ConvertJtLSGNode2OsgNode.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <string>

#include <osg/Geode>
#include <osg/LOD>
#include <osg/ProxyNode>
#include <osg/StateSet>
#include <osg/Switch>
#include <osgDB/FileNameUtils>

#include "GeometryBuilder.h"
#include "ShapeDecodePool.h"
#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/io/Diagnostics.h"

using namespace jt_toolkit;

namespace {

// Groups of the first 50 levels never move when the table grows.
constexpr size_t kInitialDepthCapacity = 50;

const char* const kShapeImplKey = "JT_LLPROP_SHAPEIMPL";
const char* const kNameKey = "JT_PROP_NAME";
const char* const kUnitsKey = "JT_PROP_MEASUREMENT_UNITS";
// Lost shapes named in the summary line before "and <m> more".
constexpr size_t kLostShapesNamed = 10;

// A material whose diffuse alpha is below 1 is drawn blended, after the
// opaque geometry; depth writes stay on.
bool isTransparent(const osg::Material& material) {
    if (material.getColorMode() == osg::Material::DIFFUSE ||
        material.getColorMode() == osg::Material::AMBIENT_AND_DIFFUSE)
        return false; // the vertex colours (alpha 1) give the diffuse colour
    return material.getDiffuse(osg::Material::FRONT).a() < 1.0f;
}

void putMaterial(osg::Node& node, osg::Material* material) {
    if (!material) return;
    osg::StateSet* stateSet = node.getOrCreateStateSet();
    stateSet->setAttribute(material);
    if (isTransparent(*material)) {
        stateSet->setMode(GL_BLEND, osg::StateAttribute::ON);
        stateSet->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    }
}

// The material that applies at node: the nearest one on the way up its
// first parents, or null.
const osg::Material* inheritedMaterial(const osg::Node* node) {
    for (int steps = 0; node && steps < 10000; ++steps) {
        if (const osg::StateSet* ss = node->getStateSet())
            if (auto* m = dynamic_cast<const osg::Material*>(ss->getAttribute(osg::StateAttribute::MATERIAL)))
                return m;
        node = node->getNumParents() ? node->getParent(0) : nullptr;
    }
    return nullptr;
}

// Appends value in at least width characters, zero-padded after any sign,
// as "%0*d" would: the fields of a date are written by hand, as a formatted
// print took about 1.5 % of a small file's read.
void appendPadded(std::string& out, int32_t value, int width) {
    char digits[10];
    int n = 0;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        out.push_back('-');
        --width;
    }
    for (int k = n; k < width; ++k) out.push_back('0');
    while (n > 0) out.push_back(digits[--n]);
}

// "YYYY-MM-DD hh:mm:ss"; fields out of their range are written as they are.
std::string dateText(const PropertyDate& date) {
    std::string text;
    text.reserve(19);
    appendPadded(text, date.year, 4);
    text.push_back('-');
    appendPadded(text, date.month, 2);
    text.push_back('-');
    appendPadded(text, date.day, 2);
    text.push_back(' ');
    appendPadded(text, date.hour, 2);
    text.push_back(':');
    appendPadded(text, date.minute, 2);
    text.push_back(':');
    appendPadded(text, date.second, 2);
    return text;
}

} // namespace

ConvertJtLSGNode2OsgNode::ConvertJtLSGNode2OsgNode(JtFile* file, const ConversionOptions& options)
    : NodeVisitor(file), jtFile_(file), options_(options) {}

ConvertJtLSGNode2OsgNode::NodeState ConvertJtLSGNode2OsgNode::selectAttributes(const NodeBase& node) const {
    NodeState state;
    // The first of each kind among the node's attributes (getAttributes'
    // order; the repeats it leaves out cannot be the first of a kind).
    const AttributeGeometricTransform* transform = nullptr;
    const AttributeMaterial* material = nullptr;
    for (const int32_t id : node.attributeObjectIds) {
        const Object* element = jtFile_->graphElement(id);
        if (!element || !elementAs<AttributeBase>(element)) continue;
        if (!transform) transform = elementAs<AttributeGeometricTransform>(element);
        if (!material) material = elementAs<AttributeMaterial>(element);
        if (transform && material) break;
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
        // OpenSceneGraph takes 0 to 128 and warns about anything else; real
        // writers store values such as 4096 or 131072. Clamped quietly (a
        // value that is not a number becomes 0).
        const float shininess = material->shininess;
        state.material->setShininess(face, !(shininess >= 0.0f) ? 0.0f : std::min(shininess, 128.0f));
    }
    return state;
}

std::string ConvertJtLSGNode2OsgNode::copyProperties(const NodeBase& node, osg::Object* target) {
    std::string name;
    jtFile_->forEachProperty(node, [&](const PropertyString& keyAtom, const PropertyBase& value) {
        const std::string& key = keyAtom.value;
        if (auto* text = elementAs<PropertyString>(&value)) {
            if (name.empty() && key == kNameKey) name = text->value;
            if (units_.empty() && key == kUnitsKey) units_ = text->value;
            if (target) target->setUserValue(key, text->value);
        } else if (auto* integer = elementAs<PropertyInteger>(&value)) {
            if (target) target->setUserValue(key, static_cast<int>(integer->value));
        } else if (auto* real = elementAs<PropertyFloatingPoint>(&value)) {
            if (target) target->setUserValue(key, real->value);
        } else if (auto* date = elementAs<PropertyDate>(&value)) {
            if (target) target->setUserValue(key, dateText(*date));
        }
        // Late-loaded properties name segments; they are not copied.
        return true;
    });
    return name;
}

std::string ConvertJtLSGNode2OsgNode::nearestName(int32_t depth) const {
    for (int32_t d = depth - 1; d >= 0; --d)
        if (static_cast<size_t>(d) < namesByDepth_.size() && !namesByDepth_[static_cast<size_t>(d)].name.empty())
            return namesByDepth_[static_cast<size_t>(d)].name;
    return std::string();
}

std::string ConvertJtLSGNode2OsgNode::partName(int32_t depth) const {
    for (int32_t d = depth - 1; d >= 0; --d) {
        if (static_cast<size_t>(d) >= namesByDepth_.size()) continue;
        const PathName& entry = namesByDepth_[static_cast<size_t>(d)];
        if (entry.isPart && !entry.name.empty()) return entry.name;
    }
    return std::string();
}

osg::Group* ConvertJtLSGNode2OsgNode::parentAt(int32_t depth) const {
    if (depth <= 0 || static_cast<size_t>(depth - 1) >= groupsByDepth.size()) return nullptr;
    return groupsByDepth[static_cast<size_t>(depth - 1)].get();
}

void ConvertJtLSGNode2OsgNode::ensureDepth(int32_t depth) {
    if (groupsByDepth.empty() && groupsByDepth.capacity() < kInitialDepthCapacity) {
        groupsByDepth.reserve(kInitialDepthCapacity);
        namesByDepth_.reserve(kInitialDepthCapacity);
    }
    if (groupsByDepth.size() < static_cast<size_t>(depth) + 1)
        groupsByDepth.resize(static_cast<size_t>(depth) + 1);
    if (namesByDepth_.size() < groupsByDepth.size()) namesByDepth_.resize(groupsByDepth.size());
}

void ConvertJtLSGNode2OsgNode::placeGroup(const NodeBase& node, int32_t depth, osg::Group* group) {
    NodeState state = selectAttributes(node);
    osg::Group* parent = parentAt(depth);
    ensureDepth(depth);

    std::string name = copyProperties(node, group);
    group->setName(name);
    putMaterial(*group, state.material.get());
    if (state.transform) state.transform->setName(name);
    if (parent) {
        if (state.transform) {
            parent->addChild(state.transform.get());
            state.transform->addChild(group);
        } else {
            parent->addChild(group);
        }
    } else if (depth == 0 && state.transform) {
        // The root's own transform has no parent to hang from; it wraps the
        // result instead of being dropped.
        state.transform->addChild(group);
        rootTransform_ = state.transform;
    }
    groupsByDepth[static_cast<size_t>(depth)] = group;
    PathName& entry = namesByDepth_[static_cast<size_t>(depth)];
    entry.name = std::move(name);
    entry.isPart = elementAs<NodePart>(&node) != nullptr;
}

void ConvertJtLSGNode2OsgNode::convertChildrenInOrder(const NodeGroup& node, int32_t depth, osg::Group* group) {
    for (const int32_t id : node.childObjectIds) {
        const unsigned before = group->getNumChildren();
        if (auto child = file->findElement(id)) traverse(child, depth + 1);
        if (group->getNumChildren() == before) group->addChild(new osg::Group);
    }
}

bool ConvertJtLSGNode2OsgNode::apply(std::shared_ptr<NodeGroup> node, int32_t depth) {
    if (depth < 0) return true;
    placeGroup(*node, depth, new osg::Group);
    return NodeVisitor::apply(std::shared_ptr<NodeBase>(std::move(node)), depth);
}

bool ConvertJtLSGNode2OsgNode::apply(std::shared_ptr<NodeRangeLOD> node, int32_t depth) {
    if (depth < 0) return true;
    if (options_.lodLevel >= 0) {
        // One level only, for converters that want one mesh.
        placeGroup(*node, depth, new osg::Group);
        const std::vector<int32_t>& children = node->childObjectIds;
        if (!children.empty()) {
            const size_t level = std::min(static_cast<size_t>(options_.lodLevel), children.size() - 1);
            if (auto child = file->findElement(children[level])) traverse(child, depth + 1);
        }
        return true;
    }
    osg::ref_ptr<osg::LOD> lod = new osg::LOD;
    lod->setCenter(osg::Vec3(node->center[0], node->center[1], node->center[2]));
    lod->setRangeMode(osg::LOD::DISTANCE_FROM_EYE_POINT);
    placeGroup(*node, depth, lod.get());
    convertChildrenInOrder(*node, depth, lod.get());
    // Level i is shown from limit i - 1 (0 for the first) to limit i; a
    // limit the file does not give is FLT_MAX, extra limits are ignored.
    const std::vector<float>& limits = node->rangeLimits;
    auto limit = [&limits](size_t k) { return k < limits.size() ? limits[k] : FLT_MAX; };
    for (unsigned i = 0; i < lod->getNumChildren(); ++i) lod->setRange(i, i == 0 ? 0.0f : limit(i - 1), limit(i));
    return true;
}

bool ConvertJtLSGNode2OsgNode::apply(std::shared_ptr<NodeSwitch> node, int32_t depth) {
    if (depth < 0) return true;
    osg::ref_ptr<osg::Switch> choice = new osg::Switch;
    placeGroup(*node, depth, choice.get());
    convertChildrenInOrder(*node, depth, choice.get());
    for (unsigned i = 0; i < choice->getNumChildren(); ++i)
        choice->setValue(i, options_.allSwitchChildren || static_cast<int64_t>(i) == node->selectedChild);
    return true;
}

bool ConvertJtLSGNode2OsgNode::apply(std::shared_ptr<NodePartition> node, int32_t depth) {
    // A partition with children is the top of a file's own graph, and its
    // file name is that of the file as written (often no longer on disk);
    // only a partition without children stands for another file.
    const bool standsForFile = node->childObjectIds.empty() && !node->fileName.empty();
    if (standsForFile && externalNamer_ && depth >= 0) {
        const std::string path = externalNamer_(node->fileName);
        if (!path.empty()) {
            // Loaded when the application (or the viewer's pager) wants it.
            osg::ref_ptr<osg::ProxyNode> proxy = new osg::ProxyNode;
            proxy->setFileName(0, path);
            proxy->setLoadingExternalReferenceMode(osg::ProxyNode::DEFER_LOADING_TO_DATABASE_PAGER);
            placeGroup(*node, depth, proxy.get());
            return true;
        }
    }
    const bool external = standsForFile && externalLoader_;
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
    // The instance's own node is its transform: it carries the instance's
    // name, properties and material. Without one there is nothing of the
    // instance's own to carry them.
    const std::string name = copyProperties(*node, state.transform.get());
    if (state.transform) {
        state.transform->setName(name);
        putMaterial(*state.transform, state.material.get());
    }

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
        PathName savedName = namesByDepth_[static_cast<size_t>(depth)];
        groupsByDepth[static_cast<size_t>(depth)] = holder;
        namesByDepth_[static_cast<size_t>(depth)] = {name, false};
        traverse(child, depth + 1);
        groupsByDepth[static_cast<size_t>(depth)] = saved;
        namesByDepth_[static_cast<size_t>(depth)] = savedName;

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
    const PropertyLateLoaded* lateLoaded = nullptr;
    jtFile_->forEachProperty(*node, [&lateLoaded](const PropertyString& key, const PropertyBase& value) {
        if (key.value != kShapeImplKey) return true;
        lateLoaded = elementAs<PropertyLateLoaded>(&value);
        return false;
    });

    if (lateLoaded) {
        ++shapeCount_;
        const Guid& segmentId = lateLoaded->segmentId;
        const ShapeGeometry shape = loadShapeGeometry(*jtFile_, shapePool_, segmentId);
        if (shape.colorsDropped && !colorsDroppedReported_) {
            colorsDroppedReported_ = true;
            jt_toolkit::logWarning() << "Vertex colours of shapes dropped (their layout is not read), geometry kept: "
                                     << jtFile_->fileName();
        }
        osg::ref_ptr<osg::Geometry> geometry = shape.geometry;
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        std::string name = copyProperties(*node, geode.get());
        if (geometry) {
            // A shape without a name of its own shows that of its nearest
            // named ancestor.
            if (name.empty()) name = nearestName(depth);
            geode->setName(name);
            if (state.transform) state.transform->setName(name);
            geode->addDrawable(geometry.get());
            if (geometry->getColorArray()) {
                // Vertex colours give ambient and diffuse: on a copy of the
                // material that applies here, so a shared one is unchanged.
                const osg::Material* applying = state.material ? state.material.get()
                                                                : inheritedMaterial(parentAt(depth));
                state.material = applying ? new osg::Material(*applying, osg::CopyOp::SHALLOW_COPY)
                                          : new osg::Material;
                state.material->setColorMode(osg::Material::AMBIENT_AND_DIFFUSE);
            }
            putMaterial(*geode, state.material.get());
            if (osg::Group* parent = parentAt(depth)) {
                if (state.transform) {
                    state.transform->addChild(geode.get());
                    parent->addChild(state.transform.get());
                } else {
                    parent->addChild(geode.get());
                }
            }
        } else if (!shape.loaded || shape.triStripSet) {
            // A plain vertex shape element holds no geometry to lose.
            // By its part's name, else its own, else its nearest named
            // ancestor's, else its segment.
            std::string lost = partName(depth);
            if (lost.empty()) lost = name;
            if (lost.empty()) lost = nearestName(depth);
            if (lost.empty()) lost = segmentId.toString();
            lostShapes_.push_back(lost);
        }
    }
    return NodeVisitor::apply(std::shared_ptr<NodeShapeVertex>(std::move(node)), depth);
}

osg::ref_ptr<osg::Group> ConvertJtLSGNode2OsgNode::getRootNode() const {
    if (groupsByDepth.empty()) return nullptr;
    osg::ref_ptr<osg::Group> root = groupsByDepth.front();
    if (rootTransform_ && root && rootTransform_->containsNode(root.get())) root = rootTransform_;
    if (root && !units_.empty()) root->setUserValue("units", units_);
    return root;
}

void ConvertJtLSGNode2OsgNode::reportLostShapes() const {
    if (lostShapes_.empty()) return;
    auto line = jt_toolkit::logWarning();
    line << "Warning: " << osgDB::getSimpleFileName(jtFile_->fileName()) << ": " << lostShapes_.size() << " of "
         << shapeCount_ << " shapes not read: ";
    const size_t named = std::min(lostShapes_.size(), kLostShapesNamed);
    for (size_t i = 0; i < named; ++i) line << (i ? ", " : "") << lostShapes_[i];
    if (lostShapes_.size() > named) line << " and " << lostShapes_.size() - named << " more";
}
