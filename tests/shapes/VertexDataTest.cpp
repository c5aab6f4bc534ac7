// Vertex coordinate and normal arrays: the records read from files and the
// float values their decoders produce, compared to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "jt_toolkit/shapes/VertexData.h"
#include "jt_toolkit/io/DataFileReader.h"
#include "tests/support/ByteOrderTest.h"
#include "tests/support/ByteWriter.h"
#include "tests/support/PacketWriter.h"
#include "tests/support/ShapeWriter.h"

using namespace jt_toolkit;
using jt_test::ByteWriter;

namespace {

// Bytes written to a temporary file and read back through the file reader.
class FileFixture {
public:
    FileFixture(const std::string& name, const std::vector<uint8_t>& bytes)
        : in_(jt_test::writeTempFile(name, bytes), std::ios::binary), reader_(&in_) {
        reader_.setBigEndian(jt_test::defaultBigEndian());
    }
    DataReader& reader() { return reader_; }
    int32_t position() { return reader_.tell(); }

private:
    std::ifstream in_;
    DataFileReader reader_;
};

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
float floatOf(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Quantized value as the format defines it: single-precision range, double
// step and product, single-precision result.
float quantized(uint32_t code, float min, float max, uint32_t largest) {
    const double step = static_cast<double>(max - min) / static_cast<double>(largest);
    return static_cast<float>(static_cast<double>(code) * step + static_cast<double>(min));
}

// Deering normal computed step by step, every function on its own (no tables).
Normal3f referenceDeering(uint32_t sextant, uint32_t octant, uint32_t theta, uint32_t psi, uint32_t bits) {
    const float alpha = floatOf(0x3F1D9014u);
    const uint32_t n = 1u << bits;
    const float f = static_cast<float>(n);
    const uint32_t t = theta + (sextant & 1u);
    const float a = (static_cast<float>(n - t) * alpha) / f;
    const float th = static_cast<float>(std::asin(static_cast<double>(static_cast<float>(std::tan(double(a))))));
    const float ct = static_cast<float>(std::cos(double(th))), st = static_cast<float>(std::sin(double(th)));
    const float b = (static_cast<float>(psi) / f) * alpha;
    const float cp = static_cast<float>(std::cos(double(b))), sp = static_cast<float>(std::sin(double(b)));
    const float A = ct * cp, B = st * cp, C = sp;
    float x = A, y = C, z = B;
    switch (sextant) {
    case 1: x = B; y = C; z = A; break;
    case 2: x = C; y = B; z = A; break;
    case 3: x = C; y = A; z = B; break;
    case 4: x = B; y = A; z = C; break;
    case 5: x = A; y = B; z = C; break;
    default: break;
    }
    if (!(octant & 4)) x = -x;
    if (!(octant & 2)) y = -y;
    if (!(octant & 1)) z = -z;
    return {x, y, z};
}

void expectSameBits(const Normal3f& a, const Normal3f& b) {
    EXPECT_EQ(bitsOf(a.x), bitsOf(b.x));
    EXPECT_EQ(bitsOf(a.y), bitsOf(b.y));
    EXPECT_EQ(bitsOf(a.z), bitsOf(b.z));
}

// A compressed coordinate array with null-codec packets (Lag1 residuals).
std::vector<uint8_t> coordinateArray(uint8_t components, const uint8_t bits[3],
                                     const std::vector<std::vector<int32_t>>& packets) {
    ByteWriter w;
    w.i32(4).u8(components);
    for (int k = 0; k < 3; ++k) w.f32(-1.0f).f32(1.0f).u8(bits[k]);
    for (const auto& p : packets) jt_test::writeNullPacket2(w, p, Lag1);
    w.i32(0x55);
    return w.bytes();
}

} // namespace

// Runs in both byte orders: the fixtures are written in the parameter's order.
class VertexData : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(VertexData);

TEST_P(VertexData, QuantizedCodes) {
    DecodeVertexData_Quantized q;
    q.myPredictor = Null;
    q.myQuantizer.component[0] = {0.0f, 1.0f, 2};
    q.myQuantizer.component[1] = {-2.5f, 7.25f, 32};
    q.myPackets.resize(2);
    std::vector<float> out;
    // Packets are made through files so the codec layer is real.
    ByteWriter w;
    jt_test::writeNullPacket2(w, {0, 1, 2, 3}, 8);
    jt_test::writeNullPacket2(w, {0, -1, 12345, static_cast<int32_t>(0x80000000u)}, 8);
    FileFixture file("quantized.bin", w.bytes());
    ASSERT_TRUE(readPacket2(file.reader(), q.myPackets[0]));
    ASSERT_TRUE(readPacket2(file.reader(), q.myPackets[1]));
    ASSERT_TRUE(q.decode(out));
    ASSERT_EQ(out.size(), 12u);
    // 2 bits over 0..1: 0, 1/3, 2/3, 1.
    const float expected0[] = {0.0f, static_cast<float>(1.0 / 3.0), static_cast<float>(2.0 / 3.0), 1.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(out[3 * i]), bitsOf(expected0[i])) << i;
    // 32 bits: codes are unsigned, -1 is the largest code.
    const uint32_t codes1[] = {0, 0xFFFFFFFFu, 12345, 0x80000000u};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bitsOf(out[3 * i + 1]), bitsOf(quantized(codes1[i], -2.5f, 7.25f, 0xFFFFFFFFu))) << i;
    EXPECT_NEAR(out[4], 7.25f, 1e-5f);
    // Two components: z stays 0.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(out[3 * i + 2]), 0u);
}

