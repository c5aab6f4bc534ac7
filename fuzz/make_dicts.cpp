// Writes one libFuzzer dictionary per fuzz target into DIR/<target>.dict:
// the format's tokens in file byte order (type GUIDs of every element class
// and the end-of-elements marker as their 16 raw bytes, segment types, codec
// type bytes, compression fields, common counts, version texts, strings).
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "jt_toolkit/elements/Object.h"

namespace {

using Token = std::pair<std::string, std::string>; // name, bytes

// Builds lists of named byte strings and prints them as dictionary lines. Small encoders turn
// numbers, floats and texts into little-endian bytes, the list functions group the results by
// subject, and main picks the groups that suit a target's input. The function write then joins the
// groups into one file, escaping the bytes and cleaning the names. DIR must exist already, as
// opening a file for writing creates no folders.
std::string le(uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// A 4-byte character count followed by two bytes per character, so "part1.jt" becomes 4 + 16 = 20
// bytes. The cast to unsigned char keeps a byte above 0x7F from being sign-extended into the high
// byte.
std::string mbString(const std::string& text) {
    std::string s = le(text.size(), 4);
    for (char c : text) s += le(static_cast<unsigned char>(c), 2);
    return s;
}

// Copies the bit pattern instead of converting the value: 1.0f is 0x3F800000 and comes out as 00
// 00 80 3F.
std::string f32(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return le(b, 4);
}

std::vector<Token> guids() {
    using namespace jt_toolkit::records;
    const jt_toolkit::TypeRecord* all[] = {&NodeBase, &NodeGroup, &NodePartition, &NodeMetaData, &NodePart,
                                           &NodeInstance, &NodeLOD, &NodeRangeLOD, &NodeSwitch, &NodeShapeBase,
                                           &NodeShapeVertex, &NodeShapeTriStripSet, &AttributeBase,
                                           &AttributeMaterial, &AttributeGeometricTransform, &PropertyBase,
                                           &PropertyInteger, &PropertyFloatingPoint, &PropertyString,
                                           &PropertyDate, &PropertyLateLoaded, &ElementShapeLODBase,
                                           &ElementShapeLODVertex, &ElementShapeLODTriStripSet};
    std::vector<Token> out;
    for (const auto* r : all) {
        const jt_toolkit::Guid g = jt_toolkit::recordGuid(*r);
        // Takes the object's 16 bytes as they lie in memory, so the token matches a file only
        // while Guid's field layout and the host's byte order agree with the file's.
        out.emplace_back(std::string("guid_") + r->name, std::string(reinterpret_cast<const char*>(&g), 16));
    }
    out.emplace_back("guid_end_of_elements", std::string(16, '\xff'));
    return out;
}

std::vector<Token> counts() {
    std::vector<Token> out;
    // The last four are edge values when read as signed: the largest I32, the smallest, -1 and -2.
    // Their names still show the unsigned number, as in i32_4294967295.
    const uint32_t values[] = {0,   1,    2,     3,     4,          6,          8,          16,        32,
                               64,  100,  255,   256,   1000,       4096,       32768,      65535,     65536,
                               0x7fffffffu, 0x80000000u, 0xffffffffu, 0xfffffffeu};
    for (uint32_t v : values) out.emplace_back("i32_" + std::to_string(v), le(v, 4));
    out.emplace_back("i64_max", le(0x7fffffffffffffffull, 8));
    out.emplace_back("i64_minus1", le(~0ull, 8));
    return out;
}

std::vector<Token> smallCounts() {
    std::vector<Token> out;
    for (uint32_t v : {0u, 1u, 2u, 3u, 4u, 8u, 64u, 65u, 255u, 0xffffu})
        out.emplace_back("u16_" + std::to_string(v), le(v, 2));
    return out;
}

std::vector<Token> codecs() {
    std::vector<Token> out;
    // The count-and-character constructor keeps the zero byte of type 0, which a C string would
    // lose.
    for (int t = 0; t <= 5; ++t) out.emplace_back("codec_type_" + std::to_string(t), std::string(1, char(t)));
    return out;
}

std::vector<Token> segments() {
    std::vector<Token> out;
    for (int t = 1; t <= 24; ++t) out.emplace_back("segment_type_" + std::to_string(t), le(t, 4));
    // Compression flag and algorithm: none, zlib, xz.
    out.emplace_back("compression_zlib", le(2, 4));
    out.emplace_back("compression_xz", le(3, 4));
    out.emplace_back("zlib_magic", "\x78\x9c");
    // The length is given because the bytes end in a zero. The literal is split since the 7 would
    // otherwise be read as another digit of the hex escape.
    out.emplace_back("xz_magic", std::string("\xfd" "7zXZ\0", 6));
    return out;
}

std::vector<Token> versions() {
    std::vector<Token> out;
    for (const char* v : {"Version 8.1 JT", "Version 9.5 JT", "Version 10.0 JT", "Version 10.3 JT"})
        out.emplace_back(std::string("version_") + v, v);
    out.emplace_back("header_end", "\n\r\n ");
    return out;
}

std::vector<Token> floats() {
    return {{"f32_1", f32(1.0f)}, {"f32_minus1", f32(-1.0f)}, {"f32_half", f32(0.5f)},
            {"f32_nan", le(0x7fc00000u, 4)}, {"f32_inf", le(0x7f800000u, 4)}, {"f64_1", le(0x3ff0000000000000ull, 8)}};
}

std::vector<Token> strings() {
    return {{"prop_shapeimpl", mbString("JT_LLPROP_SHAPEIMPL")}, {"name_part1", mbString("part1.jt")},
            {"name_part2", mbString("part2.jt")},            {"name_top", mbString("top.jt")},
            {"name_lua", mbString("part1.lua")},             {"name_upper", mbString("PART3.JT")}};
}

// Escapes printable bytes too, so quotes and backslashes need no case of their own: "A" becomes
// \x41. Looping over unsigned char keeps %02X at two digits, where a negative char would print
// eight.
std::string escape(const std::string& bytes) {
    std::string s;
    char buf[8];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        s += buf;
    }
    return s;
}

bool write(const std::string& path, const std::vector<std::vector<Token>>& groups) {
    std::ofstream out(path);
    for (const auto& group : groups)
        for (const auto& t : group) {
            std::string name;
            // Names may carry spaces and dots from the version texts: "version_Version 9.5 JT" is
            // written as version_Version_9_5_JT.
            for (char c : t.first) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
            out << name << "=\"" << escape(t.second) << "\"\n";
        }
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_dicts DIR" << std::endl;
        return 2;
    }
    const std::string dir = argv[1];
    // The separator starts and ends with a zero byte, hence the explicit length of 9.
    const std::vector<Token> separator = {{"part_separator", std::string("\0JT-PART\0", 9)},
                                          {"options", "OPT "},
                                          {"option_no_external", "noExternalReferences"},
                                          {"option_lod", "lod="},
                                          {"option_switch", "allSwitchChildren"},
                                          {"option_threads", "threads="}};
    bool ok = true;
    // The &= does not short-circuit, so the remaining dictionaries are still written after one
    // fails.
    ok &= write(dir + "/packets.dict", {codecs(), counts()});
    ok &= write(dir + "/topo.dict", {smallCounts(), counts()});
    ok &= write(dir + "/shapelod.dict", {guids(), codecs(), counts(), floats()});
    ok &= write(dir + "/lsg.dict", {guids(), counts(), floats(), strings()});
    ok &= write(dir + "/header.dict", {versions(), guids(), segments(), counts()});
    ok &= write(dir + "/jt.dict", {versions(), guids(), segments(), codecs(), counts(), floats(), strings()});
    ok &= write(dir + "/parts.dict",
                {separator, versions(), guids(), segments(), codecs(), counts(), floats(), strings()});
    if (!ok) std::cerr << "make_dicts: cannot write into " << dir << std::endl;
    return ok ? 0 : 1;
}
