/*
 * Reads attribute and property elements from a DataReader, one field after another in stored
 * order. Each derived read runs its base class's read first, which consumes the base fields, then
 * reads a version number of its own and its own fields. The major version decides which fields
 * exist and, for matrix elements, how wide they are. Fields nobody keeps are still read into
 * locals, because skipping one would shift everything after it. The first failed read returns
 * false, and members filled before it keep their new values.
 */
#include "jt_toolkit/elements/Attributes.h"

#include "jt_toolkit/elements/ReadHelpers.h"
#include "jt_toolkit/elements/VersionNumber.h"

namespace jt_toolkit {

// With singleValue one stored float fills red, green and blue, and alpha becomes 1 without being
// read. Otherwise four floats are read straight into rgba, so a failure partway leaves the earlier
// components overwritten.
bool readRGBA(DataReader& reader, float rgba[4], bool singleValue) {
    if (singleValue) {
        float c = 0;
        if (!readValue(reader, c)) return false;
        rgba[0] = rgba[1] = rgba[2] = c;
        rgba[3] = 1.0f;
        return true;
    }
    for (int i = 0; i < 4; ++i)
        if (!readValue(reader, rgba[i])) return false;
    return true;
}

bool AttributeBase::read(DataReader& reader, int32_t majorVersion, int32_t /*minorVersion*/) {
    int32_t version = 0;
    uint8_t stateFlags = 0;
    uint32_t fieldInhibitFlags = 0;
    if (!readVersionNumber(reader, majorVersion, version) || !readValue(reader, stateFlags) ||
        !readValue(reader, fieldInhibitFlags))
        return false;
    if (majorVersion >= 10) {
        uint32_t fieldFinalFlags = 0;
        if (!readValue(reader, fieldFinalFlags)) return false;
    }
    return true;
}

bool AttributeMaterial::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!AttributeBase::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    uint16_t dataFlags = 0;
    if (!readVersionNumber(reader, majorVersion, version) || !readValue(reader, dataFlags)) return false;
    // Only version 8 stores some colours as one grey value, chosen by the
    // data flags (bit 0 together with the colour's own bit).
    const bool v8 = majorVersion == 8;
    // For example, flags 0x5 in version 8 give specular as one value, while ambient and emission
    // still take four, since their own bits are clear. Flags 0x2 select no grey at all because bit
    // 0 is missing.
    if (!readRGBA(reader, ambient, v8 && (dataFlags & 0x3) == 0x3)) return false;
    if (!readRGBA(reader, diffuse, false)) return false;
    if (!readRGBA(reader, specular, v8 && (dataFlags & 0x5) == 0x5)) return false;
    if (!readRGBA(reader, emission, v8 && (dataFlags & 0x9) == 0x9)) return false;
    if (!readValue(reader, shininess)) return false;
    // The version tested is the material's own, not the one the base read consumed. When the field
    // is absent, reflectivity keeps the value it had.
    if (majorVersion == 10 || (majorVersion == 9 && version == 2)) {
        if (!readValue(reader, reflectivity)) return false;
    }
    if (majorVersion == 10) {
        float further = 0;
        if (!readValue(reader, further)) return false;
    }
    return true;
}

bool AttributeGeometricTransform::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!AttributeBase::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    uint16_t storedValuesMask = 0;
    if (!readVersionNumber(reader, majorVersion, version) || !readValue(reader, storedValuesMask))
        return false;
    // Element i is stored when mask bit 15 - i is set; the others keep the
    // identity value.
    for (int i = 0; i < 16; ++i) {
        // Mask 0x000E has bits 3, 2 and 1 set, so elements 12, 13 and 14 are read, in that order.
        if ((storedValuesMask & (1u << (15 - i))) == 0) {
            // Multiples of 5 (0, 5, 10, 15) are the diagonal of the 4x4 matrix. Writing them here
            // also clears what an earlier read left.
            matrix[i] = (i % 5 == 0) ? 1.0 : 0.0;
            continue;
        }
        if (majorVersion >= 9) {
            double v = 0;
            if (!readValue(reader, v)) return false;
            matrix[i] = v;
        } else {
            float v = 0;
            if (!readValue(reader, v)) return false;
            matrix[i] = static_cast<double>(v);
        }
    }
    return true;
}

bool PropertyBase::read(DataReader& reader, int32_t majorVersion, int32_t /*minorVersion*/) {
    int32_t version = 0;
    uint32_t stateFlags = 0;
    return readVersionNumber(reader, majorVersion, version) && readValue(reader, stateFlags);
}

bool PropertyInteger::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!PropertyBase::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    // Read into a local so that value changes only on success.
    int32_t v = 0;
    if (!readVersionNumber(reader, majorVersion, version) || !readValue(reader, v)) return false;
    value = v;
    return true;
}

bool PropertyFloatingPoint::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!PropertyBase::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    float v = 0;
    if (!readVersionNumber(reader, majorVersion, version) || !readValue(reader, v)) return false;
    value = v;
    return true;
}

bool PropertyString::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!PropertyBase::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    return readVersionNumber(reader, majorVersion, version) && readMbString(reader, value);
}

bool PropertyDate::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!PropertyBase::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    if (!readVersionNumber(reader, majorVersion, version)) return false;
    // Kept for readTrailingFields, which therefore has to run after this read.
    version_ = version;
    int16_t v[6] = {0, 0, 0, 0, 0, 0};
    for (int16_t& x : v)
        if (!readValue(reader, x)) return false;
    // Members are set only once all six numbers have arrived, so a short read leaves no mixed
    // date.
    year = v[0];
    month = v[1];
    day = v[2];
    hour = v[3];
    minute = v[4];
    second = v[5];
    return true;
}

// True only when a trailing float was consumed. False covers both a layout without one, where
// nothing is read, and a failed read.
bool PropertyDate::readTrailingFields(DataReader& reader, int32_t bytesLeft, int32_t majorVersion, int32_t) {
    if (majorVersion < 10 || version_ != 3 || bytesLeft != 4) return false;
    float trailing = 0.0f;
    return readValue(reader, trailing);
}

bool PropertyLateLoaded::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!PropertyBase::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    if (!readVersionNumber(reader, majorVersion, version)) return false;
    if (!readValue(reader, segmentId)) return false;
    int32_t segmentType = 0;
    if (!readValue(reader, segmentType)) return false;
    // After the segment type, major version 8 has no further field, 9 has two and 10 has one.
    if (majorVersion >= 9) {
        int32_t payloadObjectId = 0;
        if (!readValue(reader, payloadObjectId)) return false;
    }
    if (majorVersion == 9) {
        int32_t reserved = 0;
        if (!readValue(reader, reserved)) return false;
    }
    return true;
}

} // namespace jt_toolkit
