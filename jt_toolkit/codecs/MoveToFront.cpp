// CODEC Type 5 of layout 3: values coded as positions in a small recency
// window, with the values that enter the window kept in a packet of their own.
#include "jt_toolkit/codecs/EncodedData.h"
#include "jt_toolkit/io/LargeArrays.h"

namespace jt_toolkit {

bool EncodedDataMoveToFront::decode(std::vector<int32_t>& out) const {
    std::vector<int32_t> values, offsets;
    if (!decodePacket(myWindowValuePacket, values, Null)) return false;
    if (!decodePacket(myWindowOffsetPacket, offsets, Null)) return false;
    if (offsets.size() != static_cast<size_t>(myValueCount < 0 ? 0 : myValueCount)) return false;

    int32_t window[kWindowSize + 1];
    int size = 0;
    size_t nextValue = 0;
    const size_t base = out.size();
    resizeLarge(out, base + offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        const int32_t offset = offsets[i];
        int32_t v;
        if (offset == -1) {
            if (nextValue >= values.size()) return false;
            v = values[nextValue++];
            // Shift everything down one place; the entry pushed past the
            // window's size drops out.
            for (int k = size; k > 0; --k) window[k] = window[k - 1];
            if (size < kWindowSize) ++size;
        } else {
            if (offset < 0 || offset >= size) return false;
            v = window[offset];
            for (int k = offset; k > 0; --k) window[k] = window[k - 1];
        }
        window[0] = v;
        out[base + i] = v;
    }
    return true;
}

} // namespace jt_toolkit
