/*
 * Serialises shape LOD element bodies for JT 8 (writeJt8Shape) and for later versions
 * (writeTopoShape), using null-codec packets. Integer lists pass through encodeResiduals, which
 * subtracts or XORs a prediction, and then into the packet layout of the version. The fields carry
 * no tags, so the order of the writes is the format and the counts must agree with the lists that
 * follow. Several packets can be swapped for ready-made bytes, which lets a test place another
 * codec or a damaged packet inside an otherwise ordinary shape.
 */
#include "tests/support/ShapeWriter.h"

#include <cstring>

#include <zlib.h>

#include "jt_toolkit/elements/Object.h"

namespace jt_test {

namespace {

// Predicts v[i] from earlier values. It needs i >= 4, because some cases look four back;
// encodeResiduals ensures this. Arithmetic is done in uint32_t so that it wraps instead of
// overflowing. Predictors 0 and 6 take the default, the previous value.
int32_t predict(const std::vector<int32_t>& v, size_t i, int predictor) {
    auto at = [&](size_t back) { return static_cast<uint32_t>(v[i - back]); };
    switch (predictor) {
    case 1: case 7: return static_cast<int32_t>(at(2));
    case 2: return static_cast<int32_t>(2u * at(1) - at(2));
    case 3: return static_cast<int32_t>(2u * at(2) - at(4));
    case 4: {
        // The unsigned compare tests -7 <= d <= 7 at once, as anything below -7 wraps to a huge
        // number. From 10 and 13, d = 3 and the stride continues to 16; from 10 and 18, d = 8 and
        // the result is 18 + 2 = 20.
        const uint32_t d = at(2) - at(4);
        return static_cast<int32_t>(d + 7u <= 14u ? 2u * at(2) - at(4) : at(2) + 2u);
    }
    case 5: return static_cast<int32_t>(i);
    case 9: return static_cast<int32_t>(at(1) + at(2)) >> 1;
    case 10: {
        // The sum wraps to 32 bits before it is widened, and the division truncates towards zero:
        // a sum of -4 predicts -1. The shifts in cases 9 and 11 round down instead.
        const int64_t s = static_cast<int32_t>(at(1) + at(2) + at(3));
        return static_cast<int32_t>(s / 3);
    }
    case 11: return static_cast<int32_t>(at(1) + at(2) + at(3) + at(4)) >> 2;
    default: return static_cast<int32_t>(at(1));
    }
}

uint32_t floatBits(float f) {
    uint32_t b;
    // Copying the bytes avoids the undefined behaviour of reading a float through an integer
    // pointer.
    std::memcpy(&b, &f, 4);
    return b;
}

void version(ByteWriter& w, int32_t major) {
    if (major >= 10)
        w.u8(1);
    else
        w.i16(1);
}

void writePacket(ByteWriter& w, int32_t major, const std::vector<int32_t>& values, int predictor) {
    // The two layouts order their headers differently: layout 1 puts the codec type before the
    // count, the later one puts the count first.
    if (major == 8)
        writeNullPacket1(w, values, predictor);
    else
        writeNullPacket2(w, values, predictor);
}

std::vector<int32_t> component(const std::vector<float>& values, int k, size_t count) {
    std::vector<int32_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 3 * i + static_cast<size_t>(k);
        // Short input is padded with 0, the bit pattern of 0.0f.
        out[i] = at < values.size() ? static_cast<int32_t>(floatBits(values[at])) : 0;
    }
    return out;
}

// Lossless component packets: JT 10 raw bit patterns, JT 9 exponents
// (sign and exponent bits) and mantissas.
void writeLosslessComponents(ByteWriter& w, int32_t major, const std::vector<float>& values, int components,
                             int predictor) {
    // Input is always stored as triples, even when fewer components are written, so the count does
    // not depend on components.
    const size_t count = values.size() / 3;
    for (int k = 0; k < components; ++k) {
        std::vector<int32_t> bits = component(values, k, count);
        if (major == 10) {
            writeNullPacket2(w, bits, predictor);
            continue;
        }
        std::vector<int32_t> exponents(count), mantissas(count);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t b = static_cast<uint32_t>(bits[i]);
            // The shift keeps 9 bits, sign included: 1.0f gives exponent 127 and mantissa 0, -1.0f
            // gives 383 and 0. Both lists have one entry per value, and a component's two packets
            // are written before the next component starts.
            exponents[i] = static_cast<int32_t>(b >> 23);
            mantissas[i] = static_cast<int32_t>(b & 0x7FFFFFu);
        }
        writeNullPacket2(w, exponents, predictor);
        writeNullPacket2(w, mantissas, predictor);
    }
}

