// Writes the fuzz seeds of every target into DIR/<target>/ (jt, packets,
// topo, shapelod, lsg, header, parts), each in the input form its target
// takes, built with the test writers.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "jt_toolkit/codecs/Packets.h"
#include "jt_toolkit/elements/Nodes.h"
#include "tests/support/JtWriter.h"
#include "tests/support/PacketWriter.h"
#include "tests/support/SeedFiles.h"
#include "tests/support/ShapeWriter.h"

namespace {

using jt_test::Bytes;
using Ints = std::vector<int32_t>;

// Builds seed inputs with the test writers and stores them through put, in one folder per target
// under this root. The work runs in two passes, one per byte order, and main switches the
// bigEndian flag and the writers' byte order together: the flag sets the file names and selector
// bits, the writers set the bytes. A seed is a target's selector bytes followed by the data, so
// the selector helpers have to follow the bit layout the fuzz targets decode. The root folder must
// exist, since put creates just the level below it.
std::string root;
// Set by put and not cleared again, so the other seeds are still written and main returns 1 at the
// end.
bool failed = false;
// The seeds are written twice: little-endian, then big-endian (names with
// "be_" in front, selector bits of the targets set).
bool bigEndian = false;

void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string dir = root + "/" + target;
    // The result is not checked because the folder usually exists from an earlier seed; if it
    // could not be made, opening the file fails below.
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + (bigEndian ? "be_" : "") + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "make_seeds: cannot write " << path << std::endl;
        failed = true;
    }
}

