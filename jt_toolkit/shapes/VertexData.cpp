#include "jt_toolkit/shapes/VertexData.h"
#include "jt_toolkit/io/LargeArrays.h"

#include "jt_toolkit/codecs/EncodedData.h"

#include <cmath>
#include <cstring>

namespace jt_toolkit {

namespace {

// Largest code of a b-bit quantizer.
uint32_t largestCode(uint8_t bits) {
    return bits >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << bits) - 1u;
}

float floatFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Gives out 3 * count zeros when it is still empty; afterwards every stream
// must have the length the first one set.
bool sizeOutput(std::vector<float>& out, size_t count) {
    if (out.empty()) {
        resizeLarge(out, 3 * count); // value-initialised: zeros, set by memset
        return true;
    }
    return out.size() == 3 * count;
}

// 0.6154797, the angle of a sextant's corner.
const float kDeeringAlpha = floatFromBits(0x3F1D9014u);

// cos and sin of theta and psi for 8-bit codes, index j = code (0..256).
struct DeeringTables {
    float cosTheta[257];
    float sinTheta[257];
    float cosPsi[257];
    float sinPsi[257];

    DeeringTables() {
        const float f = 256.0f;
        for (int j = 0; j <= 256; ++j) {
            const float a = (static_cast<float>(256 - j) * kDeeringAlpha) / f;
            const float t = static_cast<float>(std::tan(static_cast<double>(a)));
            const float theta = static_cast<float>(std::asin(static_cast<double>(t)));
            cosTheta[j] = static_cast<float>(std::cos(static_cast<double>(theta)));
            sinTheta[j] = static_cast<float>(std::sin(static_cast<double>(theta)));
            const float b = (static_cast<float>(j) / f) * kDeeringAlpha;
            cosPsi[j] = static_cast<float>(std::cos(static_cast<double>(b)));
            sinPsi[j] = static_cast<float>(std::sin(static_cast<double>(b)));
        }
    }
};

const DeeringTables& deeringTables() {
    static const DeeringTables tables;
    return tables;
}

// Which of A (cos theta cos psi), B (sin theta cos psi) and C (sin psi) goes
// to x, y and z, by sextant; row 6 for any other sextant.
constexpr uint8_t kSextantOrder[7][3] = {
    {0, 2, 1}, {1, 2, 0}, {2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {0, 1, 2}, {0, 2, 1},
};

// v negated when negate is set, by its sign bit: the same bits as -v.
inline float withSign(float v, bool negate) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    b ^= static_cast<uint32_t>(negate) << 31;
    std::memcpy(&v, &b, 4);
    return v;
}


// The packets of a decoder decoded ahead (with predictor, or without one
// where fused is set), except null-codec packets that the fused loops map
// where they lie: with more than one thread side by side, on one thread
// (where pairs is set) the arithmetic ones two at a time turn about.
void decodeAhead(PacketBatch& batch, std::vector<EncodedDataHandle>& packets, int predictor, bool fused,
                 unsigned threads, bool pairs = false) {
    if (packets.size() < 2 || (threads <= 1 && !pairs)) return;
    std::vector<int> predictors(packets.size());
    for (size_t k = 0; k < packets.size(); ++k)
        predictors[k] = fused && nullCodecWords(packets[k]) ? PacketBatch::kSkip : fused ? int(Null) : predictor;
    if (threads <= 1)
        batch.decodePairs(packets.data(), predictors.data(), packets.size());
    else
        batch.decode(packets.data(), predictors.data(), packets.size(), threads);
}

// Packet k's values: decoded ahead, or decoded now.
bool packetValues(PacketBatch& batch, const std::vector<EncodedDataHandle>& packets, size_t k,
                  std::vector<int32_t>& out, int predictor) {
    if (batch.has(k)) return batch.take(k, out);
    return decodePacket(packets[k], out, predictor);
}

// The residuals of packet k: a null codec's words where they are, any other
// codec's decoded (with predictor Null) into scratch, or taken from the batch.
bool residualsOf(PacketBatch& batch, const std::vector<EncodedDataHandle>& packets, size_t k,
                 std::vector<int32_t>& scratch, const uint32_t*& data, size_t& count) {
    const EncodedDataHandle& packet = packets[k];
    if (!batch.has(k))
        if (const CodeWords* words = nullCodecWords(packet)) {
            data = words->data();
            count = words->size();
            return true;
        }
    if (!packetValues(batch, packets, k, scratch, Null)) return false;
    data = reinterpret_cast<const uint32_t*>(scratch.data());
    count = scratch.size();
    return true;
}

// Packet k's stream for a mapping loop: with fused set its residuals (see
// residualsOf), otherwise its values under predictor, in scratch.
bool streamOf(PacketBatch& batch, const std::vector<EncodedDataHandle>& packets, size_t k, bool fused,
              int predictor, std::vector<int32_t>& scratch, const uint32_t*& data, size_t& count) {
    if (fused) return residualsOf(batch, packets, k, scratch, data, count);
    if (!packetValues(batch, packets, k, scratch, predictor)) return false;
    data = reinterpret_cast<const uint32_t*>(scratch.data());
    count = scratch.size();
    return true;
}

// Value i of a stream from its residuals r: with Lag set, predictor Lag1
// (the first four as they are, then each the residual plus the value before,
// wrapping); otherwise the residual itself. Called for i = 0, 1, 2, ...
template <bool Lag>
inline uint32_t nextValue(const uint32_t* r, size_t i, uint32_t& previous) {
    const uint32_t v = Lag && i >= 4 ? r[i] + previous : r[i];
    previous = v;
    return v;
}

// Quantizer codes (or their Lag1 residuals) mapped onto min..max, into every
// third float from dst.
template <bool Lag>
void dequantize(const uint32_t* codes, size_t count, double step, double base, float* dst) {
    uint32_t previous = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t code = nextValue<Lag>(codes, i, previous);
        dst[3 * i] = static_cast<float>(static_cast<double>(code) * step + base);
    }
}