std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& raw) {
    // compressBound gives the worst-case size, so the output fits. compress then overwrites size
    // with the real length, to which the buffer is cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

} // namespace

std::vector<int32_t> encodeResiduals(const std::vector<int32_t>& values, int predictor) {
    if (predictor == 8) return values;
    std::vector<int32_t> r(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // The first four values are stored unchanged, as predictions may reach four back. For
        // predictor 0, values 5 5 5 5 7 become 5 5 5 5 2.
        if (i < 4) {
            r[i] = values[i];
            continue;
        }
        // Predicts from the original values, not from the residuals, since a reader has the
        // restored values at hand when it undoes this step.
        const int32_t p = predict(values, i, predictor);
        if (predictor == 6 || predictor == 7)
            r[i] = values[i] ^ p;
        else
            r[i] = static_cast<int32_t>(static_cast<uint32_t>(values[i]) - static_cast<uint32_t>(p));
    }
    return r;
}

void writeNullPacket1(ByteWriter& w, const std::vector<int32_t>& values, int predictor) {
    const std::vector<int32_t> r = encodeResiduals(values, predictor);
    w.u8(0).i32(static_cast<int32_t>(r.size()));
    for (int32_t x : r) w.i32(x);
}

void writeNullPacket2(ByteWriter& w, const std::vector<int32_t>& values, int predictor) {
    const std::vector<int32_t> r = encodeResiduals(values, predictor);
    w.i32(static_cast<int32_t>(r.size()));
    // An empty list is the count alone; codec type and length follow only when there are values.
    if (r.empty()) return;
    // The code text length is in bits, 32 for each value, so three values give 96.
    w.u8(0).i32(static_cast<int32_t>(32 * r.size()));
    for (int32_t x : r) w.i32(x);
}

std::vector<uint8_t> writeJt8Shape(const Jt8Shape& s) {
    // bitsPerVertex is written in both headers and also picks the body: 0 gives interleaved float
    // records, anything else gives quantized packets.
    ByteWriter w;
    // Vertex shape data: version, vertex binding, quantization parameters.
    w.i16(1).i32(0).u8(s.bitsPerVertex).u8(0).u8(0).u8(0);
    w.i16(1); // tri-strip set version
    // Vertex based shape rep.
    w.i16(1).u8(s.normalBinding).u8(s.textureBinding).u8(s.colorBinding);
    w.u8(s.bitsPerVertex).u8(0).u8(0).u8(0);
    writeNullPacket1(w, s.primitives, 2);
    if (s.bitsPerVertex == 0) {
        // A rawVertexCount of 0 or more overrides the count; otherwise the last strip offset is
        // used, so {0, 4} gives four records.
        const int32_t n =
            s.rawVertexCount >= 0 ? s.rawVertexCount : (s.primitives.empty() ? 0 : s.primitives.back());
        ByteWriter records;
        // Missing floats become 0, so a record count larger than the lists still yields complete
        // records.
        auto put = [&](const std::vector<float>& v, size_t at) { records.f32(at < v.size() ? v[at] : 0.0f); };
        for (int32_t i = 0; i < n; ++i) {
            const size_t u = static_cast<size_t>(i);
            // Within a record the order is texture, colour, normal, position, and an attribute
            // takes space only when its binding is 1. With normals alone a record is 6 floats, so
            // four vertices take 96 bytes.
            if (s.textureBinding == 1)
                for (size_t k = 0; k < 2; ++k) put(s.textureCoords, 2 * u + k);
            if (s.colorBinding == 1)
                for (size_t k = 0; k < 3; ++k) put(s.colors, 3 * u + k);
            if (s.normalBinding == 1)
                for (size_t k = 0; k < 3; ++k) put(s.normals, 3 * u + k);
            for (size_t k = 0; k < 3; ++k) put(s.coordinates, 3 * u + k);
        }
        // The uncompressed size comes first, then the compressed size, where 0 marks records
        // stored as they are.
        w.i32(static_cast<int32_t>(records.size()));
        if (s.zlib) {
            const std::vector<uint8_t> z = zlibCompress(records.bytes());
            w.i32(static_cast<int32_t>(z.size())).raw(z);
        } else {
            w.i32(0).raw(records);
        }
    } else {
        const Jt8Quantizer& q = s.quantizer;
        for (int k = 0; k < 3; ++k) w.f32(q.min[k]).f32(q.max[k]).u8(q.bits[k]);
        w.i32(static_cast<int32_t>(q.codes[0].size()));
        // The null-codec packet of values, or the whole packet given instead.
        auto packet = [&w](const std::vector<int32_t>& values, int32_t predictor, const std::vector<uint8_t>& instead) {
            if (instead.empty())
                writeNullPacket1(w, values, predictor);
            else
                w.raw(instead);
        };
        const std::vector<uint8_t> none;
        // Only the z packet can be replaced, so the two before it stay well formed. The count
        // written above comes from the x list.
        for (int k = 0; k < 3; ++k) packet(q.codes[k], 0, k == 2 ? s.lastCoordinatePacket : none);
        if (s.normalBinding != 0) {
            w.u8(s.normalBits).i32(static_cast<int32_t>(s.deering[0].size()));
            for (int k = 0; k < 4; ++k) packet(s.deering[k], 0, k == 3 ? s.lastNormalPacket : none);
        }
        packet(s.positionMap, 4, s.positionMapPacket);
    }
    return w.bytes();
}