Bytes prefixed(std::initializer_list<uint8_t> prefix, const Bytes& rest) {
    Bytes b(prefix);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// Index of a major version in the version selector byte of the targets.
// With bit 3 (big-endian) when writing the big-endian seeds.
uint8_t versionBits(int32_t major) { return uint8_t((major == 8 ? 0 : major == 9 ? 1 : 2) | (bigEndian ? 8 : 0)); }
// The layout selector of the packet target (bit 7: big-endian).
uint8_t layoutBits(int layout) { return uint8_t((layout - 1) | (bigEndian ? 0x80 : 0)); }

// Tries 3 layouts x 6 codecs x 5 lists, 90 combinations, then adds packets the loop does not
// reach. The two prefix bytes are the layout and predictor selectors that fuzz_packets.cpp reads.
void packetSeeds() {
    using jt_test::Codec;
    Ints ramp, noisy, rare, constant;
    for (int i = 0; i < 100; ++i) ramp.push_back(3 * i - 40);
    uint32_t x = 12345;
    for (int i = 0; i < 200; ++i) {
        // Unsigned arithmetic wraps by definition and the start value is fixed, so the list is the
        // same on each run. The upper bits are used because the low bits of such a generator
        // repeat quickly; the results lie in -1000 to 1000.
        x = x * 1103515245u + 12345u;
        noisy.push_back(static_cast<int32_t>((x >> 16) % 2001) - 1000);
    }
    // Eight of the 120 values are large and occur once (100000, 100017 up to 100119); the others
    // are 0, 1 or 2 and repeat often. That contrast is what the escape packets below need.
    for (int i = 0; i < 120; ++i) rare.push_back(i % 17 == 0 ? 100000 + i : i % 3);
    constant.assign(50, 7);
    const std::vector<std::pair<const char*, Ints>> lists = {
        {"short", {1, 1, 2, 1, -7}}, {"ramp", ramp}, {"noisy", noisy}, {"rare", rare}, {"constant", constant}};
    const std::pair<Codec, const char*> codecs[] = {{Codec::Null, "null"},         {Codec::BitLength, "bitlength"},
                                                    {Codec::Huffman, "huffman"},   {Codec::Arithmetic, "arith"},
                                                    {Codec::Chopper, "chopper"},   {Codec::MoveToFront, "mtf"}};
    const int predictors[] = {jt_toolkit::Lag1,    jt_toolkit::Lag2,     jt_toolkit::Stride1, jt_toolkit::Stride2,
                              jt_toolkit::StripIndex, jt_toolkit::Ramp,  jt_toolkit::Xor1,    jt_toolkit::Xor2,
                              jt_toolkit::Null,    jt_toolkit::Average2, jt_toolkit::Average3, jt_toolkit::Average4};
    // Advances for skipped combinations too, so a predictor depends on the position in the loops
    // alone. The modulo 12 has to match the length of the predictor array.
    int n = 0;
    for (int layout = 1; layout <= 3; ++layout)
        for (const auto& codec : codecs)
            for (const auto& list : lists) {
                // Predictors in turn, so that every one has seeds of each layout.
                const int predictor = predictors[n++ % 12];
                Bytes packet;
                try {
                    // The residuals are made for the same predictor that goes into the second
                    // selector byte, so the target undoes the prediction the list was packed with.
                    packet = jt_test::packet(layout, codec.first, jt_test::packResiduals(list.second, predictor));
                } catch (const std::exception&) {
                    continue; // the codec does not exist in this layout
                }
                put("packets",
                    "l" + std::to_string(layout) + "_" + codec.second + "_" + list.first + "_p" +
                        std::to_string(predictor),
                    prefixed({layoutBits(layout), uint8_t(predictor)}, packet));
            }
    // Both bit-length modes and escapes to the out-of-band packet.
    put("packets", "l2_bitlength_fixed", prefixed({layoutBits(2), 8}, jt_test::bitLengthPacket2(noisy, jt_test::BitLengthMode::Fixed)));
    put("packets", "l2_bitlength_variable",
        prefixed({layoutBits(2), 8}, jt_test::bitLengthPacket2(noisy, jt_test::BitLengthMode::Variable)));
    put("packets", "l3_bitlength_variable",
        prefixed({layoutBits(3), 8}, jt_test::bitLengthPacket3(ramp, jt_test::BitLengthMode::Variable)));
    jt_test::EntropyOptions escapes;
    escapes.escapeAtMost = 1;
    escapes.outOfBandCodec = Codec::BitLength;
    put("packets", "l1_huffman_escapes", prefixed({layoutBits(1), 8}, jt_test::huffmanPacket1(rare, escapes)));
    put("packets", "l1_arith_escapes", prefixed({layoutBits(1), 8}, jt_test::arithmeticPacket1(rare, escapes)));
    put("packets", "l2_arith_escapes", prefixed({layoutBits(2), 8}, jt_test::arithmeticPacket2(rare, escapes)));
    put("packets", "l3_arith_escapes", prefixed({layoutBits(3), 8}, jt_test::arithmeticPacket3(rare, escapes)));
    put("packets", "l3_zerochop", prefixed({layoutBits(3), 8}, jt_test::zeroChopPacket(5, jt_test::packet(3, Codec::BitLength, {1, 2, 3, 4, 5}))));
    put("packets", "l2_empty", prefixed({layoutBits(2), 0}, jt_test::emptyPacket23()));
}

// The 24 lists of the topology target: U16 count, I32 values.
struct Symbols {
    // The index is the list's place in the input and must agree with the order in which
    // fuzz_topo.cpp hands the lists to setSymbols. Lists left empty are written as a zero count.
    Ints lists[24];
};

// An input takes 24 x 2 = 48 bytes for the counts plus 4 per value; the quad below, with 10
// values, gives 88. The count is cut to 16 bits, so a list must stay below 65536 values.
Bytes topoInput(const Symbols& s) {
    jt_test::ByteWriter w;
    for (const Ints& list : s.lists) {
        w.u16(static_cast<uint16_t>(list.size()));
        for (int32_t v : list) w.i32(v);
    }
    return w.bytes();
}

Symbols fromShape(const jt_test::TopoSymbols& t) {
    Symbols s;
    for (int i = 0; i < 8; ++i) s.lists[i] = t.faceDegrees[i];
    s.lists[8] = t.vertexValences;
    s.lists[9] = t.vertexGroups;
    s.lists[10] = t.vertexFlags;
    // Fills places 11 to 18, directly before the high masks at 19.
    for (int i = 0; i < 8; ++i) s.lists[11 + i] = t.faceAttributeMasks[i];
    s.lists[19] = t.faceAttributeMaskHigh;
    s.lists[20] = t.faceAttributeMaskExtra;
    s.lists[21] = t.highDegreeFaceAttributeMasks;
    s.lists[22] = t.splitFaceSymbols;
    s.lists[23] = t.splitFacePositions;
    return s;
}

void topoSeeds() {
    put("topo", "soup1", topoInput(fromShape(jt_test::triangleSoup(1).symbols)));
    put("topo", "soup6", topoInput(fromShape(jt_test::triangleSoup(6).symbols)));
    // One valence of 4 goes with four face degree symbols (one in list 4, three in list 3) and
    // four attribute masks, the same symbols as the quad in sharedCornerShapes.
    Symbols quad;
    quad.lists[8] = {4};
    quad.lists[9] = {0};
    quad.lists[4] = {1};
    quad.lists[3] = {1, 1, 1};
    quad.lists[11] = {1, 1, 1, 1};
    put("topo", "quad", topoInput(quad));
    Symbols split;
    split.lists[8] = {2};
    split.lists[9] = {0};
    split.lists[7] = {2, 0};
    split.lists[11] = {1};
    split.lists[22] = {1};
    split.lists[23] = {1};
    put("topo", "split", topoInput(split));
    // Face degrees of 100 and 70 with a valence of 300: the attribute masks sit in list 21 for
    // high-degree faces, and the ordinary mask lists stay empty.
    Symbols high;
    high.lists[8] = {1, 300};
    high.lists[9] = {0};
    high.lists[7] = {100, 70, 70};
    high.lists[21] = {0x1, 0, 0, 0xF, 0x7};
    put("topo", "highdegree", topoInput(high));
    // Two triangles sharing an edge, and a fan, as valence and degree lists
    // for the fuzzer to complete.
    Symbols pair;
    pair.lists[8] = {3, 3};
    pair.lists[9] = {0, 0};
    pair.lists[10] = {0, 0};
    pair.lists[1] = {1};
    pair.lists[0] = {1, 2, 1};
    pair.lists[11] = {1, 1, 1, 1, 1, 1};
    put("topo", "pair", topoInput(pair));
}

// Meshes whose position records hold several corners, so that corners are
// merged by position and attribute.
std::vector<jt_test::TopoShape> sharedCornerShapes() {
    std::vector<jt_test::TopoShape> out;
    jt_test::TopoShape quad;
    quad.symbols.vertexValences = {4};
    quad.symbols.vertexGroups = {0};
    quad.symbols.faceDegrees[4] = {1};
    quad.symbols.faceDegrees[3] = {1, 1, 1};
    quad.symbols.faceAttributeMasks[0] = {1, 1, 1, 1};
    // Four positions of three floats, matched by 12 normal floats, one zero normal per position.
    quad.vertices.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    quad.vertices.normals = std::vector<float>(12, 0.0f);
    out.push_back(quad);
    // One face of degree 2 met twice by one polygon: two corners at one
    // position record, one attribute.
    jt_test::TopoShape split;
    split.symbols.vertexValences = {2};
    split.symbols.vertexGroups = {0};
    split.symbols.faceDegrees[7] = {2, 0};
    split.symbols.faceAttributeMasks[0] = {1};
    split.symbols.splitFaceSymbols = {1};
    split.symbols.splitFacePositions = {1};
    split.vertices.positions = {0, 0, 0};
    split.vertices.normals = {0, 0, 1};
    out.push_back(split);
    return out;
}

void shapeSeeds() {
    for (int32_t major : {9, 10}) {
        const std::vector<jt_test::TopoShape> shapes = sharedCornerShapes();
        for (size_t i = 0; i < shapes.size(); ++i)
            put("shapelod", "v" + std::to_string(major) + "_shared" + std::to_string(i),
                prefixed({versionBits(major)}, jt_test::writeTopoShape(major, shapes[i])));
    }
    for (int32_t major : {8, 9, 10}) {
        // A body is stored twice under different selectors, so the same bytes are also read as a
        // vertex shape LOD element, which bit 2 asks for.
        const std::vector<Bytes> bodies = jt_test::seedShapeBodies(major);
        for (size_t i = 0; i < bodies.size(); ++i) {
            const std::string name = "v" + std::to_string(major) + "_" + std::to_string(i);
            put("shapelod", name, prefixed({versionBits(major)}, bodies[i]));
            put("shapelod", name + "_vertexclass", prefixed({uint8_t(versionBits(major) | 4)}, bodies[i]));
        }
    }
}

void lsgSeeds() {
    for (int32_t major : {8, 9, 10}) {
        const Bytes scene = jt_test::seedScene(major);
        put("lsg", "v" + std::to_string(major), prefixed({versionBits(major)}, scene));
        // The scene bytes stay uncompressed here as well; bit 2 makes the target compress them
        // when it builds its file.
        put("lsg", "v" + std::to_string(major) + "_zlib", prefixed({uint8_t(versionBits(major) | 4)}, scene));
    }
}

// A file whose root partition has childless partitions naming names.
Bytes assembly(int32_t major, const std::vector<std::string>& names) {
    using namespace jt_toolkit;
    jt_test::ElementBodies b(major);
    jt_test::LsgBuilder lsg;
    // Hides the global root, the output folder, inside this function.
    jt_test::PartitionFields root;
    root.fileName = "top.jt";
    // The root is element 1 and its children count up from 2. The loop that adds the partitions
    // repeats the same formula, and the two must stay in step or the child ids point nowhere.
    for (size_t i = 0; i < names.size(); ++i) root.childIds.push_back(2 + static_cast<int32_t>(i));
    lsg.addGraph(typeIdOf<NodePartition>(), 1, b.partition(root));
    for (size_t i = 0; i < names.size(); ++i) {
        jt_test::PartitionFields part;
        part.fileName = names[i];
        lsg.addGraph(typeIdOf<NodePartition>(), 2 + static_cast<int32_t>(i), b.partition(part));
    }
    jt_test::JtFileBuilder f(major, major == 8 ? 1 : major == 9 ? 5 : 0);
    f.addLsg(Guid::fromText("6b3a1c00-4d2e-11ee-a1-b2-c3-d4-e5-f6-07-18"), lsg.bytes(), jt_test::Compression::Zlib);
    return f.build();
}

Bytes joined(const std::vector<Bytes>& files) {
    static const char separator[] = "\0JT-PART\0";
    Bytes out;
    for (size_t i = 0; i < files.size(); ++i) {
        // Written between files and not before the first, so the target stores file 0 as top.jt
        // and file i as part<i>.jt. Subtracting 1 drops the literal's terminator but keeps the
        // zero byte that belongs to the separator.
        if (i) out.insert(out.end(), separator, separator + sizeof(separator) - 1);
        out.insert(out.end(), files[i].begin(), files[i].end());
    }
    return out;
}

void partSeeds(const std::vector<std::pair<std::string, Bytes>>& files) {
    // Relies on the order of seedFiles: entries 0, 4 and 8 stand for versions 8, 9 and 10, and at
    // least nine entries must be present. Reordering that list changes these seeds without an
    // error.
    const Bytes& v8 = files[0].second;
    const Bytes& v9 = files[4].second;
    const Bytes& v10 = files[8].second;
    put("parts", "two_parts_v9", joined({assembly(9, {"part1.jt", "part2.jt"}), v9, v10}));
    // Nests two levels: top.jt names part1.jt, which names part2.jt and, in upper case, the file
    // stored as part3.jt.
    put("parts", "nested_v10", joined({assembly(10, {"part1.jt"}), assembly(10, {"part2.jt", "PART3.JT"}), v8, v9}));
    // Two loops at once: part1.jt names the top file that refers to it, and also itself.
    put("parts", "cycle_v8", joined({assembly(8, {"part1.jt"}), assembly(8, {"top.jt", "part1.jt"})}));
    put("parts", "refused_names_v9",
        joined({assembly(9, {"part1.lua", "/tmp/part1.jt", "../part1.jt", "http://host/part1.jt", "missing.jt",
                             "Part1.Jt"}),
                v9}));
    // The read's options.
    const Bytes twoParts = joined({assembly(9, {"part1.jt", "part2.jt"}), v9, v10});
    for (const char* options : {"noExternalReferences", "lod=1 allSwitchChildren", "lod=x lod=", "lod=0", "threads=3",
                                "threads=1 threads=0 threads=99999"}) {
        // The target takes the options up to the first line feed, which must come within 256 bytes
        // of the prefix, and splits the rest into files.
        const std::string head = std::string("OPT ") + options + "\n";
        Bytes withOptions(head.begin(), head.end());
        withOptions.insert(withOptions.end(), twoParts.begin(), twoParts.end());
        std::string name = std::string("options_") + options;
        // Makes a usable file name: "lod=0" ends up as options_lod_0. Option strings that differ
        // in punctuation alone would overwrite each other.
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        put("parts", name, withOptions);
    }
    // Reaches part1.jt three times: twice from the top file and once more through part2.jt.
    put("parts", "shared_part_v9", joined({assembly(9, {"part1.jt", "part1.jt", "part2.jt"}), v9,
                                           assembly(9, {"part1.jt"})}));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds DIR" << std::endl;
        return 2;
    }
    root = argv[1];
    for (bool big : {false, true}) {
        bigEndian = big;
        // Has to be in place before seedFiles and the seed functions run, and lasts until the end
        // of the pass.
        jt_test::ByteOrderScope order(big ? jt_test::ByteOrder::Big : jt_test::ByteOrder::Little);
        const auto files = jt_test::seedFiles();
        for (const auto& seed : files) {
            // Whole files go to both targets without a selector byte, since the file header itself
            // names version and byte order.
            put("jt", seed.first, seed.second);
            put("header", seed.first, seed.second);
        }
        packetSeeds();
        if (!big) topoSeeds(); // symbol lists have no byte order
        shapeSeeds();
        lsgSeeds();
        partSeeds(files);
    }
    return failed ? 1 : 0;
}