// Floats from their exponent and mantissa fields (or the Lag1 residuals of
// both), into every third float from dst.
template <bool Lag>
void expMantFloats(const uint32_t* exponents, const uint32_t* mantissas, size_t count, float* dst) {
    uint32_t previousExponent = 0, previousMantissa = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t exponent = nextValue<Lag>(exponents, i, previousExponent);
        const uint32_t mantissa = nextValue<Lag>(mantissas, i, previousMantissa);
        dst[3 * i] = floatFromBits((exponent << 23) | mantissa);
    }
}

// Floats from their bit patterns (or the patterns' Lag1 residuals), into
// every third float from dst.
template <bool Lag>
void rawFloats(const uint32_t* patterns, size_t count, float* dst) {
    uint32_t previous = 0;
    for (size_t i = 0; i < count; ++i) dst[3 * i] = floatFromBits(nextValue<Lag>(patterns, i, previous));
}

bool readQuantizer(DataReader& reader, PointQuantizerData& q) {
    for (UniformQuantizerData& c : q.component)
        if (!readValue(reader, c.min) || !readValue(reader, c.max) || !readValue(reader, c.numberOfBits))
            return false;
    return true;
}

bool readPackets(DataReader& reader, DecodeVertexDataArray& decoder, int count, int layout) {
    decoder.myPackets.resize(static_cast<size_t>(count));
    for (EncodedDataHandle& p : decoder.myPackets) {
        const bool ok = layout == 1   ? readPacket1(reader, p)
                        : layout == 3 ? readPacket3(reader, p)
                                      : readPacket2(reader, p);
        if (!ok) return false;
    }
    return true;
}

