#pragma once
// Node elements of the logical scene graph. Each read() consumes the layout
// of its class for the file's major version, after its parent's data.
#include <string>
#include <vector>

#include "jt_toolkit/elements/Object.h"

namespace jt_toolkit {

class NodeBase : public Object {
    JT_ELEMENT_TYPE(NodeBase)
public:
    using Object::Object;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    std::vector<int32_t> attributeObjectIds;
};

class NodeGroup : public NodeBase {
    JT_ELEMENT_TYPE(NodeGroup)
public:
    using NodeBase::NodeBase;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    std::vector<int32_t> childObjectIds;
};

class NodePartition : public NodeGroup {
    JT_ELEMENT_TYPE(NodePartition)
public:
    using NodeGroup::NodeGroup;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    std::string fileName;
};

class NodeMetaData : public NodeGroup {
    JT_ELEMENT_TYPE(NodeMetaData)
public:
    using NodeGroup::NodeGroup;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
};

class NodePart : public NodeMetaData {
    JT_ELEMENT_TYPE(NodePart)
public:
    using NodeMetaData::NodeMetaData;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
};

class NodeInstance : public NodeBase {
    JT_ELEMENT_TYPE(NodeInstance)
public:
    using NodeBase::NodeBase;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    int32_t childObjectId = 0;
};

class NodeLOD : public NodeGroup {
    JT_ELEMENT_TYPE(NodeLOD)
public:
    using NodeGroup::NodeGroup;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
};

class NodeRangeLOD : public NodeLOD {
    JT_ELEMENT_TYPE(NodeRangeLOD)
public:
    using NodeLOD::NodeLOD;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    // Distance limits between the levels, as stored (may be fewer or more
    // than the children).
    std::vector<float> rangeLimits;
    // The point distances are measured from, in the node's coordinates.
    float center[3] = {0, 0, 0};
};

class NodeSwitch : public NodeGroup {
    JT_ELEMENT_TYPE(NodeSwitch)
public:
    using NodeGroup::NodeGroup;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    // Index of the child shown, as stored; -1 (or any index that names no
    // child): none.
    int32_t selectedChild = -1;
};

class NodeShapeBase : public NodeBase {
    JT_ELEMENT_TYPE(NodeShapeBase)
public:
    using NodeBase::NodeBase;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
};

class NodeShapeVertex : public NodeShapeBase {
    JT_ELEMENT_TYPE(NodeShapeVertex)
public:
    using NodeShapeBase::NodeShapeBase;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
};

class NodeShapeTriStripSet : public NodeShapeVertex {
    JT_ELEMENT_TYPE(NodeShapeTriStripSet)
public:
    using NodeShapeVertex::NodeShapeVertex;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
};

} // namespace jt_toolkit