std::vector<int32_t> packDeeringCodes(const std::vector<int32_t> codes[4], uint8_t bits) {
    std::vector<int32_t> packed(codes[0].size());
    for (size_t i = 0; i < packed.size(); ++i) {
        auto at = [&](int k) { return i < codes[k].size() ? static_cast<uint32_t>(codes[k][i]) : 0u; };
        // With 6 bits the shifts are 15, 12, 6 and 0: codes 2, 5, 3, 4 give 65536 + 20480 + 192 +
        // 4 = 86212. The second code has 3 bits of room. Nothing is masked, so an oversized code
        // spills into the field above it.
        packed[i] = static_cast<int32_t>((at(0) << (2 * bits + 3)) | (at(1) << (2 * bits)) | (at(2) << bits) | at(3));
    }
    return packed;
}

std::vector<uint8_t> writeTopoShape(int32_t major, const TopoShape& shape) {
    const TopoSymbols& y = shape.symbols;
    const TopoVertexData& d = shape.vertices;
    ByteWriter w;
    // Vertex shape data.
    if (major >= 10)
        w.u8(1).u8(1);
    else
        w.i16(1).i16(1);
    w.u8(d.bindings).u32(0).u16(0).u8(0);
    if (major == 10) {
        // Nested element header: length, type GUID, base type, object ID.
        w.i32(25).guid(jt_toolkit::recordGuid(jt_toolkit::records::ElementShapeLODTriStripSet)).u8(4).i32(7);
    }
    // Topo mesh LOD header.
    version(w, major);
    w.i32(0);
    version(w, major);
    // The symbol packets.
    for (const auto& list : y.faceDegrees) {
        // Comparing addresses picks out the first list, so the replacement takes the place of that
        // packet alone.
        if (&list == &y.faceDegrees[0] && !shape.firstSymbolPacket.empty())
            w.raw(shape.firstSymbolPacket);
        else
            writePacket(w, major, list, 8);
    }
    writePacket(w, major, y.vertexValences, 8);
    writePacket(w, major, y.vertexGroups, 8);
    // Vertex flags and split face symbols are coded with predictor 0; the other symbol lists go
    // out unchanged with predictor 8. Choosing another predictor here would make a reader restore
    // wrong symbols.
    writePacket(w, major, y.vertexFlags, 0);
    for (const auto& list : y.faceAttributeMasks) writePacket(w, major, list, 8);
    writePacket(w, major, y.faceAttributeMaskHigh, 8);
    if (major != 10) writePacket(w, major, y.faceAttributeMaskExtra, 8);
    writePacket(w, major, y.highDegreeFaceAttributeMasks, 8);
    writePacket(w, major, y.splitFaceSymbols, 0);
    if (shape.lastSymbolPacket.empty())
        writePacket(w, major, y.splitFacePositions, 8);
    else
        w.raw(shape.lastSymbolPacket);
    w.u32(0x12345678u); // composite hash
    w.u8(d.bindings).u32(0).u16(0).u8(0);
    w.u8(0).u8(0).u8(0).u8(0);
    const int64_t positions = static_cast<int64_t>(
        d.quantizerBits[0] != 0 ? d.codes[0].size() : d.positions.size() / 3);
    // A forced topological count changes only this field. The coordinate header further down still
    // writes the real number of positions.
    const int64_t tvc = d.topologicalVertexCount >= 0 ? d.topologicalVertexCount : positions;
    w.u32(static_cast<uint32_t>(tvc));
    // The tri-strip set's version number, then (JT 9 as real files hold it)
    // the vertex bindings again and an I16 of 1.
    auto finish = [&] {
        version(w, major);
        if (shape.repeatedBindings) w.u8(d.bindings).u32(0).u16(0).u8(0).i16(1);
        return w.bytes();
    };
    // With no vertices the vertex records are left out, but the trailing version fields are still
    // needed, which is why both exits go through finish().
    if (tvc == 0) return finish();
    // Taken from the float normals even when Deering codes are written, so quantized shapes have
    // to keep that list filled.
    w.u32(static_cast<uint32_t>(d.normals.size() / 3));
    const int code = d.bindings & 7;
    if (code >= 1 && code <= 3) {
        w.i32(static_cast<int32_t>(positions)).u8(d.components);
        for (int k = 0; k < 3; ++k) w.f32(d.quantizerMin[k]).f32(d.quantizerMax[k]).u8(d.quantizerBits[k]);
        // The bits of the first axis decide for all axes between codes and lossless floats, and
        // also where the position count came from.
        if (d.quantizerBits[0] != 0) {
            for (int k = 0; k < d.components; ++k) {
                // The replaceable packet is the last one written, so its axis depends on
                // components: z for 3, y for 2.
                if (k + 1 == d.components && !shape.lastCoordinatePacket.empty())
                    w.raw(shape.lastCoordinatePacket);
                else
                    writePacket(w, major, d.codes[k], 0);
            }
        } else {
            writeLosslessComponents(w, major, d.positions, d.components, 0);
        }
        w.i32(0); // hash
    }
    if (d.bindings & 0x08) {
        const size_t count = d.normalBits != 0 ? d.deering[0].size() : d.normals.size() / 3;
        w.i32(static_cast<int32_t>(count)).u8(3).u8(d.normalBits);
        if (d.normalBits != 0 && major == 10) {
            // JT 10: one packet, the four codes of each normal packed.
            if (shape.lastNormalPacket.empty())
                writePacket(w, major, packDeeringCodes(d.deering, d.normalBits), 8);
            else
                w.raw(shape.lastNormalPacket);
        } else if (d.normalBits != 0) {
            for (int k = 0; k < 4; ++k) {
                if (k == 3 && !shape.lastNormalPacket.empty())
                    w.raw(shape.lastNormalPacket);
                else
                    writePacket(w, major, d.deering[k], 8);
            }
        } else {
            writeLosslessComponents(w, major, d.normals, 3, 8);
        }
        w.i32(0); // hash
    }
    const int colorCode = (d.bindings >> 4) & 3;
    if (colorCode == 1 || colorCode == 2) w.raw(d.colorData);
    // Vertex flags are written only when no colour data was. Their count appears twice, once here
    // and once at the start of the packet.
    if ((d.bindings & 0x40) && colorCode != 1 && colorCode != 2) {
        w.i32(static_cast<int32_t>(d.vertexFlagValues.size()));
        writeNullPacket2(w, d.vertexFlagValues, 8);
    }
    return finish();
}

