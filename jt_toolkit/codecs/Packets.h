#pragma once
// Int32 compressed data packets: the readers of the three layouts (major
// version 8: layout 1, 9: layout 2, 10: layout 3) and the decode with a
// predictor. The codec classes are declared in EncodedData.h.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "jt_toolkit/io/DataReader.h"

namespace jt_toolkit {

class EncodedData;
using EncodedDataHandle = std::shared_ptr<EncodedData>;

// Predictor numbers given to decodePacket.
enum PredictorType : int {
    Lag1 = 0,
    Lag2 = 1,
    Stride1 = 2,
    Stride2 = 3,
    StripIndex = 4,
    Ramp = 5,
    Xor1 = 6,
    Xor2 = 7,
    Null = 8,
    Average2 = 9,
    Average3 = 10,
    Average4 = 11,
};

// Each reads one packet into the (empty) handle; false on any failed read.
bool readPacket1(DataReader& reader, EncodedDataHandle& packet);
bool readPacket2(DataReader& reader, EncodedDataHandle& packet);
bool readPacket3(DataReader& reader, EncodedDataHandle& packet);
// Layout by major version: 8 -> 1, 10 -> 3, others -> 2.
bool readPacketForVersion(DataReader& reader, EncodedDataHandle& packet, int32_t majorVersion);

// Empties out, decodes the packet and applies the predictor. An empty handle
// succeeds with no values.
bool decodePacket(const EncodedDataHandle& packet, std::vector<int32_t>& out, int predictor);

// decodePacket(a, outA, predictorA) && decodePacket(b, outB, predictorB):
// the same lists, lines and result. Two arithmetic packets, or two Huffman
// packets of one table each, are decoded turn about on this thread, which
// overlaps their chains of dependent steps.
bool decodePacketPair(const EncodedDataHandle& a, std::vector<int32_t>& outA, int predictorA,
                      const EncodedDataHandle& b, std::vector<int32_t>& outB, int predictorB);

// Packets of one record decoded side by side, ahead of the code that uses
// their lists in packet order. Each list is kept with the lines its decode
// wrote; taking them in packet order, up to the first that failed, gives the
// lists and the lines of decoding the packets one after another.
class PacketBatch {
public:
    // No predictor: the packet is not decoded ahead.
    static constexpr int kSkip = -1;
    // Packets of fewer values than this are not worth a thread of their own.
    static constexpr int64_t kMinValuesPerThread = 512;

    PacketBatch();
    ~PacketBatch();
    PacketBatch(const PacketBatch&) = delete;
    PacketBatch& operator=(const PacketBatch&) = delete;

    // Decodes packets[i] with predictors[i] for each i below count whose
    // predictor is not kSkip, on at most threads threads (this one included),
    // the largest packets first, and releases each packet once decoded.
    // Returns once all are decoded.
    void decode(EncodedDataHandle* packets, const int* predictors, size_t count, unsigned threads);
    // On this thread: the arithmetic packets among them (predictor not
    // kSkip) two at a time, and the Huffman ones two at a time, turn about
    // as decodePacketPair does, each pair released once decoded. Other
    // packets are not decoded ahead, nor is the second of a pair whose first
    // fails.
    void decodePairs(EncodedDataHandle* packets, const int* predictors, size_t count);
    // Whether packet i was decoded ahead (and not taken yet).
    bool has(size_t i) const;
    // Emits the lines of packet i's decode (rethrowing what it threw), moves
    // its list into out; the decode's result.
    bool take(size_t i, std::vector<int32_t>& out);

private:
    struct Entry;
    std::vector<Entry> entries_;
};

// The decoding work of the packets, in values (see PacketBatch).
int64_t packetWork(const EncodedDataHandle& packet);
// The same summed over n packets.
int64_t packetWork(const EncodedDataHandle* packets, size_t n);

} // namespace jt_toolkit
