#include "jt_toolkit/elements/ReadHelpers.h"

#include <algorithm>

namespace jt_toolkit {

bool readCoordF32(DataReader& reader, CoordF32& out) {
    return readValue(reader, out.x) && readValue(reader, out.y) && readValue(reader, out.z);
}

bool readBBoxF32(DataReader& reader, BBoxF32& out) {
    return readCoordF32(reader, out.min) && readCoordF32(reader, out.max);
}

bool readMbString(DataReader& reader, std::string& out) {
    int32_t count = 0;
    if (!readValue(reader, count)) return false;
    if (count < 0 || !countFits(reader, count, 2)) return false;
    // Convert up to the first zero character, under the default-locale
    // mapping (kept: at most 254 characters; a character above 255 empties
    // the text); the characters after the limit are still consumed. The
    // characters are read in pieces of at most 256.
    constexpr size_t kKept = 254;
    char text[kKept];
    size_t length = 0;
    bool wide = false;
    bool ended = false;
    uint16_t chars[256];
    for (int32_t at = 0; at < count;) {
        const int32_t held = std::min<int32_t>(count - at, 256);
        if (!readValues(reader, chars, static_cast<size_t>(held))) return false;
        at += held;
        if (ended) continue;
        // The characters up to the first zero of this piece, if any.
        int32_t end = 0;
        while (end < held && chars[end] != 0) ++end;
        uint16_t all = 0;
        for (int32_t k = 0; k < end; ++k) all |= chars[k];
        if (all >= 256) wide = true;
        const size_t kept = std::min(static_cast<size_t>(end), kKept - length);
        for (size_t k = 0; k < kept; ++k) text[length + k] = static_cast<char>(chars[k]);
        length += kept;
        if (end < held) ended = true;
    }
    out.assign(text, wide ? 0 : length);
    return true;
}

bool readCountedI32List(DataReader& reader, std::vector<int32_t>& out) {
    int32_t count = 0;
    if (!readValue(reader, count)) return false;
    if (count == 0) return true;
    if (!countFits(reader, count, 4)) return false;
    out.reserve(out.size() + static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t v = 0;
        if (!readValue(reader, v)) return false;
        out.push_back(v);
    }
    return true;
}

} // namespace jt_toolkit