// The normals of count Deering codes (streams: sextant, octant, theta, psi;
// with Lag set, their Lag1 residuals), three floats each from dst. For up to
// 8 bits the table path of deeringNormal runs inline: codes in range come
// from the 8-bit tables, arranged by the sextant and signed by the octant
// without a branch; others take deeringNormal.
template <bool Lag>
void deeringNormals(const uint32_t* const streams[4], size_t count, uint32_t bits, float* dst) {
    uint32_t previous[4] = {0, 0, 0, 0};
    const DeeringTables& t = deeringTables();
    const uint32_t full = bits <= 8 ? uint32_t(1) << bits : 0;
    const uint32_t shift = bits <= 8 ? 8 - bits : 0;
    for (size_t i = 0; i < count; ++i, dst += 3) {
        const uint32_t sextant = nextValue<Lag>(streams[0], i, previous[0]);
        const uint32_t octant = nextValue<Lag>(streams[1], i, previous[1]);
        const uint32_t theta = nextValue<Lag>(streams[2], i, previous[2]);
        const uint32_t psi = nextValue<Lag>(streams[3], i, previous[3]);
        const uint32_t thetaCode = theta + (sextant & 1u);
        if (bits > 8 || thetaCode > full || psi > full) {
            const Normal3f n = deeringNormal(sextant, octant, theta, psi, bits);
            dst[0] = n.x;
            dst[1] = n.y;
            dst[2] = n.z;
            continue;
        }
        const uint32_t jt = thetaCode << shift;
        const uint32_t jp = psi << shift;
        const float cosPsi = t.cosPsi[jp];
        const float abc[3] = {t.cosTheta[jt] * cosPsi, t.sinTheta[jt] * cosPsi, t.sinPsi[jp]};
        const uint8_t* order = kSextantOrder[sextant < 6 ? sextant : 6];
        dst[0] = withSign(abc[order[0]], (octant & 4u) == 0);
        dst[1] = withSign(abc[order[1]], (octant & 2u) == 0);
        dst[2] = withSign(abc[order[2]], (octant & 1u) == 0);
    }
}

} // namespace

bool DecodeVertexData_Quantized::decode(std::vector<float>& out) {
    out.clear();
    // Only three quantizers and three output positions per vertex exist.
    if (myPackets.size() > 3) return false;
    // With predictor Lag1 or Null the prediction runs in the mapping loop,
    // over the residuals where they are.
    const bool fused = myPredictor == Lag1 || myPredictor == Null;
    PacketBatch batch;
    // On one thread a pair of arithmetic packets is decoded turn about, so
    // its two lists are held at once (one at a time otherwise).
    decodeAhead(batch, myPackets, myPredictor, fused, myThreads, true);
    std::vector<int32_t> scratch;
    for (size_t k = 0; k < myPackets.size(); ++k) {
        const uint32_t* codes = nullptr;
        size_t count = 0;
        if (!streamOf(batch, myPackets, k, fused, myPredictor, scratch, codes, count)) return false;
        if (!sizeOutput(out, count)) return false;
        const UniformQuantizerData& q = myQuantizer.component[k];
        const uint32_t m = largestCode(q.numberOfBits);
        const float range = q.max - q.min;
        // A 0-bit quantizer has no step: every code gives min.
        const double step = m == 0 ? 0.0 : static_cast<double>(range) / static_cast<double>(m);
        const double base = static_cast<double>(q.min);
        if (out.empty()) continue; // no values: nothing to place
        float* dst = out.data() + k;
        if (myPredictor == Lag1)
            dequantize<true>(codes, count, step, base, dst);
        else
            dequantize<false>(codes, count, step, base, dst);
    }
    return true;
}