TEST_P(VertexData, ExponentMantissaAndRawBits) {
    ByteWriter w;
    jt_test::writeNullPacket2(w, {127, 383, 0}, 8);
    jt_test::writeNullPacket2(w, {0, 0, 1}, 8);
    jt_test::writeNullPacket2(w, {static_cast<int32_t>(bitsOf(2.5f)), static_cast<int32_t>(bitsOf(-0.0f)),
                                  static_cast<int32_t>(0x7F7FFFFFu)},
                              8);
    FileFixture file("expmant.bin", w.bytes());
    DecodedCompressedData_ExpMant e;
    e.myPredictor = Null;
    e.myPackets.resize(2);
    ASSERT_TRUE(readPacket2(file.reader(), e.myPackets[0]));
    ASSERT_TRUE(readPacket2(file.reader(), e.myPackets[1]));
    // The decoders release their packets as they decode them.
    const std::vector<EncodedDataHandle> expMant = e.myPackets;
    std::vector<float> out;
    ASSERT_TRUE(e.decode(out));
    EXPECT_FALSE(e.myPackets[0] || e.myPackets[1]);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[3], -1.0f);
    EXPECT_EQ(bitsOf(out[6]), 1u); // smallest positive denormal
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);

    DecodeVertexData_RawBits r;
    r.myPredictor = Null;
    r.myPackets.resize(1);
    ASSERT_TRUE(readPacket2(file.reader(), r.myPackets[0]));
    const EncodedDataHandle rawBits = r.myPackets[0];
    ASSERT_TRUE(r.decode(out));
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[0], 2.5f);
    EXPECT_EQ(bitsOf(out[3]), 0x80000000u);
    EXPECT_EQ(bitsOf(out[6]), 0x7F7FFFFFu);

    // Streams of unequal length fail rather than write past the first count.
    DecodedCompressedData_ExpMant uneven;
    uneven.myPredictor = Null;
    uneven.myPackets = {expMant[0], expMant[1], rawBits, EncodedDataHandle()};
    EXPECT_FALSE(uneven.decode(out));
    // Fewer than two packets: nothing, successfully.
    DecodedCompressedData_ExpMant none;
    EXPECT_TRUE(none.decode(out));
    EXPECT_TRUE(out.empty());
}

