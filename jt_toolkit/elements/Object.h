#pragma once
// Root of the element model: type records, run-time type tests, shared
// ownership handles and the type-keyed element factory.
#include <cstdint>
#include <map>
#include <memory>

#include "jt_toolkit/elements/Guid.h"

namespace jt_toolkit {

class DataReader;

// Static, read-only description of one element class.
struct TypeRecord {
    const char* name;      // class name
    const char* guidText;  // object type ID in text form
    const TypeRecord* parent; // null for Object
    Guid id;               // guidText's value, computed when compiling
};

// The 25 records, one per class of the element model.
namespace records {
extern const TypeRecord Object;
extern const TypeRecord NodeBase;
extern const TypeRecord NodeGroup;
extern const TypeRecord NodePartition;
extern const TypeRecord NodeMetaData;
extern const TypeRecord NodePart;
extern const TypeRecord NodeInstance;
extern const TypeRecord NodeLOD;
extern const TypeRecord NodeRangeLOD;
extern const TypeRecord NodeSwitch;
extern const TypeRecord NodeShapeBase;
extern const TypeRecord NodeShapeVertex;
extern const TypeRecord NodeShapeTriStripSet;
extern const TypeRecord AttributeBase;
extern const TypeRecord AttributeMaterial;
extern const TypeRecord AttributeGeometricTransform;
extern const TypeRecord PropertyBase;
extern const TypeRecord PropertyInteger;
extern const TypeRecord PropertyFloatingPoint;
extern const TypeRecord PropertyString;
extern const TypeRecord PropertyDate;
extern const TypeRecord PropertyLateLoaded;
extern const TypeRecord ElementShapeLODBase;
extern const TypeRecord ElementShapeLODVertex;
extern const TypeRecord ElementShapeLODTriStripSet;
} // namespace records

// The object type ID of a record.
inline const Guid& recordGuid(const TypeRecord& rec) { return rec.id; }

class Object {
public:
    explicit Object(int32_t objectId = -1) : objectId(objectId) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Reads the element's own data (after the element header). majorVersion
    // and minorVersion come from the file header.
    virtual bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) = 0;
    // Called when read left exactly bytesLeft bytes of the element unread:
    // reads fields that real files carry there beyond the published layout.
    // True only when those bytes are such fields and were all consumed; the
    // default knows none and reads nothing.
    virtual bool readTrailingFields(DataReader& reader, int32_t bytesLeft, int32_t majorVersion,
                                    int32_t minorVersion);
    virtual Guid typeId() const { return recordGuid(*typeRecord()); }
    virtual const char* rootClassName() const { return records::Object.name; }
    virtual const TypeRecord* typeRecord() const { return &records::Object; }

    // True when g is the type ID of this class or of an ancestor below Object.
    bool isKindOf(const Guid& g) const;
    // True when g is exactly this class's type ID.
    bool isType(const Guid& g) const { return typeId() == g; }

    const int32_t objectId;
};

// Shared ownership handle; empty means no element.
using ElementHandle = std::shared_ptr<Object>;

// Declares a class's type record inside its body.
#define JT_ELEMENT_TYPE(RecordName)                                                       \
public:                                                                                   \
    const ::jt_toolkit::TypeRecord* typeRecord() const override {                         \
        return &::jt_toolkit::records::RecordName;                                        \
    }                                                                                     \
    static const ::jt_toolkit::TypeRecord& staticTypeRecord() {                           \
        return ::jt_toolkit::records::RecordName;                                         \
    }

// Type ID of a class that uses JT_ELEMENT_TYPE.
template <class T>
inline Guid typeIdOf() {
    return recordGuid(T::staticTypeRecord());
}

// The element as a T when its class is T or derives from T, else null:
// what a dynamic_cast answers, told by the type records (every element class
// names its own record, whose parent is the record of its base class), so
// without searching the run-time type information.
template <class T>
inline const T* elementAs(const Object* element) {
    if (!element) return nullptr;
    const TypeRecord* wanted = &T::staticTypeRecord();
    for (const TypeRecord* r = element->typeRecord(); r; r = r->parent)
        if (r == wanted) return static_cast<const T*>(element);
    return nullptr;
}
template <class T>
inline T* elementAs(Object* element) {
    return const_cast<T*>(elementAs<T>(static_cast<const Object*>(element)));
}

// Converts a handle to a derived class when the element is one (by run-time
// class, derived classes included); empty otherwise. The result shares the
// handle's ownership.
template <class T, class U>
inline std::shared_ptr<T> elementCast(const std::shared_ptr<U>& h) {
    T* element = elementAs<T>(static_cast<Object*>(h.get()));
    return element ? std::shared_ptr<T>(h, element) : std::shared_ptr<T>();
}

class Creator {
public:
    virtual ElementHandle create(int32_t objectId) const = 0;
    virtual const char* className() const = 0;
    virtual ~Creator() = default;
};

template <class T>
class ConcreteCreator : public Creator {
public:
    ElementHandle create(int32_t objectId) const override {
        return std::make_shared<T>(objectId);
    }
    const char* className() const override { return T::staticTypeRecord().name; }
};

// Process-wide registry from object type ID to creator. Filled once by
// registerElementClasses and read-only afterwards.
class ElementFactory {
public:
    static ElementFactory& instance();
    ~ElementFactory();

    // New empty element of the registered class, or an empty handle.
    ElementHandle create(const Guid& typeId, int32_t objectId) const;
    // Takes ownership of creator; replaces an earlier one for the same ID.
    void registerCreator(const Guid& typeId, Creator* creator);
    size_t size() const { return creators_.size(); }

private:
    ElementFactory() = default;
    std::map<Guid, Creator*> creators_;
};

} // namespace jt_toolkit
