#pragma once
// Vertex coordinate and normal arrays: the records that hold them (JT 8
// quantized arrays, JT 9/10 compressed arrays) and the decoders that turn
// their Int32 packets back into floats, three per vertex or normal.
#include <cstdint>
#include <memory>
#include <vector>

#include "jt_toolkit/codecs/Packets.h"
#include "jt_toolkit/io/DataReader.h"

namespace jt_toolkit {

struct UniformQuantizerData {
    float min = 0.0f;
    float max = 0.0f;
    uint8_t numberOfBits = 0;
};

// Quantizers for x, y and z, in this order.
struct PointQuantizerData {
    UniformQuantizerData component[3];
};

// Base of the vertex data decoders. decode fills an (empty) list with three
// floats per vertex; positions of components a record does not carry stay 0.
// Every packet of a decoder is decoded with myPredictor. A decoder is used
// once: the lossless decoders release each packet as soon as it is decoded,
// so that a large array's code text is not held beside the floats.
class DecodeVertexDataArray {
public:
    virtual ~DecodeVertexDataArray() = default;
    virtual bool decode(std::vector<float>& out) = 0;

    std::vector<EncodedDataHandle> myPackets;
    int32_t myPredictor = 0;
    // Threads the decode may use, this one included: with more than one its
    // packets are decoded side by side, with the lists and lines of decoding
    // them one after another.
    unsigned myThreads = 1;
};

using VertexDataHandle = std::shared_ptr<DecodeVertexDataArray>;

// One packet of codes per component, mapped linearly onto min..max.
// Streams of different lengths fail the decode.
class DecodeVertexData_Quantized : public DecodeVertexDataArray {
public:
    bool decode(std::vector<float>& out) override;
    PointQuantizerData myQuantizer;
};

// Deering codes giving one normal per entry. JT 8 and 9 store four packets
// (sextant, octant, theta, psi). JT 10 stores one packet whose values hold
// the four codes packed: (sextant << (2b + 3)) | (octant << 2b) |
// (theta << b) | psi for b = myNumberOfBits; myPackedCodes selects that form.
class DecodeVertexData_Deering : public DecodeVertexDataArray {
public:
    bool decode(std::vector<float>& out) override;
    uint8_t myNumberOfBits = 0;
    bool myPackedCodes = false;
};

// Two packets per component: exponents (sign bit above the 8 exponent bits),
// then mantissas (23 bits) of IEEE single-precision numbers.
class DecodedCompressedData_ExpMant : public DecodeVertexDataArray {
public:
    bool decode(std::vector<float>& out) override;
};

// One packet per component, each value the whole 32-bit pattern of an IEEE
// single-precision number. JT 10 stores lossless coordinates and normals this
// way (JT 9 uses the exponent/mantissa split).
class DecodeVertexData_RawBits : public DecodeVertexDataArray {
public:
    bool decode(std::vector<float>& out) override;
};

// The 8-byte vertex bindings record.
struct VertexBindings {
    uint8_t bits = 0;     // binding bits
    uint32_t unused = 0;  // bytes 1..4
    uint16_t middle = 0;  // bytes 5..6
    uint8_t last = 0;     // byte 7

    bool operator==(const VertexBindings& o) const {
        return bits == o.bits && unused == o.unused && middle == o.middle && last == o.last;
    }

    // 2, 3 or 4 components for codes 1, 2, 3; any other value: no coordinates.
    int coordinateCode() const { return bits & 0x7; }
    bool hasCoordinates() const { return coordinateCode() >= 1 && coordinateCode() <= 3; }
    bool hasNormals() const { return (bits & 0x8) != 0; }
    int colorCode() const { return (bits >> 4) & 0x3; }
    bool hasColors() const { return colorCode() == 1 || colorCode() == 2; }
    bool hasVertexFlags() const { return (bits & 0x40) != 0; }
};

struct QuantizationParameters {
    uint8_t bitsPerVertex = 0;
    uint8_t normalBitsFactor = 0;
    uint8_t bitsPerTextureCoord = 0;
    uint8_t bitsPerColor = 0;
};

bool readVertexBindings(DataReader& reader, VertexBindings& out);
bool readQuantizationParameters(DataReader& reader, QuantizationParameters& out);

// JT 8 records (layout-1 packets). Empty handle on any failed read.
VertexDataHandle readQuantizedVertexCoordArray(DataReader& reader);
VertexDataHandle readQuantizedVertexNormalArray(DataReader& reader);
// JT 9 and 10 records (layout 3 packets in JT 10, layout 2 otherwise).
VertexDataHandle readCompressedVertexCoordinateArray(DataReader& reader, int32_t majorVersion);
VertexDataHandle readCompressedVertexNormalArray(DataReader& reader, int32_t majorVersion);

struct Normal3f {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The unit normal selected by a Deering code. For bits up to 8 the
// trigonometric values come from tables computed once; the results are the
// same as computing them for every normal.
Normal3f deeringNormal(uint32_t sextant, uint32_t octant, uint32_t theta, uint32_t psi,
                       uint32_t bits);

} // namespace jt_toolkit