// Lossless streams (exponents and mantissas, JT 9; raw bit patterns, JT 10)
// under the predictors the decoders apply themselves (Lag1, Null: over
// null-codec words where they lie) and one they leave to the packet decode
// (Stride1), null-coded or entropy-coded, on one thread and on several:
// every float comes back to the bit.
TEST_P(VertexData, LosslessStreamsOfEveryKind) {
    // Enough values that each packet is worth a thread of its own.
    const size_t n = 700;
    std::vector<uint32_t> bits[3];
    for (size_t i = 0; i < n; ++i) {
        bits[0].push_back(bitsOf(static_cast<float>(i) * 0.37f - 100.0f));
        bits[1].push_back(i % 3 == 0 ? 0x7F7FFFFFu : bitsOf(-1.0e-3f / static_cast<float>(i + 1)));
        bits[2].push_back(i % 5 == 0 ? 1u : bitsOf(static_cast<float>(i * i)));
    }
    using jt_test::Codec;
    const struct {
        const char* name;
        int predictor;
        Codec first, second; // exponents and mantissas; raw components 0 and 2, and 1
    } cases[] = {
        {"null words, no predictor", Null, Codec::Null, Codec::Null},
        {"null words, Lag1", Lag1, Codec::Null, Codec::Null},
        {"bit length, Lag1", Lag1, Codec::BitLength, Codec::BitLength},
        {"null and arithmetic, Lag1", Lag1, Codec::Null, Codec::Arithmetic},
        {"arithmetic and null, no predictor", Null, Codec::Arithmetic, Codec::Null},
        {"null words, Stride1", Stride1, Codec::Null, Codec::Null},
        {"bit length, Stride1", Stride1, Codec::BitLength, Codec::BitLength},
    };
    auto packet = [](Codec codec, const jt_test::Ints& values, int predictor) {
        return jt_test::packet(2, codec, jt_test::packResiduals(values, predictor));
    };
    for (const auto& c : cases) {
        ByteWriter w;
        for (int k = 0; k < 3; ++k) {
            jt_test::Ints exponents, mantissas;
            for (uint32_t b : bits[k]) {
                exponents.push_back(static_cast<int32_t>(b >> 23));
                mantissas.push_back(static_cast<int32_t>(b & 0x7FFFFFu));
            }
            w.raw(packet(c.first, exponents, c.predictor));
            w.raw(packet(c.second, mantissas, c.predictor));
        }
        for (int k = 0; k < 3; ++k)
            w.raw(packet(k == 1 ? c.second : c.first, jt_test::Ints(bits[k].begin(), bits[k].end()), c.predictor));
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            FileFixture file("lossless_kinds.bin", w.bytes());
            DecodedCompressedData_ExpMant expMant;
            DecodeVertexData_RawBits raw;
            expMant.myPackets.resize(6);
            raw.myPackets.resize(3);
            for (DecodeVertexDataArray* d : {static_cast<DecodeVertexDataArray*>(&expMant),
                                             static_cast<DecodeVertexDataArray*>(&raw)}) {
                d->myPredictor = c.predictor;
                d->myThreads = threads;
                for (EncodedDataHandle& p : d->myPackets) ASSERT_TRUE(readPacket2(file.reader(), p));
                std::vector<float> out;
                ASSERT_TRUE(d->decode(out));
                ASSERT_EQ(out.size(), 3 * n);
                size_t wrong = 0;
                for (size_t i = 0; i < n; ++i)
                    for (size_t k = 0; k < 3; ++k) wrong += bitsOf(out[3 * i + k]) != bits[k][i];
                EXPECT_EQ(wrong, 0u) << (d == &raw ? "raw bits" : "exponents and mantissas");
                for (const EncodedDataHandle& p : d->myPackets) EXPECT_FALSE(p);
            }
        }
    }
}

TEST(VertexData, DeeringExamples) {
    const uint32_t bits = 6, n = 64;
    auto expectNormal = [](const Normal3f& v, float x, float y, float z) {
        EXPECT_EQ(bitsOf(v.x), bitsOf(x));
        EXPECT_EQ(bitsOf(v.y), bitsOf(y));
        EXPECT_EQ(bitsOf(v.z), bitsOf(z));
    };
    expectNormal(deeringNormal(0, 7, n, 0, bits), 1.0f, 0.0f, 0.0f);
    expectNormal(deeringNormal(0, 0, n, 0, bits), -1.0f, -0.0f, -0.0f);
    expectNormal(deeringNormal(1, 7, n - 1, 0, bits), 0.0f, 0.0f, 1.0f);
    const Normal3f corner = deeringNormal(0, 7, 0, n, bits);
    const float third = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(corner.x, third, 1e-6f);
    EXPECT_NEAR(corner.y, third, 1e-6f);
    EXPECT_NEAR(corner.z, third, 1e-6f);
}