bool DecodedCompressedData_ExpMant::decode(std::vector<float>& out) {
    out.clear();
    if (myPackets.size() < 2) return true;
    const size_t components = myPackets.size() / 2;
    if (components > 3) return false;
    // On one thread, with predictor Lag1 or Null, the prediction runs in
    // the loop below, over the residuals where they are. With more, every
    // packet is decoded ahead and its code text freed at once: words held
    // in place meanwhile made a read's heap grow afresh (a third more page
    // faults in a 10^5-triangle read on all threads).
    const bool fused = myThreads <= 1 && (myPredictor == Lag1 || myPredictor == Null);
    const bool lag = fused && myPredictor == Lag1; // the prediction left to the loop
    PacketBatch batch;
    decodeAhead(batch, myPackets, myPredictor, fused, myThreads);
    std::vector<int32_t> exponents, mantissas;
    for (size_t k = 0; k < components; ++k) {
        const size_t a = 2 * k, b = 2 * k + 1;
        const uint32_t* e = nullptr;
        const uint32_t* m = nullptr;
        size_t count = 0, mantissaCount = 0;
        // Decoded here as a pair (turn about where both are arithmetic),
        // unless one is decoded ahead or its words serve where they are.
        const bool inPlace = fused && (nullCodecWords(myPackets[a]) || nullCodecWords(myPackets[b]));
        if (!batch.has(a) && !batch.has(b) && !inPlace) {
            const int predictor = fused ? int(Null) : myPredictor;
            if (!decodePacketPair(myPackets[a], exponents, predictor, myPackets[b], mantissas, predictor))
                return false;
            e = reinterpret_cast<const uint32_t*>(exponents.data());
            m = reinterpret_cast<const uint32_t*>(mantissas.data());
            count = exponents.size();
            mantissaCount = mantissas.size();
        } else if (!streamOf(batch, myPackets, a, fused, myPredictor, exponents, e, count) ||
                   !streamOf(batch, myPackets, b, fused, myPredictor, mantissas, m, mantissaCount)) {
            return false;
        }
        if (mantissaCount != count) return false;
        if (!sizeOutput(out, count)) return false;
        if (count != 0) {
            float* dst = out.data() + k;
            if (lag)
                expMantFloats<true>(e, m, count, dst);
            else
                expMantFloats<false>(e, m, count, dst);
        }
        // Each packet's code text goes once used (the words read in place
        // are used up to here).
        myPackets[a].reset();
        myPackets[b].reset();
    }
    return true;
}

bool DecodeVertexData_RawBits::decode(std::vector<float>& out) {
    out.clear();
    if (myPackets.size() > 3) return false;
    // On one thread, with predictor Lag1 or Null, the prediction runs in
    // the loop below, over the residuals where they are. With more, every
    // packet is decoded ahead and its code text freed at once: words held
    // in place meanwhile made a read's heap grow afresh (a third more page
    // faults in a 10^5-triangle read on all threads).
    const bool fused = myThreads <= 1 && (myPredictor == Lag1 || myPredictor == Null);
    PacketBatch batch;
    decodeAhead(batch, myPackets, myPredictor, fused, myThreads);
    std::vector<int32_t> patterns;
    for (size_t k = 0; k < myPackets.size(); ++k) {
        const uint32_t* bits = nullptr;
        size_t count = 0;
        if (!streamOf(batch, myPackets, k, fused, myPredictor, patterns, bits, count)) return false;
        if (!sizeOutput(out, count)) return false;
        if (count != 0) {
            float* dst = out.data() + k;
            if (fused && myPredictor == Lag1)
                rawFloats<true>(bits, count, dst);
            else
                rawFloats<false>(bits, count, dst);
        }
        myPackets[k].reset(); // each packet's code text goes once used
    }
    return true;
}

