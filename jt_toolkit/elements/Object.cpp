#include "jt_toolkit/elements/Object.h"

#include <vector>

namespace jt_toolkit {

namespace records {
#define JT_RECORD(Name, Text, Parent) const TypeRecord Name = {#Name, Text, Parent}
JT_RECORD(Object, "00000000-0000-0000-00-00-00-00-00-00-00-00", nullptr);
JT_RECORD(NodeBase, "10dd1035-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &Object);
JT_RECORD(NodeGroup, "10dd101b-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &NodeBase);
JT_RECORD(NodePartition, "10dd103e-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &NodeGroup);
JT_RECORD(NodeMetaData, "ce357245-38fb-11d1-a5-06-00-60-97-bd-c6-e1", &NodeGroup);
JT_RECORD(NodePart, "ce357244-38fb-11d1-a5-06-00-60-97-bd-c6-e1", &NodeMetaData);
JT_RECORD(NodeInstance, "10dd102a-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &NodeBase);
JT_RECORD(NodeLOD, "10dd102c-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &NodeGroup);
JT_RECORD(NodeRangeLOD, "10dd104c-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &NodeLOD);
JT_RECORD(NodeSwitch, "10dd10f3-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &NodeGroup);
JT_RECORD(NodeShapeBase, "10dd1059-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &NodeBase);
JT_RECORD(NodeShapeVertex, "10dd107f-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &NodeShapeBase);
JT_RECORD(NodeShapeTriStripSet, "10dd1077-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &NodeShapeVertex);
JT_RECORD(AttributeBase, "10dd1001-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &Object);
JT_RECORD(AttributeMaterial, "10dd1030-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &AttributeBase);
JT_RECORD(AttributeGeometricTransform, "10dd1083-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &AttributeBase);
JT_RECORD(PropertyBase, "10dd104b-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &Object);
JT_RECORD(PropertyInteger, "10dd102b-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &PropertyBase);
JT_RECORD(PropertyFloatingPoint, "10dd1019-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &PropertyBase);
JT_RECORD(PropertyString, "10dd106e-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &PropertyBase);
JT_RECORD(PropertyDate, "ce357246-38fb-11d1-a5-06-00-60-97-bd-c6-e1", &PropertyBase);
JT_RECORD(PropertyLateLoaded, "e0b05be5-fbbd-11d1-a3-a7-00-aa-00-d1-09-54", &PropertyBase);
JT_RECORD(ElementShapeLODBase, "10dd10a4-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &Object);
JT_RECORD(ElementShapeLODVertex, "10dd10b0-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &ElementShapeLODBase);
JT_RECORD(ElementShapeLODTriStripSet, "10dd10ab-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", &ElementShapeLODVertex);
#undef JT_RECORD
} // namespace records

namespace {

// The records' type IDs, parsed once: type tests ask for them on every
// element and every node visit.
struct ParsedRecord {
    const TypeRecord* record;
    Guid id;
};

const std::vector<ParsedRecord>& parsedRecords() {
    static const std::vector<ParsedRecord> table = [] {
        const TypeRecord* all[] = {
            &records::Object, &records::NodeBase, &records::NodeGroup, &records::NodePartition,
            &records::NodeMetaData, &records::NodePart, &records::NodeInstance, &records::NodeLOD,
            &records::NodeRangeLOD, &records::NodeSwitch, &records::NodeShapeBase,
            &records::NodeShapeVertex, &records::NodeShapeTriStripSet, &records::AttributeBase,
            &records::AttributeMaterial, &records::AttributeGeometricTransform, &records::PropertyBase,
            &records::PropertyInteger, &records::PropertyFloatingPoint, &records::PropertyString,
            &records::PropertyDate, &records::PropertyLateLoaded, &records::ElementShapeLODBase,
            &records::ElementShapeLODVertex, &records::ElementShapeLODTriStripSet};
        std::vector<ParsedRecord> t;
        for (const TypeRecord* r : all) t.push_back({r, Guid::fromText(r->guidText)});
        return t;
    }();
    return table;
}

} // namespace

Guid recordGuid(const TypeRecord& rec) {
    for (const ParsedRecord& p : parsedRecords())
        if (p.record == &rec) return p.id;
    return Guid::fromText(rec.guidText);
}

bool Object::isKindOf(const Guid& g) const {
    const Guid objectGuid = recordGuid(records::Object);
    Guid id = typeId();
    const TypeRecord* rec = typeRecord();
    while (true) {
        if (id == g) return true;
        rec = rec->parent;
        if (!rec) return false;
        id = recordGuid(*rec);
        if (id == objectGuid) return false;
    }
}

ElementFactory& ElementFactory::instance() {
    static ElementFactory factory; // thread-safe initialisation
    return factory;
}

ElementFactory::~ElementFactory() {
    for (auto& entry : creators_) delete entry.second;
}

ElementHandle ElementFactory::create(const Guid& typeId, int32_t objectId) const {
    auto it = creators_.find(typeId);
    if (it == creators_.end()) return ElementHandle();
    return it->second->create(objectId);
}

void ElementFactory::registerCreator(const Guid& typeId, Creator* creator) {
    Creator*& slot = creators_[typeId];
    delete slot;
    slot = creator;
}

} // namespace jt_toolkit
