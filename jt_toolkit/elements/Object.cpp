/*
 * Defines the type records that link each element class to its ID and parent, the ancestry test
 * that follows those links, and the factory that turns a type ID into a new element. The records
 * are compile-time constants, so they are ready before any static initialiser runs. The factory is
 * built on first use and owns the creators registered with it.
 */
#include "jt_toolkit/elements/Object.h"


namespace jt_toolkit {

namespace {

// The value of a type ID's text form "xxxxxxxx-xxxx-xxxx-xx-xx-xx-xx-xx-xx-xx-xx",
// evaluated when compiling: no text is parsed at run time.
constexpr uint32_t hexValue(const char* text, int from, int digits) {
    // Eight digits fill the 32 bits; more would lose the leading ones. The text is not validated,
    // so it has to hold hexadecimal digits at these positions.
    uint32_t v = 0;
    for (int i = from; i < from + digits; ++i) {
        const char c = text[i];
        // The tests rely on digits sorting before upper case and upper case before lower case.
        // "10dd" gives 1, 16, 269 and then 4317.
        v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c <= 'F' ? c - 'A' + 10 : c - 'a' + 10));
    }
    return v;
}

constexpr Guid recordId(const char* text) {
    Guid g;
    g.data1 = hexValue(text, 0, 8);
    g.data2 = static_cast<uint16_t>(hexValue(text, 9, 4));
    g.data3 = static_cast<uint16_t>(hexValue(text, 14, 4));
    // The byte pairs start at 19 and lie 3 characters apart, counting the separator: the first is
    // at 19, the last at 40, which ends the 42-character text.
    for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(hexValue(text, 19 + 3 * i, 2));
    return g;
}

} // namespace

namespace records {
// A record takes its parent's address, so a parent must be listed before its children. NodeVisitor
// compares these addresses, which is why each class needs exactly one record.
#define JT_RECORD(Name, Text, Parent) constexpr TypeRecord Name = {#Name, Text, Parent, recordId(Text)}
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

// The default for classes without trailing fields; PropertyDate overrides it.
bool Object::readTrailingFields(DataReader&, int32_t, int32_t, int32_t) { return false; }

// Compares the element's own ID first, then each parent's. A NodePart matches NodePart,
// NodeMetaData, NodeGroup and NodeBase. The walk ends with false on reaching Object, so Object's
// ID matches only an element that has that ID itself.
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
    // Only an exact ID counts, with no fallback to a parent class. Callers must expect an empty
    // handle for unknown types.
    if (it == creators_.end()) return ElementHandle();
    return it->second->create(objectId);
}

void ElementFactory::registerCreator(const Guid& typeId, Creator* creator) {
    // Takes ownership of creator, which must come from new and not be registered already. A new ID
    // yields a null slot, which delete ignores; a known ID has its old creator destroyed and
    // replaced.
    Creator*& slot = creators_[typeId];
    delete slot;
    slot = creator;
}

} // namespace jt_toolkit
