#pragma once
// The version number that begins most element classes' own data: U8 from
// major version 10, I16 in version 9, absent in version 8.
#include <cstdint>

#include "jt_toolkit/io/DataReader.h"

namespace jt_toolkit {

// Reads the version number the convention gives for majorVersion into
// version (left unchanged when absent).
inline bool readVersionNumber(DataReader& reader, int32_t majorVersion, int32_t& version) {
    if (majorVersion >= 10) {
        uint8_t v = 0;
        if (!readValue(reader, v)) return false;
        version = v;
    } else if (majorVersion == 9) {
        int16_t v = 0;
        if (!readValue(reader, v)) return false;
        version = v;
    }
    return true;
}

// The classes whose I16 version number is present in version 8 as well.
inline bool readVersionNumberAlways(DataReader& reader, int32_t majorVersion, int32_t& version) {
    if (majorVersion >= 10) {
        uint8_t v = 0;
        if (!readValue(reader, v)) return false;
        version = v;
    } else {
        int16_t v = 0;
        if (!readValue(reader, v)) return false;
        version = v;
    }
    return true;
}

} // namespace jt_toolkit
