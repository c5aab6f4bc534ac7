#pragma once
// Writes the data of tri-strip set shape LOD elements: the bytes after the
// element header, as ElementShapeLODTriStripSet::read consumes them. Frame
// them with frameLateLoaded (JtWriter.h) to build a late-loaded segment.
//
// All integer streams are written as null-codec packets (CODEC Type 0): in
// layout 1 (JT 8) a U8 type and a count-prefixed word list, in layouts 2 and
// 3 (JT 9, 10) an I32 value count, the U8 type, an I32 code text length of
// 32 bits per value and the words; an empty list is the 4-byte packet with
// value count 0. Values are stored as residuals of the predictor the reader
// decodes the stream with, so decoding yields exactly the values given.
//
// JT 8 (writeJt8Shape):
//   Jt8Shape s;
//   s.primitives = {0, 3, 7};          // strip boundaries
//   s.coordinates = {...};             // 3 floats per vertex (raw data)
//   s.normalBinding = 1; s.normals = {...};
//   s.zlib = true;                     // records as one zlib stream
//   std::vector<uint8_t> body = writeJt8Shape(s);
// Quantized data: bitsPerVertex != 0, quantizer + codes per component,
// optional Deering codes (normalBinding != 0) and the position map.
//
// JT 9 / 10 (writeTopoShape):
//   TopoShape t = triangleSoup(1000);  // 1000 triangles, one component each
//   std::vector<uint8_t> body = writeTopoShape(9, t);
// or fill TopoSymbols (the 24 symbol lists) and TopoVertexData yourself.
// Lossless vertex arrays are written as the format stores them: JT 9 as an
// exponent packet and a mantissa packet per component, JT 10 as one packet of
// raw IEEE bit patterns per component. Deering normals: JT 9 as four packets
// (sextant, octant, theta, psi), JT 10 as one packet of packed codes
// (packDeeringCodes), as real JT 10 files hold them.
#include <cstdint>
#include <vector>

#include "tests/support/ByteWriter.h"

namespace jt_test {

// Residuals r such that decoding r with predictor gives values (predictor
// numbers as the reader's PredictorType; 8 = none).
std::vector<int32_t> encodeResiduals(const std::vector<int32_t>& values, int predictor);
// Null-codec packet in layout 1, of values stored against predictor.
void writeNullPacket1(ByteWriter& w, const std::vector<int32_t>& values, int predictor);
// Null-codec packet in layout 2 or 3 (identical for CODEC Type 0).
void writeNullPacket2(ByteWriter& w, const std::vector<int32_t>& values, int predictor);

// ---------------------------------------------------------------------------
// JT 8

struct Jt8Quantizer {
    float min[3] = {0.0f, 0.0f, 0.0f};
    float max[3] = {1.0f, 1.0f, 1.0f};
    uint8_t bits[3] = {8, 8, 8};
    std::vector<int32_t> codes[3]; // one list per component
};

struct Jt8Shape {
    std::vector<int32_t> primitives; // P[0..S]; its last entry is the raw vertex count
    uint8_t normalBinding = 0;
    uint8_t textureBinding = 0;
    uint8_t colorBinding = 0;
    uint8_t bitsPerVertex = 0; // 0: raw records, otherwise quantized data

    // Raw data: one record per vertex; missing values are written as 0.
    std::vector<float> coordinates;   // 3 per vertex
    std::vector<float> normals;       // 3 per vertex, written when normalBinding == 1
    std::vector<float> textureCoords; // 2 per vertex, when textureBinding == 1
    std::vector<float> colors;        // 3 per vertex, when colorBinding == 1
    bool zlib = false;                // records as a zlib stream (Compressed Data Size > 0)
    int32_t rawVertexCount = -1;      // records written; -1: the last primitive entry