bool DecodeVertexData_Deering::decode(std::vector<float>& out) {
    out.clear();
    std::vector<int32_t> streams[4];
    const uint32_t* codes[4] = {nullptr, nullptr, nullptr, nullptr};
    size_t counts[4] = {0, 0, 0, 0};
    bool lag = false;
    if (myPackedCodes) {
        // Sextant and octant take 3 bits each above theta and psi.
        const uint32_t b = myNumberOfBits;
        if (myPackets.size() != 1 || 2 * b + 6 > 32) return false;
        std::vector<int32_t> packed;
        if (!decodePacket(myPackets[0], packed, myPredictor)) return false;
        const uint32_t mask = (uint32_t(1) << b) - 1u;
        for (auto& s : streams) resizeLarge(s, packed.size());
        for (size_t i = 0; i < packed.size(); ++i) {
            const uint32_t v = static_cast<uint32_t>(packed[i]);
            streams[0][i] = static_cast<int32_t>((v >> (2 * b + 3)) & 7u);
            streams[1][i] = static_cast<int32_t>((v >> (2 * b)) & 7u);
            streams[2][i] = static_cast<int32_t>((v >> b) & mask);
            streams[3][i] = static_cast<int32_t>(v & mask);
        }
        for (int k = 0; k < 4; ++k) {
            codes[k] = reinterpret_cast<const uint32_t*>(streams[k].data());
            counts[k] = streams[k].size();
        }
    } else {
        if (myPackets.size() != 4 || myNumberOfBits > 31) return false;
        // With predictor Lag1 or Null the prediction runs in the loop below,
        // over the residuals where they are.
        const bool fused = myPredictor == Lag1 || myPredictor == Null;
        lag = myPredictor == Lag1;
        PacketBatch batch;
        decodeAhead(batch, myPackets, myPredictor, fused, myThreads, true);
        for (size_t k = 0; k < 4; ++k)
            if (!streamOf(batch, myPackets, k, fused, myPredictor, streams[k], codes[k], counts[k])) return false;
    }
    const size_t count = counts[0];
    for (int k = 1; k < 4; ++k)
        if (counts[k] != count) return false;
    resizeLarge(out, 3 * count);
    if (lag)
        deeringNormals<true>(codes, count, myNumberOfBits, out.data());
    else
        deeringNormals<false>(codes, count, myNumberOfBits, out.data());
    return true;
}

Normal3f deeringNormal(uint32_t sextant, uint32_t octant, uint32_t theta, uint32_t psi, uint32_t bits) {
    Normal3f n;
    if (bits > 31) return n;
    const uint32_t count = uint32_t(1) << bits;
    const uint32_t thetaCode = theta + (sextant & 1u);
    float cosTheta, sinTheta, cosPsi, sinPsi;
    const uint32_t shift = 8 - bits;
    if (bits <= 8 && thetaCode <= count && psi <= count) {
        // Scaling a code by 2^(8 - bits) is exact, so the 8-bit table entry
        // equals the value computed for this number of bits.
        const DeeringTables& t = deeringTables();
        const uint32_t jt = thetaCode << shift;
        const uint32_t jp = psi << shift;
        cosTheta = t.cosTheta[jt];
        sinTheta = t.sinTheta[jt];
        cosPsi = t.cosPsi[jp];
        sinPsi = t.sinPsi[jp];
    } else {
        const float f = static_cast<float>(count);
        const float a = (static_cast<float>(count - thetaCode) * kDeeringAlpha) / f;
        const float tn = static_cast<float>(std::tan(static_cast<double>(a)));
        const float th = static_cast<float>(std::asin(static_cast<double>(tn)));
        cosTheta = static_cast<float>(std::cos(static_cast<double>(th)));
        sinTheta = static_cast<float>(std::sin(static_cast<double>(th)));
        const float b = (static_cast<float>(psi) / f) * kDeeringAlpha;
        cosPsi = static_cast<float>(std::cos(static_cast<double>(b)));
        sinPsi = static_cast<float>(std::sin(static_cast<double>(b)));
    }
    const float a = cosTheta * cosPsi;
    const float b = sinTheta * cosPsi;
    const float c = sinPsi;
    switch (sextant) {
    case 1: n = {b, c, a}; break;
    case 2: n = {c, b, a}; break;
    case 3: n = {c, a, b}; break;
    case 4: n = {b, a, c}; break;
    case 5: n = {a, b, c}; break;
    default: n = {a, c, b}; break;
    }
    if ((octant & 4u) == 0) n.x = -n.x;
    if ((octant & 2u) == 0) n.y = -n.y;
    if ((octant & 1u) == 0) n.z = -n.z;
    return n;
}

