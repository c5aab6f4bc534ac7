// Bit-length codecs: residuals as two's-complement fields whose width changes
// along the stream. Layout 1 keeps or changes the width with a short prefix
// before every value; layouts 2 and 3 have a fixed-width mode (offsets from a
// minimum) and a variable-width mode (runs around a mean).
#include <algorithm>

#include "jt_toolkit/codecs/CodeBits.h"
#include "jt_toolkit/codecs/CodeTextReader.h"
#include "jt_toolkit/io/LargeArrays.h"
#include "jt_toolkit/codecs/EncodedData.h"
#include "jt_toolkit/io/Limits.h"

namespace jt_toolkit {

int32_t readNibbleInt(CodeTextReader& reader, bool& ok) {
    uint32_t value = 0;
    unsigned n = 0;
    for (;;) {
        value |= reader.read(4) << (4 * n);
        ++n;
        if (reader.read(1) == 0) break;
        if (n == 8) { // a ninth group would not fit
            ok = false;
            return 0;
        }
    }
    if (reader.overrun()) {
        ok = false;
        return 0;
    }
    if (4 * n < 32) {
        const uint32_t sign = uint32_t(1) << (4 * n - 1);
        value = (value ^ sign) - sign;
    }
    return static_cast<int32_t>(value);
}

namespace {

size_t wordBits(const CodeWords& words) { return words.size() * 32; }

// Fixed-width mode: valueCount unsigned k-bit offsets from the minimum.
bool decodeFixed(CodeTextReader& r, int32_t minimum, unsigned k, std::vector<int32_t>& out) {
    if (r.overrun()) return false;
    if (static_cast<int64_t>(k) * static_cast<int64_t>(out.size()) > r.bitsLeft()) return false;
    const uint32_t m = static_cast<uint32_t>(minimum);
    for (int32_t& v : out) v = static_cast<int32_t>(m + r.read(k));
    return true;
}

// One run of the variable-width mode: run values of width w around the mean.
// A run that passes the value count, a width outside 0..32 and code text that
// ends inside the run fail.
bool decodeRun(CodeTextReader& r, int64_t w, uint32_t run, uint32_t mean, size_t& pos, std::vector<int32_t>& out) {
    if (r.overrun() || w < 0 || w > 32) return false;
    if (run > out.size() - pos) return false;
    if (static_cast<int64_t>(run) * w > r.bitsLeft()) return false;
    const unsigned width = static_cast<unsigned>(w);
    int32_t* dst = out.data() + pos;
    for (uint32_t j = 0; j < run; ++j) dst[j] = static_cast<int32_t>(mean + static_cast<uint32_t>(r.readSigned(width)));
    pos += run;
    return true;
}

} // namespace

bool EncodedDataBitLength1::decode(std::vector<int32_t>& out) const {
    if (myCodecType != 1) return false;
    if (myCodeTextLength < 0 || static_cast<size_t>(myCodeTextLength) > wordBits(myCodeText)) return false;
    // Every value takes at least its one prefix bit. The values go straight
    // into the list's storage, grown by doubling should there be more.
    const size_t base = out.size();
    const size_t room = static_cast<size_t>(std::min<int64_t>(
        std::max<int32_t>(myValueCount, 0),
        std::min<int64_t>(int64_t(myCodeTextLength) + 1, limits::kMaxReserveBytes / int64_t(sizeof(int32_t)))));
    resizeLarge(out, base + std::max<size_t>(room, 16));
    AppendCursor<int32_t> values(out, base);

    CodeBits bits(myCodeText.data(), myCodeTextLength);
    int width = 0;
    bool ok = true;
    for (;;) {
        if (bits.avail() <= 32) bits.refill();
        const int32_t avail = bits.avail();
        if (avail == 0) break;
        const uint64_t w = bits.window();
        int32_t used = 1; // the prefix bit
        if ((w >> 63) != 0) {
            // Adjust: the first bit always counts, later ones while they
            // repeat it; the first differing bit ends the adjustment. The
            // width moves one way only, so it leaves 0..32 exactly when its
            // value after the whole run does; a run of 17 always does.
            if (avail == 1) break; // no adjustment bit: nothing ends
            const uint64_t rest = w << 1;
            const bool up = (rest >> 63) != 0;
            const uint64_t same = up ? ~rest : rest; // the run is its leading zeros
            int32_t run = same == 0 ? 64 : __builtin_clzll(same);
            if (run > avail - 1) run = avail - 1;
            const int next = width + (up ? 2 : -2) * std::min(run, 17);
            if (next < 0 || next > 32) {
                ok = false;
                break;
            }
            width = next;
            if (run == avail - 1) break; // the code text ends inside the adjustment
            used += run + 1;
        }
        if (width == 0) {
            bits.consume(used);
            values.put(0);
            continue;
        }
        if (used + width <= avail) {
            // Sign-extended by the arithmetic shift (width 32: the bits as they are).
            const int64_t field = static_cast<int64_t>(w << used) >> (64 - width);
            bits.consume(used + width);
            values.put(static_cast<int32_t>(field));
            continue;
        }
        bits.consume(used);
        bits.refill();
        if (bits.avail() < width) break; // an incomplete last value is dropped
        const int64_t field = static_cast<int64_t>(bits.window()) >> (64 - width);
        bits.consume(width);
        values.put(static_cast<int32_t>(field));
    }
    values.finish();
    return ok;
}

bool EncodedDataBitLength2::decode(std::vector<int32_t>& out) const {
    if (myValueCount < 0) return false;
    reserveLarge(out, static_cast<size_t>(myValueCount));
    out.assign(static_cast<size_t>(myValueCount), 0);
    CodeTextReader r(myCodeText.data(), myCodeText.size(), myCodeTextLength);
    if (r.read(1) == 0) {
        const unsigned minBits = r.read(6);
        const unsigned maxBits = r.read(6);
        if (minBits > 32 || maxBits > 32) return false;
        const int32_t minimum = r.readSigned(minBits);
        const int32_t maximum = r.readSigned(maxBits);
        const int32_t range = static_cast<int32_t>(static_cast<uint32_t>(maximum) - static_cast<uint32_t>(minimum));
        const uint32_t magnitude = range < 0 ? 0u - static_cast<uint32_t>(range) : static_cast<uint32_t>(range);
        unsigned k = 0;
        if (range != 0) {
            k = 1;
            while (k < 31 && (uint32_t(1) << k) <= magnitude) ++k;
        }
        return decodeFixed(r, minimum, k, out);
    }
    const uint32_t mean = r.read(32);
    const unsigned a = r.read(3);
    const unsigned runBits = r.read(3);
    if (r.overrun()) return false;
    // With neither adjustment nor run-length bits no step would consume
    // anything: the loop would never end.
    if (a == 0 && runBits == 0 && !out.empty()) return false;
    const int32_t lowest = a ? -(int32_t(1) << (a - 1)) : 0;
    const int32_t highest = a ? (int32_t(1) << (a - 1)) - 1 : 0;
    int64_t width = 0;
    size_t pos = 0;
    while (pos < out.size()) {
        if (a) {
            int32_t step;
            do {
                step = r.readSigned(a);
                width += step;
                if (r.overrun()) return false; // an A of 1 never ends before the code text
            } while (step == lowest || step == highest);
        }
        const uint32_t run = r.read(runBits);
        if (!decodeRun(r, width, run, mean, pos, out)) return false;
    }
    return true;
}

bool EncodedDataBitLength3::decode(std::vector<int32_t>& out) const {
    if (myValueCount < 0) return false;
    reserveLarge(out, static_cast<size_t>(myValueCount));
    out.assign(static_cast<size_t>(myValueCount), 0);
    CodeTextReader r(myCodeText.data(), myCodeText.size(), myCodeTextLength);
    bool ok = true;
    if (r.read(1) == 0) {
        const int32_t minimum = readNibbleInt(r, ok);
        const int32_t maximum = ok ? readNibbleInt(r, ok) : 0;
        if (!ok) return false;
        const unsigned k = bitLength(static_cast<uint32_t>(maximum) - static_cast<uint32_t>(minimum));
        return decodeFixed(r, minimum, k, out);
    }
    const int32_t mean = readNibbleInt(r, ok);
    if (!ok) return false;
    int64_t width = 0;
    size_t pos = 0;
    while (pos < out.size()) {
        int32_t step;
        do {
            step = r.readSigned(4);
            width += step;
            if (r.overrun()) return false;
        } while (step == -8 || step == 7);
        const uint32_t run = r.read(4);
        if (!decodeRun(r, width, run, static_cast<uint32_t>(mean), pos, out)) return false;
    }
    return true;
}

} // namespace jt_toolkit