    // Quantized data.
    Jt8Quantizer quantizer;
    uint8_t normalBits = 6;
    std::vector<int32_t> deering[4]; // sextant, octant, theta, psi
    std::vector<int32_t> positionMap;
    // When not empty: the whole position map packet, written instead of the
    // null-codec packet of positionMap (e.g. a two-table arithmetic packet).
    std::vector<uint8_t> positionMapPacket;
    // When not empty: whole packets written instead of the null-codec
    // packets of the z codes and of the psi codes.
    std::vector<uint8_t> lastCoordinatePacket;
    std::vector<uint8_t> lastNormalPacket;
};

std::vector<uint8_t> writeJt8Shape(const Jt8Shape& shape);

// ---------------------------------------------------------------------------
// JT 9 and 10

struct TopoSymbols {
    std::vector<int32_t> faceDegrees[8];
    std::vector<int32_t> vertexValences;
    std::vector<int32_t> vertexGroups;
    std::vector<int32_t> vertexFlags;
    std::vector<int32_t> faceAttributeMasks[8];
    std::vector<int32_t> faceAttributeMaskHigh;
    std::vector<int32_t> faceAttributeMaskExtra; // written in JT 9 only
    std::vector<int32_t> highDegreeFaceAttributeMasks;
    std::vector<int32_t> splitFaceSymbols;
    std::vector<int32_t> splitFacePositions;
};

struct TopoVertexData {
    // Vertex bindings: bits 0-2 coordinate code (2: three components), bit 3
    // normals, bits 4-5 colour code, bit 6 vertex flags.
    uint8_t bindings = 0x0A;
    // Written as the topological vertex count; -1: the number of positions.
    int64_t topologicalVertexCount = -1;
    uint8_t components = 3;

    // Coordinates: lossless unless quantizerBits[0] != 0.
    std::vector<float> positions; // 3 per position record
    float quantizerMin[3] = {0.0f, 0.0f, 0.0f};
    float quantizerMax[3] = {1.0f, 1.0f, 1.0f};
    uint8_t quantizerBits[3] = {0, 0, 0};
    std::vector<int32_t> codes[3];

    // Normals: lossless unless normalBits != 0 (then Deering codes).
    std::vector<float> normals; // 3 per attribute record
    uint8_t normalBits = 0;
    std::vector<int32_t> deering[4];

    std::vector<int32_t> vertexFlagValues; // packet after the arrays (bit 6)
    // Colour code 1 or 2: written after the normal array as they stand (the
    // layout of the colour data is not read, so any bytes stand for it).
    std::vector<uint8_t> colorData;
};

struct TopoShape {
    TopoSymbols symbols;
    TopoVertexData vertices;
    // JT 9 as real files hold it: after the tri-strip set's version number
    // the element repeats its 8-byte vertex bindings and an I16 of 1.
    bool repeatedBindings = false;
    // When not empty: whole packets written instead of the last symbol
    // packet (split positions), the last quantized coordinate packet and the
    // last Deering normal packet; firstSymbolPacket likewise replaces the
    // first symbol packet (face degrees of context 0).
    std::vector<uint8_t> firstSymbolPacket, lastSymbolPacket, lastCoordinatePacket, lastNormalPacket;
};

// The JT 10 form of Deering codes: one value per normal,
// (sextant << (2 bits + 3)) | (octant << 2 bits) | (theta << bits) | psi.
std::vector<int32_t> packDeeringCodes(const std::vector<int32_t> codes[4], uint8_t bits);

// The element data for major version 9 or 10.
std::vector<uint8_t> writeTopoShape(int32_t majorVersion, const TopoShape& shape);

// A mesh of separate triangles: each triangle is one component, a vertex
// entity of valence 3 with three new faces of degree 1 (face degree contexts
// 1, 0, 0), each corner its own attribute. Position record 3t + c is corner c
// of triangle t at (t, c == 1, c == 2) and its normal record is (0, 0, 1) ...
// (1, 0, 0) cycling by corner, so the decoded element has indices 0..3T-1.
TopoShape triangleSoup(int64_t triangles);

} // namespace jt_test
