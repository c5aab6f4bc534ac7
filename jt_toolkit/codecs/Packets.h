#pragma once
// Int32 compressed data packets: the readers of the three layouts (major
// version 8: layout 1, 9: layout 2, 10: layout 3) and the decode with a
// predictor. The codec classes are declared in EncodedData.h.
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

} // namespace jt_toolkit
