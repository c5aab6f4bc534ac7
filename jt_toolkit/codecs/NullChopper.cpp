// The codecs that do no entropy coding of their own: the null codecs (the
// code text words are the residuals) and the chopper (two nested packets
// with the high and the low parts of every value).
#include <cstring>

#include "jt_toolkit/codecs/EncodedData.h"
#include "jt_toolkit/io/LargeArrays.h"

namespace jt_toolkit {

namespace {

// Each word as the signed value of the same bits, in one pass (no zero fill
// of the storage first).
void appendWords(const CodeWords& words, std::vector<int32_t>& out) {
    reserveLarge(out, out.size() + words.size());
    out.insert(out.end(), words.begin(), words.end());
}

} // namespace

bool EncodedDataNullCodec1::decode(std::vector<int32_t>& out) const {
    if (myCodecType != 0) return false;
    appendWords(myCodeText, out);
    return true;
}

bool EncodedDataNullCodec2::decode(std::vector<int32_t>& out) const {
    if (myCodecType != 0) return false;
    appendWords(myCodeText, out);
    return true;
}

bool EncodedDataChopper::decode(std::vector<int32_t>& out) const {
    std::vector<int32_t> high, low;
    if (!decodePacketPair(myMsbPacket, high, Null, myLsbPacket, low, Null)) return false;
    if (high.size() != low.size()) return false;
    if (high.empty()) return true;
    // The shift must have a meaning: a span below the chop bits, or a shift
    // of 32 or more, is malformed.
    if (myValueSpanBits < myChopBits) return false;
    const unsigned shift = unsigned(myValueSpanBits) - unsigned(myChopBits);
    if (shift >= 32) return false;
    const size_t base = out.size();
    resizeLarge(out, base + high.size());
    const uint32_t bias = static_cast<uint32_t>(myValueBias);
    for (size_t i = 0; i < high.size(); ++i) {
        const uint32_t v = ((static_cast<uint32_t>(high[i]) << shift) | static_cast<uint32_t>(low[i])) + bias;
        out[base + i] = static_cast<int32_t>(v);
    }
    return true;
}

} // namespace jt_toolkit
