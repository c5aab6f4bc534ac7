/*
 * Reads coded packets from a DataReader into EncodedData objects and turns those objects into
 * lists of 32-bit values. Reading enters through readPacket, which hands over to the reader of the
 * layout; a packet inside a packet comes back through readNested, which counts the depth. Decoding
 * lets the codec write its residuals into the caller's list, then finishDecode undoes the
 * prediction in place. Two packets can be decoded in step, and PacketBatch decodes many ahead of
 * use, keeping every outcome in an entry until take hands it over; ask has before calling take.
 */
#include "jt_toolkit/codecs/Packets.h"
#include "jt_toolkit/io/LargeArrays.h"


#include "jt_toolkit/codecs/EncodedData.h"
#include "jt_toolkit/elements/ReadHelpers.h"
#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/io/Diagnostics.h"
#include "jt_toolkit/io/Workers.h"

#include <algorithm>

namespace jt_toolkit {

namespace {

// A count of values (or symbols) that the rest of the data could plausibly
// code, charged to the budget of the segment being read; negative counts
// fail.
bool valueCountFits(DataReader& reader, int64_t count) {
    if (count < 0) return false;
    const int64_t left = reader.bytesLeft();
    // The size test comes before the charge, so a count that the remaining bytes rule out is never
    // charged to the budget.
    return left >= 0 && count <= left * limits::kMaxValuesPerByte && limits::ValueBudget::charge(count);
}

void unknownCodecType(unsigned type) {
    logWarning() << "Unknown CODEC Type! about " << type;
}

bool readPacket(DataReader& reader, EncodedDataHandle& packet, int layout, int depth);

bool readNested(DataReader& reader, EncodedDataHandle& packet, int layout, int depth) {
    // The outermost packet has depth 1, so a packet at depth kMaxPacketDepth is still read but one
    // nested in it fails. Without the bound, the data could drive the recursion as deep as it
    // liked.
    if (depth + 1 > limits::kMaxPacketDepth) return false;
    return readPacket(reader, packet, layout, depth + 1);
}

// Types 2 and 3 share one class here, and its decode tells them apart by myCodecType. The handle
// is set before the contents are read, so a false return can leave a partly filled packet in it.
bool readLayout1(DataReader& reader, EncodedDataHandle& packet, int depth) {
    uint8_t type = 0;
    if (!readValue(reader, type)) return false;
    if (type > 3) {
        unknownCodecType(type);
        return false;
    }
    if (type == 0) {
        auto codec = std::make_shared<EncodedDataNullCodec1>(type);
        packet = codec;
        return readVecF32(reader, codec->myCodeText);
    }
    // Both pointers refer to the same object for types 2 and 3: codec reaches the fields shared
    // with type 1, huffman those that only the entropy codecs have and is null for type 1.
    std::shared_ptr<EncodedDataBitLength1> codec;
    EncodedDataHuffman* huffman = nullptr;
    if (type == 1) {
        codec = std::make_shared<EncodedDataBitLength1>(type);
    } else {
        auto h = std::make_shared<EncodedDataHuffman>(type);
        huffman = h.get();
        codec = h;
    }
    packet = codec;
    if (huffman) {
        if (!readContexts1(reader, huffman->myContexts)) return false;
        if (!readValue(reader, huffman->myOutOfBandCount)) return false;
        if (!valueCountFits(reader, huffman->myOutOfBandCount)) return false;
        if (huffman->myOutOfBandCount > 0 &&
            !readNested(reader, huffman->myOutOfBandPacket, 1, depth))
            return false;
    }
    // The code text length is taken as read; the Huffman decode compares it with the number of
    // words actually present before it walks the bits.
    if (!readValue(reader, codec->myCodeTextLength)) return false;
    if (!readValue(reader, codec->myValueCount)) return false;
    if (!valueCountFits(reader, codec->myValueCount)) return false;
    // The symbol count is in the data only when there are several context tables. Reading it for a
    // single table would take the first bytes of the code text.
    if (huffman && huffman->myContexts.size() > 1) {
        if (!readValue(reader, huffman->mySymbolCount)) return false;
        // A count of 0 or less decodes nothing; larger ones must be plausible.
        if (huffman->mySymbolCount > 0 && !valueCountFits(reader, huffman->mySymbolCount))
            return false;
    }
    return readVecF32(reader, codec->myCodeText);
}

} // namespace

// The code text of a layout 2 or 3 packet: (Code Text Length + 31) / 32 words
// without a count in front.
bool readCodeText(DataReader& reader, EncodedDataNullCodec2& codec) {
    // 32 bits give 63 / 32 = 1 word and 33 bits give 64 / 32 = 2. The sum is made in 64 bits
    // because adding 31 to a length near the 32-bit maximum would overflow.
    const int64_t words = (int64_t(codec.myCodeTextLength) + 31) / 32;
    // Checked before the resize, so that a corrupt length fails here instead of causing a huge
    // allocation.
    if (!countFits(reader, words, 4)) return false;
    resizeLarge(codec.myCodeText, static_cast<size_t>(words));
    return readWords(reader, codec.myCodeText.data(), codec.myCodeText.size());
}

namespace {

bool readCodeTextPacket(DataReader& reader, EncodedDataNullCodec2& codec) {
    if (!readValue(reader, codec.myCodeTextLength)) return false;
    // A packet gets this far only with a value count above 0, so an empty code text is taken as
    // malformed.
    if (codec.myCodeTextLength <= 0) return false;
    return readCodeText(reader, codec);
}

bool anyEscape(const ProbabilityContext3& context) {
    for (const ProbabilityEntry3& e : context.entries)
        if (e.escape) return true;
    return false;
}

// Layouts 2 and 3. Packets nested in a chopper and the out-of-band packet
// follow the layout of the packet around them.
bool readLayout23(DataReader& reader, EncodedDataHandle& packet, int layout, int depth) {
    int32_t valueCount = 0;
    if (!readValue(reader, valueCount)) return false;
    // A packet without values ends right after its count: no type byte follows, and the handle
    // stays as the caller passed it. A null handle later decodes to an empty list with success.
    if (valueCount == 0) return true;
    if (!valueCountFits(reader, valueCount)) return false;
    uint8_t type = 0;
    if (!readValue(reader, type)) return false;
    switch (type) {
    case 0: {
        auto codec = std::make_shared<EncodedDataNullCodec2>(type, valueCount);
        packet = codec;
        return readCodeTextPacket(reader, *codec);
    }
    case 1: {
        std::shared_ptr<EncodedDataNullCodec2> codec;
        if (layout == 2)
            codec = std::make_shared<EncodedDataBitLength2>(type, valueCount);
        else
            codec = std::make_shared<EncodedDataBitLength3>(type, valueCount);
        packet = codec;
        return readCodeTextPacket(reader, *codec);
    }
    case 3: {
        if (layout == 2) {
            auto codec = std::make_shared<EncodedDataArithmetic1>(type, valueCount);
            packet = codec;
            if (!readCodeTextPacket(reader, *codec)) return false;
            if (!readContext2(reader, codec->myContext)) return false;
            // Layout 2 reads the out-of-band packet whether or not the context has an escape; only
            // layout 3 makes it conditional.
            return readNested(reader, codec->myOutOfBandPacket, 2, depth);
        }
        auto codec = std::make_shared<EncodedDataArithmetic2>(type, valueCount);
        packet = codec;
        if (!readCodeTextPacket(reader, *codec)) return false;
        if (!readContext3(reader, codec->myContext)) return false;
        // Real files of major version 10 carry the out-of-band packet only
        // when the context has an escape entry.
        if (!anyEscape(codec->myContext)) return true;
        return readNested(reader, codec->myOutOfBandPacket, 3, depth);
    }
    case 4: {
        // The chopper is not given the value count; its decode takes the number of values from the
        // two nested packets, which must agree.
        auto codec = std::make_shared<EncodedDataChopper>(type);
        packet = codec;
        if (!readValue(reader, codec->myChopBits)) return false;
        if (codec->myChopBits == 0) {
            // The packet that follows takes the chopper's place; when its
            // Value Count is 0 the chopper stays, with no values.
            return readNested(reader, packet, layout, depth);
        }
        // The decode shifts the high part by span bits minus chop bits, ORs in the low part and
        // adds the bias. With a span of 12, 4 chop bits and a bias of 100, high 3 and low 5 give
        // (3 << 8 | 5) + 100 = 873.
        if (!readValue(reader, codec->myValueBias)) return false;
        if (!readValue(reader, codec->myValueSpanBits)) return false;
        if (!readNested(reader, codec->myMsbPacket, layout, depth)) return false;
        return readNested(reader, codec->myLsbPacket, layout, depth);
    }
    case 5:
        if (layout == 3) {
            auto codec = std::make_shared<EncodedDataMoveToFront>(type, valueCount);
            packet = codec;
            if (!readNested(reader, codec->myWindowValuePacket, 3, depth)) return false;
            return readNested(reader, codec->myWindowOffsetPacket, 3, depth);
        }
        break;
    default:
        break;
    }
    // Besides unlisted types, type 2 in both layouts and type 5 in layout 2 end up here.
    unknownCodecType(type);
    return false;
}

bool readPacket(DataReader& reader, EncodedDataHandle& packet, int layout, int depth) {
    if (layout == 1) return readLayout1(reader, packet, depth);
    return readLayout23(reader, packet, layout, depth);
}

// The first four entries are stored unpredicted, since a prediction may look back four places. The
// loop must run upwards because predict reads finished values: with Lag1, 5 5 5 5 2 -1 becomes 5 5
// 5 5 7 6.
template <class Predict>
void unpack(std::vector<int32_t>& v, Predict predict) {
    const size_t n = v.size();
    for (size_t i = 4; i < n; ++i) v[i] = static_cast<int32_t>(static_cast<uint32_t>(v[i]) + predict(v.data(), i));
}

template <class Predict>
void unpackXor(std::vector<int32_t>& v, Predict predict) {
    const size_t n = v.size();
    for (size_t i = 4; i < n; ++i) v[i] = static_cast<int32_t>(static_cast<uint32_t>(v[i]) ^ predict(v.data(), i));
}

// The predictors calculate on unsigned values because signed overflow is undefined in C++, while
// unsigned arithmetic wraps.
inline uint32_t u(int32_t x) { return static_cast<uint32_t>(x); }

// Turns residuals into values in place: the prediction at i uses the values
// already produced at i-1 .. i-4. Arithmetic wraps modulo 2^32.
void unpackResiduals(std::vector<int32_t>& v, int predictor) {
    switch (predictor) {
    case Lag2:
        unpack(v, [](const int32_t* p, size_t i) { return u(p[i - 2]); });
        break;
    case Stride1:
        // Carries the last step on: after 10 and 13 the prediction is 2 * 13 - 10 = 16.
        unpack(v, [](const int32_t* p, size_t i) { return 2u * u(p[i - 1]) - u(p[i - 2]); });
        break;
    case Stride2:
        unpack(v, [](const int32_t* p, size_t i) { return 2u * u(p[i - 2]) - u(p[i - 4]); });
        break;
    case StripIndex:
        unpack(v, [](const int32_t* p, size_t i) {
            // The single unsigned comparison below holds for differences from -7 to 7: -7 becomes
            // 0, 7 becomes 14, and -8 wraps to a huge number. Within that range the step is
            // carried on, so 15 then 20 predicts 25; a larger jump, as from 3 to 20, predicts 20 +
            // 2 = 22.
            const uint32_t d = u(p[i - 2]) - u(p[i - 4]);
            return d + 7u <= 14u ? 2u * u(p[i - 2]) - u(p[i - 4]) : u(p[i - 2]) + 2u;
        });
        break;
    case Ramp:
        // The prediction is the index itself, so a residual of 0 at position 9 gives 9.
        unpack(v, [](const int32_t*, size_t i) { return static_cast<uint32_t>(i); });
        break;
    case Xor1:
        unpackXor(v, [](const int32_t* p, size_t i) { return u(p[i - 1]); });
        break;
    case Xor2:
        unpackXor(v, [](const int32_t* p, size_t i) { return u(p[i - 2]); });
        break;
    case Average2:
        unpack(v, [](const int32_t* p, size_t i) {
            // The wrapped sum is made signed again before it is halved. The shift rounds down, so
            // a sum of -3 gives -2, where a division would give -1; the two are not
            // interchangeable.
            return u(static_cast<int32_t>(u(p[i - 1]) + u(p[i - 2])) >> 1);
        });
        break;
    case Average3:
        unpack(v, [](const int32_t* p, size_t i) {
            // This one divides, which rounds towards zero: a sum of -4 gives -1.
            return u(static_cast<int32_t>(u(p[i - 1]) + u(p[i - 2]) + u(p[i - 3])) / 3);
        });
        break;
    case Average4:
        unpack(v, [](const int32_t* p, size_t i) {
            return u(static_cast<int32_t>(u(p[i - 1]) + u(p[i - 2]) + u(p[i - 3]) + u(p[i - 4])) >> 2);
        });
        break;
    case Lag1:
    // An unlisted predictor number is treated as Lag1. Null must not get here, which finishDecode
    // sees to.
    default:
        unpack(v, [](const int32_t* p, size_t i) { return u(p[i - 1]); });
        break;
    }
}

} // namespace

bool readPacket1(DataReader& reader, EncodedDataHandle& packet) { return readPacket(reader, packet, 1, 1); }
bool readPacket2(DataReader& reader, EncodedDataHandle& packet) { return readPacket(reader, packet, 2, 1); }
bool readPacket3(DataReader& reader, EncodedDataHandle& packet) { return readPacket(reader, packet, 3, 1); }

bool readPacketForVersion(DataReader& reader, EncodedDataHandle& packet, int32_t majorVersion) {
    // Every major version other than 8 and 10 is read as layout 2.
    const int layout = majorVersion == 8 ? 1 : majorVersion == 10 ? 3 : 2;
    return readPacket(reader, packet, layout, 1);
}

namespace {

// What decodePacket does after the codec's decode.
bool finishDecode(const EncodedData& packet, bool decoded, std::vector<int32_t>& out, int predictor) {
    // A codec may have written some values before it failed; they are dropped so that the caller
    // never sees a partial list.
    if (!decoded) {
        out.clear();
        logWarning() << "Failed decode with myCodecType = " << unsigned(packet.myCodecType);
        return false;
    }
    if (predictor != Null) unpackResiduals(out, predictor);
    return true;
}

// The two packets turn about, if they are a pair of either kind.
bool decodeEntropyPair(const EncodedData& a, std::vector<int32_t>& outA, bool& okA, const EncodedData& b,
                       std::vector<int32_t>& outB, CapturedStep& bStep) {
    // True from decodeHuffmanPair means that it took the pair on, not that decoding succeeded: the
    // outcomes are in okA and bStep. False leaves the packets to be decoded singly.
    return decodeArithmeticPair(a, outA, okA, b, outB, bStep) || decodeHuffmanPair(a, outA, okA, b, outB, bStep);
}

} // namespace

bool decodePacket(const EncodedDataHandle& packet, std::vector<int32_t>& out, int predictor) {
    // Decoded straight into out: a caller that decodes several packets into
    // one list reuses its storage instead of allocating a list per packet.
    out.clear();
    // A missing packet stands for no values and counts as a success.
    if (!packet) return true;
    return finishDecode(*packet, packet->decode(out), out, predictor);
}

bool decodePacketPair(const EncodedDataHandle& a, std::vector<int32_t>& outA, int predictorA,
                      const EncodedDataHandle& b, std::vector<int32_t>& outB, int predictorB) {
    if (a && b) {
        outA.clear();
        outB.clear();
        bool okA = false;
        CapturedStep bStep;
        if (decodeEntropyPair(*a, outA, okA, *b, outB, bStep)) {
            // a's lines came out as it was set up; b's follow only if a
            // decoded, as when b is decoded after it, and b's list is left
            // empty, as it would not have been touched.
            if (!finishDecode(*a, okA, outA, predictorA)) {
                outB.clear();
                return false;
            }
            return finishDecode(*b, bStep.finish(), outB, predictorB);
        }
    }
    // The short circuit keeps b undecoded when a fails, the same order that the paired path above
    // reproduces.
    return decodePacket(a, outA, predictorA) && decodePacket(b, outB, predictorB);
}

// A present packet weighs at least 1, so it still adds to a lane's load when its codec reports no
// work.
int64_t packetWork(const EncodedDataHandle& packet) { return packet ? std::max<int64_t>(packet->work(), 1) : 0; }

int64_t packetWork(const EncodedDataHandle* packets, size_t n) {
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += packetWork(packets[i]);
    return sum;
}

// The outcome of one packet decoded ahead: step holds its result, list its values, and pending
// says that take has yet to fetch them.
struct PacketBatch::Entry {
    bool pending = false;
    CapturedStep step;
    std::vector<int32_t> list;
};

// Defined here because Entry is complete only in this file, and creating or destroying the entries
// needs the complete type.
PacketBatch::PacketBatch() = default;
PacketBatch::~PacketBatch() = default;

void PacketBatch::decode(EncodedDataHandle* packets, const int* predictors, size_t count, unsigned threads) {
    entries_.clear();
    entries_.resize(count);
    // Largest first, each to the least loaded lane: this thread's and one
    // for each packet large enough to be worth a thread, up to threads.
    std::vector<size_t> order;
    std::vector<int64_t> work(count, 0);
    size_t large = 0;
    for (size_t i = 0; i < count; ++i) {
        // A skipped packet never becomes pending, so has answers false for it. A null handle is
        // not skipped: it becomes pending with work 0 and yields an empty list.
        if (predictors[i] == kSkip) continue;
        entries_[i].pending = true;
        order.push_back(i);
        work[i] = packetWork(packets[i]);
        if (work[i] >= kMinValuesPerThread) ++large;
    }
    // The stable sort keeps packets of equal work in packet order, so the same input is shared out
    // the same way each time.
    std::stable_sort(order.begin(), order.end(), [&work](size_t a, size_t b) { return work[a] > work[b]; });
    // With 4 threads and 2 large packets this gives 1 + min(3, 2) = 3 lanes; with 0 or 1 threads
    // everything runs in one lane on the calling thread.
    const size_t lanes = 1 + std::min<size_t>(threads > 0 ? threads - 1 : 0, large);
    std::vector<std::vector<size_t>> lane(lanes);
    std::vector<int64_t> load(lanes, 0);
    for (size_t i : order) {
        // Among equal loads the first lane wins. Work of 9, 5, 4 and 2 over two lanes puts 9 in
        // the first, 5 and 4 in the second, then 2 in the first.
        const size_t l = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        lane[l].push_back(i);
        load[l] += work[i];
    }
    // Each index is in exactly one lane, so no two threads touch the same entry or handle and no
    // lock is needed. The lanes must not change once the tasks have started.
    auto runLane = [this, packets, predictors, &lane](size_t l) {
        for (size_t i : lane[l]) {
            Entry& e = entries_[i];
            e.step.run([&e, &packet = packets[i], predictor = predictors[i]] {
                const bool ok = decodePacket(packet, e.list, predictor);
                // Frees the coded form as soon as the values exist; the caller's handle is null
                // afterwards, and the values can be had only through take.
                packet.reset();
                return ok;
            });
        }
    };
    TaskGroup group;
    for (size_t l = 1; l < lanes; ++l) group.run([&runLane, l] { runLane(l); });
    runLane(0);
    // The tasks refer to locals of this function, so it must not return before they have finished.
    group.wait();
}

void PacketBatch::decodePairs(EncodedDataHandle* packets, const int* predictors, size_t count) {
    entries_.clear();
    entries_.resize(count);
    // Arithmetic packets pair with arithmetic ones, Huffman packets with
    // Huffman ones, each in packet order.
    std::vector<size_t> byKind[2];
    for (size_t i = 0; i < count; ++i) {
        // Unlike decode, this leaves null handles out as well; has answers false for them.
        if (predictors[i] == kSkip || !packets[i]) continue;
        const uint8_t type = packets[i]->myCodecType;
        if (type == 3)
            byKind[0].push_back(i);
        else if (type == 2 && dynamic_cast<const EncodedDataHuffman*>(packets[i].get()))
            byKind[1].push_back(i);
    }
    // An odd packet at the end of a kind stays undecoded and not pending: of arithmetic packets 0,
    // 2 and 5, the first two pair up and 5 is left to its user.
    for (const std::vector<size_t>& kind : byKind)
        for (size_t p = 0; p + 1 < kind.size(); p += 2) {
            const size_t a = kind[p], b = kind[p + 1];
            Entry& ea = entries_[a];
            Entry& eb = entries_[b];
            bool paired = false;
            CapturedStep bStep;
            ea.step.run([&] {
                bool okA = false;
                // Kept apart from the step's result, because a false result alone would not tell a
                // failed decode from two packets that do not pair.
                paired = decodeEntropyPair(*packets[a], ea.list, okA, *packets[b], eb.list, bStep);
                return paired && finishDecode(*packets[a], okA, ea.list, predictors[a]);
            });
            // Not a pair (Huffman packets of several tables): both are decoded
            // when used.
            if (!paired && !ea.step.error) {
                ea.list.clear();
                eb.list.clear();
                continue;
            }
            ea.pending = true;
            packets[a].reset();
            // When a fails, b does not become pending and keeps its handle, so it can still be
            // decoded by itself.
            if (!ea.step.ok) continue;
            eb.pending = true;
            // Finishing b in a step of its own records a failure in b's entry, not in a's.
            eb.step.run([&] { return finishDecode(*packets[b], bStep.finish(), eb.list, predictors[b]); });
            packets[b].reset();
        }
}

bool PacketBatch::has(size_t i) const { return i < entries_.size() && entries_[i].pending; }

// The index is not checked here, so has must have answered true for it. An entry serves one take:
// pending is cleared first and the list is moved out by swapping.
bool PacketBatch::take(size_t i, std::vector<int32_t>& out) {
    Entry& e = entries_[i];
    e.pending = false;
    const bool ok = e.step.finish();
    out.swap(e.list);
    releaseStorage(e.list);
    return ok;
}

// The result points into the packet itself and nothing is copied, so it is valid only while the
// packet lives. Null means that the packet has to be decoded in the ordinary way.
const CodeWords* nullCodecWords(const EncodedDataHandle& packet) {
    if (!packet || packet->myCodecType != 0) return nullptr;
    // Type 0 is the null codec in every layout; the classes derived from the
    // null codecs carry other types.
    if (const auto* c1 = dynamic_cast<const EncodedDataNullCodec1*>(packet.get())) return &c1->myCodeText;
    if (const auto* c2 = dynamic_cast<const EncodedDataNullCodec2*>(packet.get())) return &c2->myCodeText;
    return nullptr;
}

} // namespace jt_toolkit
