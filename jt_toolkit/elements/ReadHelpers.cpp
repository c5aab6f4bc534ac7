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
    // mapping; the characters after the limit are still consumed.
    // The characters are read with one read (in pieces of at most 256).
    std::string text;
    bool wide = false;
    bool ended = false;
    uint16_t chars[256];
    int32_t held = 0, next = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (next == held) {
            held = std::min<int32_t>(count - i, 256);
            next = 0;
            if (!readValues(reader, chars, static_cast<size_t>(held))) return false;
        }
        const uint16_t c = chars[next++];
        if (ended) continue;
        if (c == 0) {
            ended = true;
            continue;
        }
        if (c >= 256) wide = true;
        if (text.size() < 254) text.push_back(static_cast<char>(c));
    }
    if (wide) text.clear();
    out = text;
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
