#include "jt_toolkit/elements/Guid.h"

#include <cstdio>

namespace jt_toolkit {

namespace {

// Character classes of the C locale, without a library call per character:
// type IDs are parsed from text for every element class once per process.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool isHex(char c) { return hexDigit(c) >= 0; }

// Reads one hexadecimal number after optional white space; fails when there
// are no digits or the value does not fit maxBits bits.
bool readHex(const char*& p, int maxBits, uint64_t& out) {
    while (*p && isSpace(*p)) ++p;
    if (!isHex(*p)) return false;
    uint64_t v = 0;
    const uint64_t limit = (maxBits >= 64) ? ~uint64_t(0) : ((uint64_t(1) << maxBits) - 1);
    for (int d = hexDigit(*p); d >= 0; d = hexDigit(*p)) {
        ++p;
        v = v * 16 + uint64_t(d);
        if (v > limit) return false;
    }
    out = v;
    return true;
}

// One separator: a single character that is neither white space nor a digit.
bool readSeparator(const char*& p) {
    while (*p && isSpace(*p)) ++p;
    if (*p == 0 || isHex(*p)) return false;
    ++p;
    return true;
}

} // namespace

bool Guid::parse(const char* text) {
    *this = Guid();
    if (!text) return false;
    const char* p = text;
    Guid g;
    uint64_t v = 0;
    if (!readHex(p, 32, v)) return false;
    g.data1 = static_cast<uint32_t>(v);
    if (!readSeparator(p) || !readHex(p, 16, v)) return false;
    g.data2 = static_cast<uint16_t>(v);
    if (!readSeparator(p) || !readHex(p, 16, v)) return false;
    g.data3 = static_cast<uint16_t>(v);
    for (int i = 0; i < 8; ++i) {
        // Read as a 32-bit number, of which the low 8 bits are kept.
        if (!readSeparator(p) || !readHex(p, 32, v)) return false;
        g.data4[i] = static_cast<uint8_t>(v & 0xFF);
    }
    *this = g;
    return true;
}

std::string Guid::toString() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X",
                  data1, data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4],
                  data4[5], data4[6], data4[7]);
    return std::string(buf);
}

const Guid EndOfElementsGuid = Guid::fromText("ffffffff-ffff-ffff-ff-ff-ff-ff-ff-ff-ff-ff");

} // namespace jt_toolkit
