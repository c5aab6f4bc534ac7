#pragma once
// Reads packet bytes the way the library meets them: written to a file in
// the test's temp dir and read back through a DataFileReader.
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "jt_toolkit/codecs/EncodedData.h"
#include "jt_toolkit/codecs/Packets.h"
#include "jt_toolkit/io/DataFileReader.h"
#include "jt_toolkit/io/Limits.h"
#include "tests/support/ByteWriter.h"
#include "tests/support/PacketWriter.h"

namespace codec_test {

using jt_test::Bytes;
using jt_test::Ints;

struct ReadResult {
    bool ok = false;
    jt_toolkit::EncodedDataHandle packet;
    int64_t consumed = 0; // bytes the read took
};

inline std::string fixtureFile(const Bytes& bytes) {
    static std::atomic<int> counter{0};
    return jt_test::writeTempFile("packet_" + std::to_string(counter++) + ".bin", bytes);
}

// Runs fn(reader) over the bytes; returns fn's result, consumed bytes out.
template <class Fn>
bool readThrough(const Bytes& bytes, Fn fn, int64_t* consumed = nullptr) {
    std::ifstream in(fixtureFile(bytes), std::ios::binary);
    jt_toolkit::DataFileReader reader(&in, 0);
    // The bytes are in the order the test's writers used.
    reader.setBigEndian(jt_test::defaultByteOrder() == jt_test::ByteOrder::Big);
    const bool ok = fn(reader);
    if (consumed) *consumed = reader.tell();
    return ok;
}

inline ReadResult readPacket(const Bytes& bytes, int layout) {
    ReadResult r;
    r.ok = readThrough(
        bytes,
        [&](jt_toolkit::DataReader& reader) {
            return layout == 1   ? jt_toolkit::readPacket1(reader, r.packet)
                   : layout == 2 ? jt_toolkit::readPacket2(reader, r.packet)
                                 : jt_toolkit::readPacket3(reader, r.packet);
        },
        &r.consumed);
    return r;
}

// Read and decode; false when either fails. Reads must take all the bytes.
inline bool readDecode(const Bytes& bytes, int layout, Ints& out, int predictor = jt_toolkit::Null) {
    out.clear();
    ReadResult r = readPacket(bytes, layout);
    if (!r.ok || r.consumed != static_cast<int64_t>(bytes.size())) return false;
    return jt_toolkit::decodePacket(r.packet, out, predictor);
}

// Reads fine but the decode fails (and reports it).
inline bool readsButFailsDecode(const Bytes& bytes, int layout) {
    ReadResult r = readPacket(bytes, layout);
    if (!r.ok) return false;
    Ints out{1};
    return !jt_toolkit::decodePacket(r.packet, out, jt_toolkit::Null) && out.empty();
}

template <class T>
const T* as(const ReadResult& r) {
    return dynamic_cast<const T*>(r.packet.get());
}

inline std::vector<uint32_t> wordsOf(jt_test::BitWriter& b) { return b.words(); }

} // namespace codec_test