bool readVertexBindings(DataReader& reader, VertexBindings& out) {
    return readValue(reader, out.bits) && readValue(reader, out.unused) && readValue(reader, out.middle) &&
           readValue(reader, out.last);
}

bool readQuantizationParameters(DataReader& reader, QuantizationParameters& out) {
    return readValue(reader, out.bitsPerVertex) && readValue(reader, out.normalBitsFactor) &&
           readValue(reader, out.bitsPerTextureCoord) && readValue(reader, out.bitsPerColor);
}

VertexDataHandle readQuantizedVertexCoordArray(DataReader& reader) {
    auto decoder = std::make_shared<DecodeVertexData_Quantized>();
    decoder->myPredictor = Lag1;
    int32_t vertexCount = 0;
    if (!readQuantizer(reader, decoder->myQuantizer) || !readValue(reader, vertexCount) ||
        !readPackets(reader, *decoder, 3, 1))
        return nullptr;
    return decoder;
}

VertexDataHandle readQuantizedVertexNormalArray(DataReader& reader) {
    auto decoder = std::make_shared<DecodeVertexData_Deering>();
    decoder->myPredictor = Lag1;
    int32_t normalCount = 0;
    if (!readValue(reader, decoder->myNumberOfBits) || !readValue(reader, normalCount) ||
        !readPackets(reader, *decoder, 4, 1))
        return nullptr;
    return decoder;
}

VertexDataHandle readCompressedVertexCoordinateArray(DataReader& reader, int32_t majorVersion) {
    int32_t uniqueVertexCount = 0;
    uint8_t components = 0;
    PointQuantizerData quantizer;
    if (!readValue(reader, uniqueVertexCount) || !readValue(reader, components) ||
        !readQuantizer(reader, quantizer))
        return nullptr;
    const int layout = majorVersion == 10 ? 3 : 2;
    VertexDataHandle decoder;
    int packets = components;
    if (quantizer.component[0].numberOfBits != 0) {
        auto q = std::make_shared<DecodeVertexData_Quantized>();
        q->myQuantizer = quantizer;
        decoder = q;
    } else if (majorVersion == 10) {
        decoder = std::make_shared<DecodeVertexData_RawBits>();
    } else {
        decoder = std::make_shared<DecodedCompressedData_ExpMant>();
        packets = 2 * components;
    }
    decoder->myPredictor = Lag1;
    int32_t hash = 0;
    if (!readPackets(reader, *decoder, packets, layout) || !readValue(reader, hash)) return nullptr;
    return decoder;
}

VertexDataHandle readCompressedVertexNormalArray(DataReader& reader, int32_t majorVersion) {
    int32_t normalCount = 0;
    uint8_t components = 0;
    uint8_t bits = 0;
    if (!readValue(reader, normalCount) || !readValue(reader, components) || !readValue(reader, bits))
        return nullptr;
    const int layout = majorVersion == 10 ? 3 : 2;
    VertexDataHandle decoder;
    int packets = components;
    if (bits != 0) {
        auto d = std::make_shared<DecodeVertexData_Deering>();
        d->myNumberOfBits = bits;
        // JT 10 packs the four codes of a normal into one value.
        d->myPackedCodes = majorVersion == 10;
        decoder = d;
        packets = d->myPackedCodes ? 1 : 4;
    } else if (majorVersion == 10) {
        decoder = std::make_shared<DecodeVertexData_RawBits>();
    } else {
        decoder = std::make_shared<DecodedCompressedData_ExpMant>();
        packets = 2 * components;
    }
    decoder->myPredictor = Null;
    int32_t hash = 0;
    if (!readPackets(reader, *decoder, packets, layout) || !readValue(reader, hash)) return nullptr;
    return decoder;
}

} // namespace jt_toolkit
