#pragma once
// The 16-byte JT GUID: a U32, two U16 (each in the file's byte order) and 8
// bytes as they stand.
#include <cstdint>
#include <cstring>
#include <string>

#include "jt_toolkit/io/DataReader.h"

namespace jt_toolkit {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    // Parses "xxxxxxxx-xxxx-xxxx-xx-xx-xx-xx-xx-xx-xx-xx" (any single
    // non-hex, non-space separator). On failure the value is all zero.
    bool parse(const char* text);
    // 42 characters, upper-case hexadecimal.
    std::string toString() const;

    // Convenience: the parsed value of text (all zero when it does not parse).
    static Guid fromText(const char* text) {
        Guid g;
        g.parse(text);
        return g;
    }

    bool operator==(const Guid& o) const { return std::memcmp(this, &o, sizeof(Guid)) == 0; }
    bool operator!=(const Guid& o) const { return !(*this == o); }
    // Same order as comparing the text forms: data1, data2, data3, data4[0..7].
    bool operator<(const Guid& o) const {
        if (data1 != o.data1) return data1 < o.data1;
        if (data2 != o.data2) return data2 < o.data2;
        if (data3 != o.data3) return data3 < o.data3;
        return std::memcmp(data4, o.data4, 8) < 0;
    }
};
static_assert(sizeof(Guid) == 16, "Guid must be 16 bytes without padding");

// Reads a GUID in its file layout: data1, data2, data3 as numbers in the
// reader's byte order, then the 8 bytes of data4.
inline bool readValue(DataReader& reader, Guid& g) {
    if (!reader.read(&g, 16)) return false;
    if (reader.swapsBytes()) {
        g.data1 = byteSwapped(g.data1);
        g.data2 = byteSwapped(g.data2);
        g.data3 = byteSwapped(g.data3);
    }
    return true;
}

// All 128 bits set: marks the end of an element list.
extern const Guid EndOfElementsGuid;

} // namespace jt_toolkit
