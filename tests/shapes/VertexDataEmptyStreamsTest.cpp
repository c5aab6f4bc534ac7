// Vertex data whose packets decode to no values at all (empty handles, as a
// packet with Value Count 0 leaves them): every decoder succeeds with an
// empty list and places nothing. Found by fuzzing: the output position of
// the second component was computed from the data of an empty list.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "jt_toolkit/shapes/VertexData.h"

using namespace jt_toolkit;

TEST(VertexDataEmptyStreams, EveryDecoderGivesAnEmptyList) {
    std::vector<std::unique_ptr<DecodeVertexDataArray>> decoders;
    decoders.emplace_back(new DecodeVertexData_Quantized);
    decoders.emplace_back(new DecodedCompressedData_ExpMant);
    decoders.emplace_back(new DecodeVertexData_RawBits);
    const size_t packetCounts[] = {3, 6, 3};
    for (size_t d = 0; d < decoders.size(); ++d) {
        decoders[d]->myPredictor = Null;
        decoders[d]->myPackets.resize(packetCounts[d]);
        std::vector<float> out(5, 1.0f);
        EXPECT_TRUE(decoders[d]->decode(out)) << d;
        EXPECT_TRUE(out.empty()) << d;
    }
}