// Makes separate triangles that share no corner, so the lists follow from n: one valence of 3 per
// triangle, and one degree of 1 and one mask per corner. Two triangles give 2 valences, 2 + 4
// degrees, 6 masks and 18 position floats. The argument must not be negative, as it is cast to
// size_t.
TopoShape triangleSoup(int64_t triangles) {
    TopoShape t;
    TopoSymbols& y = t.symbols;
    TopoVertexData& d = t.vertices;
    const size_t n = static_cast<size_t>(triangles);
    y.vertexValences.assign(n, 3);
    y.vertexGroups.assign(n, 0);
    y.vertexFlags.assign(n, 0);
    y.faceDegrees[1].assign(n, 1);
    y.faceDegrees[0].assign(2 * n, 1);
    y.faceAttributeMasks[0].assign(3 * n, 1);
    d.positions.resize(9 * n);
    d.normals.resize(9 * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) {
            // Triangle i lies in the plane x = i with corners (i,0,0), (i,1,0) and (i,0,1). Their
            // normals are (0,0,1), (0,1,0) and (1,0,0), so a mix-up of corners shows in the
            // decoded result.
            float* p = &d.positions[9 * i + 3 * c];
            p[0] = static_cast<float>(i);
            p[1] = c == 1 ? 1.0f : 0.0f;
            p[2] = c == 2 ? 1.0f : 0.0f;
            float* q = &d.normals[9 * i + 3 * c];
            q[0] = c == 2 ? 1.0f : 0.0f;
            q[1] = c == 1 ? 1.0f : 0.0f;
            q[2] = c == 0 ? 1.0f : 0.0f;
        }
    return t;
}

} // namespace jt_test