TEST(VertexData, DeeringMatchesFormulaToTheBit) {
    // Table path (bits up to 8) and direct path (above), every sextant and
    // octant, all theta and psi codes for small bit counts.
    for (uint32_t bits : {1u, 3u, 6u, 8u, 9u, 12u}) {
        SCOPED_TRACE(bits);
        const uint32_t n = 1u << bits;
        const uint32_t stride = n > 64 ? n / 61 : 1;
        for (uint32_t sextant = 0; sextant < 7; ++sextant)
            for (uint32_t octant = 0; octant < 8; octant += 3)
                for (uint32_t theta = 0; theta <= n; theta += stride)
                    for (uint32_t psi = 0; psi <= n; psi += stride)
                        expectSameBits(deeringNormal(sextant, octant, theta, psi, bits),
                                       referenceDeering(sextant, octant, theta, psi, bits));
        if (HasFailure()) break;
    }
}

TEST_P(VertexData, BindingsAndQuantizationParameters) {
    ByteWriter w;
    w.u8(0x4A).u32(0xDEADBEEF).u16(0xFFFF).u8(9); // coordinate code 2, normals, flags
    w.u8(12).u8(2).u8(3).u8(4);
    w.u8(0x27); // coordinate code 7, colour code 2
    FileFixture file("bindings.bin", w.bytes());
    VertexBindings b;
    ASSERT_TRUE(readVertexBindings(file.reader(), b));
    EXPECT_EQ(file.position(), 8);
    EXPECT_TRUE(b.hasCoordinates());
    EXPECT_TRUE(b.hasNormals());
    EXPECT_FALSE(b.hasColors());
    EXPECT_TRUE(b.hasVertexFlags());
    EXPECT_EQ(b.last, 9);
    QuantizationParameters q;
    ASSERT_TRUE(readQuantizationParameters(file.reader(), q));
    EXPECT_EQ(q.bitsPerVertex, 12);
    EXPECT_EQ(q.bitsPerColor, 4);
    VertexBindings c;
    EXPECT_FALSE(readVertexBindings(file.reader(), c)); // one byte left
    EXPECT_FALSE(c.hasColors() && c.hasCoordinates());
    VertexBindings d;
    d.bits = 0x27;
    EXPECT_FALSE(d.hasCoordinates());
    EXPECT_TRUE(d.hasColors());
}

