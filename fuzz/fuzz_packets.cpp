// libFuzzer target of the codec layer: one Int32 compressed data packet of
// the layout chosen by the first byte, decoded with the predictor chosen by
// the second byte.
//   byte 0: bits 0-6 layout (0, 1, 2 -> layouts 1, 2, 3; taken modulo 3);
//           bit 7 reads the numbers big-endian
//   byte 1: predictor (PredictorType number, modulo 12)
//   rest:   the packet bytes
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/codecs/EncodedData.h"
#include "jt_toolkit/codecs/Packets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    jt_fuzz::silenceStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace jt_toolkit;
    if (size < 2) return 0;
    const int layout = (data[0] & 0x7f) % 3 + 1;
    const int predictor = data[1] % 12;
    jt_fuzz::MemoryReader reader(data + 2, size - 2);
    // As in a real read: the packets are paid from the value budget of the
    // segment that holds them.
    limits::ValueBudget budget(limits::ValueBudget::forSegment(static_cast<int64_t>(size)));
    reader.setBigEndian((data[0] & 0x80) != 0);
    EncodedDataHandle packet;
    const bool ok = layout == 1 ? readPacket1(reader, packet)
                    : layout == 2 ? readPacket2(reader, packet)
                                  : readPacket3(reader, packet);
    if (!ok) return 0;
    std::vector<int32_t> values;
    decodePacket(packet, values, predictor);
    return 0;
}
