#pragma once
// The 16-byte JT GUID. Its in-memory layout is its on-disk layout, so a Guid
// is read by copying 16 bytes.
#include <cstdint>
#include <cstring>
#include <string>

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

// All 128 bits set: marks the end of an element list.
extern const Guid EndOfElementsGuid;

} // namespace jt_toolkit