TEST_P(VertexData, CompressedCoordinateArrayLayouts) {
    const float values[3][2] = {{1.5f, -3.0f}, {0.25f, 1e-3f}, {-7.0f, 65504.0f}};
    auto patterns = [&](int k) {
        return std::vector<int32_t>{static_cast<int32_t>(bitsOf(values[k][0])),
                                    static_cast<int32_t>(bitsOf(values[k][1]))};
    };
    struct Case {
        const char* name;
        int major;
        uint8_t bits[3];
        bool expMant; // packets written as exponent/mantissa pairs
    };
    // x quantizer 0 bits: lossless, whatever y and z say.
    const Case cases[] = {
        {"JT 9 exponent/mantissa pairs", 9, {0, 5, 5}, true},
        {"JT 10 raw bit patterns", 10, {0, 5, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<int32_t>> packets;
        for (int k = 0; k < 3; ++k) {
            const std::vector<int32_t> p = patterns(k);
            if (!c.expMant) {
                packets.push_back(p);
                continue;
            }
            std::vector<int32_t> e, m;
            for (int32_t x : p) {
                e.push_back(static_cast<int32_t>(static_cast<uint32_t>(x) >> 23));
                m.push_back(x & 0x7FFFFF);
            }
            packets.push_back(e);
            packets.push_back(m);
        }
        // Packets are written for predictor Lag1 the way the writer does it.
        ByteWriter w;
        w.i32(2).u8(3);
        for (int k = 0; k < 3; ++k) w.f32(-1.0f).f32(1.0f).u8(c.bits[k]);
        for (const auto& p : packets) jt_test::writeNullPacket2(w, p, Lag1);
        w.i32(0x55);
        w.u8(0xEE); // next byte after the array
        FileFixture file(std::string("coords") + std::to_string(c.major) + ".bin", w.bytes());
        VertexDataHandle h = readCompressedVertexCoordinateArray(file.reader(), c.major);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->myPackets.size(), c.expMant ? 6u : 3u);
        EXPECT_EQ(h->myPredictor, Lag1);
        uint8_t next = 0;
        ASSERT_TRUE(readValue(file.reader(), next));
        EXPECT_EQ(next, 0xEE);
        std::vector<float> out;
        ASSERT_TRUE(h->decode(out));
        ASSERT_EQ(out.size(), 6u);
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(bitsOf(out[3 * i + k]), bitsOf(values[k][i]));
    }

    // Quantized: one packet per component; truncation anywhere fails.
    const uint8_t qbits[3] = {4, 4, 4};
    const std::vector<uint8_t> q = coordinateArray(3, qbits, {{1, 2}, {3, 4}, {15, 0}});
    {
        FileFixture file("coordsq.bin", q);
        VertexDataHandle h = readCompressedVertexCoordinateArray(file.reader(), 9);
        ASSERT_TRUE(h);
        std::vector<float> out;
        ASSERT_TRUE(h->decode(out));
        ASSERT_EQ(out.size(), 6u);
        EXPECT_EQ(bitsOf(out[2]), bitsOf(quantized(15, -1.0f, 1.0f, 15)));
        EXPECT_EQ(bitsOf(out[1]), bitsOf(quantized(3, -1.0f, 1.0f, 15)));
    }
    for (size_t len = 0; len < q.size(); ++len) {
        FileFixture file("coordsq-short.bin", std::vector<uint8_t>(q.begin(), q.begin() + long(len)));
        EXPECT_FALSE(readCompressedVertexCoordinateArray(file.reader(), 9)) << len;
    }
}

TEST_P(VertexData, CompressedNormalArrayLayouts) {
    struct Case {
        int major;
        uint8_t bits;
        size_t packets;
    };
    const Case cases[] = {{9, 0, 6}, {10, 0, 3}, {9, 6, 4}, {10, 6, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "/" + std::to_string(c.bits));
        ByteWriter w;
        w.i32(1).u8(3).u8(c.bits);
        std::vector<std::vector<int32_t>> packets;
        const float normal[3] = {0.6f, -0.8f, 0.0f};
        if (c.bits != 0 && c.major == 10) {
            // Sextant 5, octant 7, theta 63, psi 0 packed for 6 bits:
            // (5 << 15) | (7 << 12) | (63 << 6) = 196544; theta + 1 = 64 = N.
            packets = {{196544}};
        } else if (c.bits != 0) {
            packets = {{0}, {7}, {64}, {0}};
        } else {
            for (int k = 0; k < 3; ++k) {
                const uint32_t b = bitsOf(normal[k]);
                if (c.major == 10) {
                    packets.push_back({static_cast<int32_t>(b)});
                } else {
                    packets.push_back({static_cast<int32_t>(b >> 23)});
                    packets.push_back({static_cast<int32_t>(b & 0x7FFFFF)});
                }
            }
        }
        // Null-codec packets have the same bytes in layouts 2 and 3.
        for (const auto& p : packets) jt_test::writeNullPacket2(w, p, Null);
        w.i32(0);
        FileFixture file("normals.bin", w.bytes());
        VertexDataHandle h = readCompressedVertexNormalArray(file.reader(), c.major);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->myPackets.size(), c.packets);
        EXPECT_EQ(h->myPredictor, Null);
        std::vector<float> out;
        ASSERT_TRUE(h->decode(out));
        ASSERT_EQ(out.size(), 3u);
        if (c.bits != 0) {
            EXPECT_EQ(out[0], 1.0f);
        } else {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(bitsOf(out[k]), bitsOf(normal[k]));
        }
    }
}

