#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/io/LargeArrays.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "jt_toolkit/codecs/Packets.h"
#include "jt_toolkit/shapes/TopoShape.h"
#include "jt_toolkit/shapes/VertexData.h"
#include "jt_toolkit/elements/Guid.h"
#include "jt_toolkit/io/DataZLibInflate.h"
#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/io/Diagnostics.h"
#include "jt_toolkit/io/Workers.h"

namespace jt_toolkit {

namespace {

bool readU8(DataReader& reader) {
    uint8_t v = 0;
    return readValue(reader, v);
}

bool readI16(DataReader& reader) {
    int16_t v = 0;
    return readValue(reader, v);
}

// Lossless vertex records, one per vertex: optional texture coordinates (2),
// colour (3) and normal (3), then the coordinate (3), all F32. Every list
// present is kept.
bool readRawVertexRecords(ElementShapeLODVertex& element, DataReader& reader, int32_t vertexCount,
                          uint8_t normalBinding, uint8_t textureBinding, uint8_t colorBinding) {
    const bool withTexture = textureBinding == 1;
    const bool withColors = colorBinding == 1;
    const bool withNormals = normalBinding == 1;
    const int recordBytes = 4 * ((withTexture ? 2 : 0) + (withColors ? 3 : 0) + (withNormals ? 3 : 0) + 3);
    if (!countFits(reader, vertexCount, recordBytes)) return false;
    reserveBounded(element.coordinates, int64_t(3) * vertexCount);
    if (withNormals) reserveBounded(element.normals, int64_t(3) * vertexCount);
    if (withColors) reserveBounded(element.colors, int64_t(3) * vertexCount);
    if (withTexture) reserveBounded(element.textureCoordinates, int64_t(2) * vertexCount);
    // The records are read in chunks of at most 64 KB with one read each (in
    // the file's byte order, every field being an F32), and each chunk is
    // unpacked in one pass into the lists. A chunk that small stays in the
    // cache and comes from the heap's reused memory, not from fresh pages.
    const size_t perRecord = static_cast<size_t>(recordBytes / 4);
    const size_t chunkRecords = std::max<size_t>(1, (size_t(1) << 14) / perRecord);
    std::vector<float> buffer;
    auto grow = [](std::vector<float>& list, size_t n) {
        const size_t at = list.size();
        resizeLarge(list, at + n);
        return list.data() + at;
    };
    for (size_t done = 0; done < static_cast<size_t>(vertexCount);) {
        const size_t n = std::min(chunkRecords, static_cast<size_t>(vertexCount) - done);
        resizeLarge(buffer, n * perRecord);
        if (!readValues(reader, buffer.data(), buffer.size())) return false;
        float* texture = withTexture ? grow(element.textureCoordinates, 2 * n) : nullptr;
        float* colors = withColors ? grow(element.colors, 3 * n) : nullptr;
        float* normals = withNormals ? grow(element.normals, 3 * n) : nullptr;
        float* coordinates = grow(element.coordinates, 3 * n);
        const float* p = buffer.data();
        for (size_t i = 0; i < n; ++i) {
            if (texture) {
                texture[0] = p[0];
                texture[1] = p[1];
                texture += 2;
                p += 2;
            }
            if (colors) {
                colors[0] = p[0];
                colors[1] = p[1];
                colors[2] = p[2];
                colors += 3;
                p += 3;
            }
            if (normals) {
                normals[0] = p[0];
                normals[1] = p[1];
                normals[2] = p[2];
                normals += 3;
                p += 3;
            }
            coordinates[0] = p[0];
            coordinates[1] = p[1];
            coordinates[2] = p[2];
            coordinates += 3;
            p += 3;
        }
        done += n;
    }
    return true;
}

// Triangles of the strips P[s]..P[s+1]; positionMap (when given) turns strip
// positions into vertex numbers. Every vertex number must address a vertex;
// the first triangle that does not fails the conversion, with the triangles
// before it kept.
bool stripsToTriangles(const std::vector<int32_t>& primitives, const std::vector<int32_t>* positionMap,
                       int64_t vertexCount, std::vector<int32_t>& indices) {
    if (primitives.size() < 2) return true;
    const size_t strips = primitives.size() - 1;
    const int64_t reserve =
        3 * (int64_t(primitives[strips]) - int64_t(primitives[0]) - 2 * static_cast<int64_t>(strips));
    if (reserve > 0) reserveBounded(indices, reserve);
    const int32_t* map = positionMap ? positionMap->data() : nullptr;
    const int64_t positions = positionMap ? static_cast<int64_t>(positionMap->size()) : vertexCount;
    auto vertexAt = [&](int64_t position, int32_t& out) {
        if (position < 0 || position >= positions) return false;
        out = map ? map[position] : static_cast<int32_t>(position);
        return out >= 0 && out < vertexCount;
    };
    for (size_t s = 0; s < strips; ++s) {
        const int64_t begin = primitives[s];
        const int64_t end = primitives[s + 1];
        if (end - begin < 3) continue;
        // A strip whose positions all address vertices is written in one
        // pass into storage sized once; any other is converted triangle by
        // triangle up to the first that fails.
        bool sound = begin >= 0 && end <= positions;
        if (sound && map) {
            for (int64_t i = begin; i < end; ++i) {
                const int32_t v = map[i];
                if (v < 0 || v >= vertexCount) {
                    sound = false;
                    break;
                }
            }
        }
        if (sound) {
            const size_t at = indices.size();
            const size_t triangles = static_cast<size_t>(end - begin - 2);
            // Past the reserved room the list grows by doubling.
            if (indices.capacity() < at + 3 * triangles)
                reserveLarge(indices, std::max(at + 3 * triangles, 2 * indices.capacity()));
            indices.resize(at + 3 * triangles);
            int32_t* dst = indices.data() + at;
            if (map) {
                const int32_t* p = map + begin;
                for (size_t t = 0; t < triangles; ++t, dst += 3) {
                    dst[0] = p[t];
                    dst[1] = p[t + 1 + (t & 1)];
                    dst[2] = p[t + 2 - (t & 1)];
                }
            } else {
                const int32_t first = static_cast<int32_t>(begin);
                for (size_t t = 0; t < triangles; ++t, dst += 3) {
                    const int32_t i = first + static_cast<int32_t>(t);
                    const int32_t odd = static_cast<int32_t>(t & 1);
                    dst[0] = i;
                    dst[1] = i + 1 + odd;
                    dst[2] = i + 2 - odd;
                }
            }
            continue;
        }
        for (int64_t i = begin; i + 2 < end; ++i) {
            int32_t a, b, c;
            if (!vertexAt(i, a) || !vertexAt(i + 1, b) || !vertexAt(i + 2, c)) return false;
            indices.push_back(a);
            if ((i - begin) % 2 == 0) {
                indices.push_back(b);
                indices.push_back(c);
            } else {
                indices.push_back(c);
                indices.push_back(b);
            }
        }
    }
    return true;
}

} // namespace

bool readVertexShapeLOD(ElementShapeLODVertex& element, DataReader& reader, int32_t majorVersion,
                        bool withGeometry) {
    const int32_t v = majorVersion;
    if (v >= 10) {
        if (!readU8(reader) || !readU8(reader)) return false;
    } else {
        if (v == 9 && !readI16(reader)) return false;
        if (!readI16(reader)) return false;
    }
    if (v < 9) {
        // JT 8: the strip data follows in the tri-strip set read.
        int32_t vertexBinding = 0;
        QuantizationParameters quantization;
        return readValue(reader, vertexBinding) && readQuantizationParameters(reader, quantization);
    }
    VertexBindings& bindings = element.vertexBindings;
    if (!readVertexBindings(reader, bindings)) return false;
    if (v == 10) {
        logInfo() << "Info: before element length read at position " << std::hex << reader.tell();
        int32_t elementLength = 0;
        Guid typeId;
        uint8_t baseType = 0;
        int32_t objectId = 0;
        if (!readValue(reader, elementLength) || !readValue(reader, typeId) || !readValue(reader, baseType) ||
            !readValue(reader, objectId))
            return false;
        logInfo() << typeId.toString();
    }
    if (!withGeometry) return false;
    return readTopoMeshLOD(element, reader, v);
}

namespace {

// Values in a JT 8 shape's quantized records below which they are decoded
// on one thread: a wake-up of a worker costs as much as a few thousand.
constexpr int64_t kMinValuesForThreads = 16384;

// The quantized coordinate record, the normal record (withNormals) and the
// position map packet (a record for each strip vertex), decoded into the
// element's coordinates, normals and indices. With threads = 1 each record
// is read and decoded before the next is read. With more, all three are
// read first and then decoded side by side, their packets on the threads
// left over, when they hold enough values; the results and the lines, in
// their order, are those of the reading on one thread: each step keeps its
// lines, and they are emitted in that order up to the first step that
// fails, where that reading would have stopped.
bool readQuantizedRecords(ElementShapeLODVertex& element, DataReader& reader, bool withNormals, unsigned threads) {
    VertexDataHandle coordinates, normals;
    EncodedDataHandle indexPacket;
    auto readCoordinates = [&] {
        coordinates = readQuantizedVertexCoordArray(reader);
        return coordinates != nullptr;
    };
    auto readNormals = [&] {
        normals = readQuantizedVertexNormalArray(reader);
        return normals != nullptr;
    };
    auto readIndices = [&] { return readPacket1(reader, indexPacket); };
    if (threads <= 1) {
        if (!readCoordinates() || !coordinates->decode(element.coordinates)) return false;
        if (withNormals && !(readNormals() && normals->decode(element.normals))) return false;
        return readIndices() && decodePacket(indexPacket, element.indices, StripIndex);
    }

    // Each step decodes into a list of its own, which goes to the element in
    // file order: as far as one thread would have got, failed step included.
    std::vector<float> coordinateList, normalList;
    std::vector<int32_t> indexList;
    auto decodeCoordinates = [&] { return coordinates->decode(coordinateList); };
    auto decodeNormals = [&] { return normals->decode(normalList); };
    auto decodeIndices = [&] { return decodePacket(indexPacket, indexList, StripIndex); };
    CapturedStep coordinateRecord, normalRecord, indexRecord, coordinateDecode, normalDecode, indexDecode;
    coordinateRecord.run(readCoordinates);
    if (coordinateRecord.ok && withNormals) normalRecord.run(readNormals);
    if (coordinateRecord.ok && (!withNormals || normalRecord.ok)) indexRecord.run(readIndices);
    std::vector<std::function<void()>> steps;
    int64_t work[3];
    if (coordinateRecord.ok) {
        work[steps.size()] = packetWork(coordinates->myPackets.data(), coordinates->myPackets.size());
        steps.push_back([&] { coordinateDecode.run(decodeCoordinates); });
    }
    if (normalRecord.ok) {
        work[steps.size()] = packetWork(normals->myPackets.data(), normals->myPackets.size());
        steps.push_back([&] { normalDecode.run(decodeNormals); });
    }
    if (indexRecord.ok) {
        work[steps.size()] = packetWork(indexPacket);
        steps.push_back([&] { indexDecode.run(decodeIndices); });
    }
    int64_t values = 0;
    for (size_t i = 0; i < steps.size(); ++i) values += work[i];
    if (values >= kMinValuesForThreads && steps.size() > 1) {
        unsigned shares[3];
        shareThreads(work, shares, steps.size(), threads);
        size_t at = 0;
        if (coordinateRecord.ok) coordinates->myThreads = shares[at++];
        if (normalRecord.ok) normals->myThreads = shares[at++];
        runSteps(steps, threads);
    } else {
        for (auto& step : steps) step();
    }
    if (!coordinateRecord.finish()) return false;
    element.coordinates = std::move(coordinateList);
    if (!coordinateDecode.finish()) return false;
    if (withNormals) {
        if (!normalRecord.finish()) return false;
        element.normals = std::move(normalList);
        if (!normalDecode.finish()) return false;
    }
    if (!indexRecord.finish()) return false;
    element.indices = std::move(indexList);
    return indexDecode.finish();
}

} // namespace

bool readVertexBasedShapeRep(ElementShapeLODVertex& element, DataReader& reader) {
    int16_t version = 0;
    uint8_t normalBinding = 0, textureBinding = 0, colorBinding = 0;
    QuantizationParameters quantization;
    if (!readValue(reader, version) || !readValue(reader, normalBinding) || !readValue(reader, textureBinding) ||
        !readValue(reader, colorBinding) || !readQuantizationParameters(reader, quantization))
        return false;

    EncodedDataHandle primitivePacket;
    std::vector<int32_t> primitives;
    if (!readPacket1(reader, primitivePacket) || !decodePacket(primitivePacket, primitives, Stride1)) return false;
    // No strips: no vertex count to read the vertex data with, and nothing to draw.
    if (primitives.empty()) return true;

    std::vector<int32_t> positionMap;
    const std::vector<int32_t>* map = nullptr;
    if (quantization.bitsPerVertex == 0) {
        const int32_t vertexCount = primitives.back();
        if (vertexCount < 0) return false;
        int32_t uncompressedSize = 0, compressedSize = 0;
        if (!readValue(reader, uncompressedSize) || !readValue(reader, compressedSize)) return false;
        if (compressedSize > 0) {
            DataZLibInflate inflater(&reader, compressedSize);
            if (!inflater.ok() || !readRawVertexRecords(element, inflater, vertexCount, normalBinding,
                                                        textureBinding, colorBinding))
                return false;
        } else if (!readRawVertexRecords(element, reader, vertexCount, normalBinding, textureBinding,
                                         colorBinding)) {
            return false;
        }
    } else {
        if (!readQuantizedRecords(element, reader, normalBinding != 0, ShapeDecodeThreads::current())) return false;
        positionMap.swap(element.indices);
        element.indices.clear();
        map = &positionMap;
    }
    return stripsToTriangles(primitives, map, static_cast<int64_t>(element.coordinates.size() / 3),
                             element.indices);
}

bool ElementShapeLODVertex::read(DataReader& reader, int32_t majorVersion, int32_t) {
    return readVertexShapeLOD(*this, reader, majorVersion, false);
}

bool ElementShapeLODTriStripSet::read(DataReader& reader, int32_t majorVersion, int32_t) {
    if (!readVertexShapeLOD(*this, reader, majorVersion, true)) return false;
    // The colour data (and the version number after it) is not read.
    if (colorsDropped) return true;
    if (majorVersion >= 10) {
        uint8_t version = 0;
        if (!readValue(reader, version)) return false;
    } else {
        int16_t version = 0;
        if (!readValue(reader, version)) return false;
    }
    if (majorVersion < 9) return readVertexBasedShapeRep(*this, reader);
    return true;
}

bool ElementShapeLODTriStripSet::readTrailingFields(DataReader& reader, int32_t bytesLeft, int32_t majorVersion,
                                                    int32_t) {
    if (colorsDropped) return bytesLeft <= reader.bytesLeft() && reader.skip(bytesLeft);
    if (majorVersion != 9 || bytesLeft != 10) return false;
    VertexBindings again;
    int16_t version = 0;
    return readVertexBindings(reader, again) && again == vertexBindings && readValue(reader, version) &&
           version == 1;
}

} // namespace jt_toolkit
