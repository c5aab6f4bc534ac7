/*
 * Declares the attribute and property elements that are read from a JT file as plain data holders.
 * Each class inherits its parent's constructors and overrides read(), which takes the reader and
 * the file's major and minor version and reports success as a bool. The decoded values end up in
 * public members, whose initialisers are what an element holds before a read.
 */
#pragma once
// Attribute and property atom elements.
#include <string>

#include "jt_toolkit/elements/Object.h"

namespace jt_toolkit {

class AttributeBase : public Object {
    JT_ELEMENT_TYPE(AttributeBase)
public:
    using Object::Object;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
};

class AttributeMaterial : public AttributeBase {
    JT_ELEMENT_TYPE(AttributeMaterial)
public:
    using AttributeBase::AttributeBase;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    // Red, green, blue, alpha.
    float ambient[4] = {0, 0, 0, 1};
    // Like the other colours, this starts as opaque black: the alpha of 1 is set apart from the
    // three zero components.
    float diffuse[4] = {0, 0, 0, 1};
    float specular[4] = {0, 0, 0, 1};
    float emission[4] = {0, 0, 0, 1};
    float shininess = 0;
    float reflectivity = 0;
};

// One colour of a material: four F32, or with singleValue one F32 c giving
// (c, c, c, 1).
bool readRGBA(DataReader& reader, float rgba[4], bool singleValue);

class AttributeGeometricTransform : public AttributeBase {
    JT_ELEMENT_TYPE(AttributeGeometricTransform)
public:
    using AttributeBase::AttributeBase;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    // Elements 0 to 15 in file order, row by row.
    double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

class PropertyBase : public Object {
    JT_ELEMENT_TYPE(PropertyBase)
public:
    using Object::Object;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
};

class PropertyInteger : public PropertyBase {
    JT_ELEMENT_TYPE(PropertyInteger)
public:
    using PropertyBase::PropertyBase;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    int32_t value = 0;
};

class PropertyFloatingPoint : public PropertyBase {
    JT_ELEMENT_TYPE(PropertyFloatingPoint)
public:
    using PropertyBase::PropertyBase;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    float value = 0;
};

class PropertyString : public PropertyBase {
    JT_ELEMENT_TYPE(PropertyString)
public:
    using PropertyBase::PropertyBase;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    std::string value;
};

class PropertyDate : public PropertyBase {
    JT_ELEMENT_TYPE(PropertyDate)
public:
    using PropertyBase::PropertyBase;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    // JT 10 date properties of version 3 end with an F32 (not stored).
    bool readTrailingFields(DataReader& reader, int32_t bytesLeft, int32_t majorVersion,
                            int32_t minorVersion) override;
    // All zero until read. Month 0 and day 0 name no calendar day, so an untouched object can be
    // told from a real date.
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

private:
    // Kept as a member because read() and readTrailingFields() are separate calls: the second has
    // only the file version in its arguments, not the element's own version. read() therefore has
    // to come first on the same object.
    int32_t version_ = 0; // the version number read (0 when absent)
};

class PropertyLateLoaded : public PropertyBase {
    JT_ELEMENT_TYPE(PropertyLateLoaded)
public:
    using PropertyBase::PropertyBase;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    // A default Guid, all zero, until read() has filled it.
    Guid segmentId;
};

} // namespace jt_toolkit