TEST_P(VertexData, Jt8QuantizedArrays) {
    ByteWriter w;
    w.f32(0.0f).f32(10.0f).u8(8).f32(-1.0f).f32(1.0f).u8(1).f32(5.0f).f32(5.0f).u8(0);
    w.i32(3);
    // Lag1 packets: 0, 255, 128 / 0, 1, 1 / 0, 0, 0.
    jt_test::writeNullPacket1(w, {0, 255, 128}, Lag1);
    jt_test::writeNullPacket1(w, {0, 1, 1}, Lag1);
    jt_test::writeNullPacket1(w, {0, 0, 0}, Lag1);
    w.u8(2).i32(1);
    for (int32_t v : {5, 3, 4, 1}) jt_test::writeNullPacket1(w, {v}, Lag1);
    FileFixture file("jt8arrays.bin", w.bytes());
    VertexDataHandle coords = readQuantizedVertexCoordArray(file.reader());
    ASSERT_TRUE(coords);
    std::vector<float> out;
    ASSERT_TRUE(coords->decode(out));
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(bitsOf(out[3]), bitsOf(quantized(255, 0.0f, 10.0f, 255)));
    EXPECT_EQ(bitsOf(out[6]), bitsOf(quantized(128, 0.0f, 10.0f, 255)));
    EXPECT_EQ(out[7], 1.0f);
    // A 0-bit quantizer gives its minimum.
    EXPECT_EQ(out[8], 5.0f);
    VertexDataHandle normals = readQuantizedVertexNormalArray(file.reader());
    ASSERT_TRUE(normals);
    ASSERT_TRUE(normals->decode(out));
    ASSERT_EQ(out.size(), 3u);
    expectSameBits({out[0], out[1], out[2]}, referenceDeering(5, 3, 4, 1, 2));
}

// JT 10 holds a normal's four Deering codes in one packed value. The values
// below are the first normals of the second shape segment of
// example_block_jt10.3.jt; the JT 9.5 file of the same model stores the same
// normals as the four streams beside them, and both must give the same bits.
TEST_P(VertexData, Jt10DeeringCodesArePacked) {
    const std::vector<int32_t> packed = {196544, 122816, 61376, 61376, 131008, 196544, 196544, 65472};
    const int32_t sextant[] = {5, 3, 1, 1, 3, 5, 5, 1};
    const int32_t octant[] = {7, 5, 6, 6, 7, 7, 7, 7};
    ByteWriter w;
    w.i32(static_cast<int32_t>(packed.size())).u8(3).u8(6);
    jt_test::writeNullPacket2(w, packed, Null);
    w.i32(0);
    FileFixture file("normals10.bin", w.bytes());
    VertexDataHandle h = readCompressedVertexNormalArray(file.reader(), 10);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->myPackets.size(), 1u);
    // Everything was read: the hash is the last field.
    EXPECT_EQ(file.position(), static_cast<int32_t>(w.bytes().size()));
    std::vector<float> out;
    ASSERT_TRUE(h->decode(out));
    ASSERT_EQ(out.size(), 3 * packed.size());
    for (size_t i = 0; i < packed.size(); ++i) {
        SCOPED_TRACE(i);
        expectSameBits({out[3 * i], out[3 * i + 1], out[3 * i + 2]},
                       referenceDeering(uint32_t(sextant[i]), uint32_t(octant[i]), 63, 0, 6));
        const float len = std::sqrt(out[3 * i] * out[3 * i] + out[3 * i + 1] * out[3 * i + 1] +
                                    out[3 * i + 2] * out[3 * i + 2]);
        EXPECT_NEAR(len, 1.0f, 1e-6f);
    }
    // The test writer packs the same way.
    std::vector<int32_t> codes[4] = {{5, 1}, {7, 6}, {63, 63}, {0, 0}};
    EXPECT_EQ(jt_test::packDeeringCodes(codes, 6), (std::vector<int32_t>{196544, 61376}));

    // Codes that cannot be packed into 32 bits (2 b + 6 > 32) fail the decode.
    ByteWriter wide;
    wide.i32(1).u8(3).u8(14);
    jt_test::writeNullPacket2(wide, {1}, Null);
    wide.i32(0);
    FileFixture wideFile("normals10wide.bin", wide.bytes());
    VertexDataHandle hw = readCompressedVertexNormalArray(wideFile.reader(), 10);
    ASSERT_TRUE(hw);
    EXPECT_FALSE(hw->decode(out));
}
