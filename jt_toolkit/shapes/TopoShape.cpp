#include "jt_toolkit/shapes/TopoShape.h"
#include "jt_toolkit/io/LargeArrays.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "jt_toolkit/codecs/EncodedData.h"
#include "jt_toolkit/codecs/Packets.h"
#include "jt_toolkit/io/Diagnostics.h"
#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/io/Workers.h"
#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/shapes/TopoMesh.h"
#include "jt_toolkit/shapes/VertexData.h"

namespace jt_toolkit {

namespace {

// Distinct attribute records per position record are usually few; above
// this many they are sorted instead of searched.
constexpr size_t kLinearBucket = 16;

bool readVersionNumber(DataReader& reader, int32_t majorVersion) {
    if (majorVersion >= 10) {
        uint8_t v = 0;
        return readValue(reader, v);
    }
    int16_t v = 0;
    return readValue(reader, v);
}

} // namespace

namespace {

// Output vertex of each corner, numbered in the order the (position record,
// attribute record) pairs are first met; firstCorner[0, vertexCount)
// receives the corner at which each output vertex was first met (its pair
// is that corner's).
//
// Usual meshes have few attribute records per position record, so each
// position record keeps a chain of its output vertices and a corner searches
// that chain. A position record with more than kLinearBucket distinct
// attribute records would make the search quadratic: then the function
// returns false and the caller takes the sorting path below.
bool numberPairsByChains(const std::vector<int32_t>& vertexIndices, const std::vector<int32_t>& attributeIndices,
                         size_t positionCount, std::vector<int32_t>& cornerVertex,
                         std::unique_ptr<int32_t[]>& firstCorner, size_t& vertexCount) {
    const size_t corners = vertexIndices.size();
    const int32_t* m = vertexIndices.data();
    const int32_t* a = attributeIndices.data();
    // chainHead[m]: the output vertex of position m made last, -1 for none;
    // chainNext[n]: the one made before n at the same position. Every corner
    // makes at most one vertex, so both per-vertex arrays are sized by the
    // corners and written through pointers; pages no vertex reaches are
    // never touched.
    std::unique_ptr<int32_t[]> chainHead(new int32_t[positionCount]);
    std::fill(chainHead.get(), chainHead.get() + positionCount, -1);
    std::unique_ptr<int32_t[]> chainNext(new int32_t[corners]);
    std::unique_ptr<int32_t[]> first(new int32_t[corners]);
    resizeLarge(cornerVertex, corners);
    int32_t* out = cornerVertex.data();
    int32_t made = 0;
    for (size_t i = 0; i < corners; ++i) {
        const int32_t attribute = a[i];
        int32_t& head = chainHead[static_cast<size_t>(m[i])];
        int32_t found = -1;
        size_t length = 0;
        for (int32_t n = head; n >= 0; n = chainNext[static_cast<size_t>(n)], ++length) {
            if (a[static_cast<size_t>(first[static_cast<size_t>(n)])] == attribute) {
                found = n;
                break;
            }
        }
        if (found < 0) {
            if (length >= kLinearBucket) return false;
            found = made++;
            first[static_cast<size_t>(found)] = static_cast<int32_t>(i);
            chainNext[static_cast<size_t>(found)] = head;
            head = found;
        }
        out[i] = found;
    }
    firstCorner = std::move(first);
    vertexCount = static_cast<size_t>(made);
    return true;
}

// Corners per part below which the merge runs on one thread: handing a part
// to a worker costs about as much as numbering tens of thousands of corners.
constexpr size_t kMinCornersPerPart = size_t(1) << 17;
// Parts of a merge at most.
constexpr size_t kMaxMergeParts = 64;

// numberPairsByChains with the position records cut into `parts` ranges
// whose chains are searched side by side, for corner lists whose position
// records are all within the records. Each range's corners are first
// gathered in corner order, so a range meets its pairs first where the
// whole list does; the corners that meet a pair first are then numbered in
// corner order by ranges of corners. The same results, the first corners
// in firstCorner[0, vertexCount), and false for the same lists.
bool numberPairsSideBySide(const std::vector<int32_t>& vertexIndices, const std::vector<int32_t>& attributeIndices,
                           size_t positionCount, std::vector<int32_t>& cornerVertex,
                           std::unique_ptr<int32_t[]>& firstCorner, size_t& vertexCount, size_t parts,
                           unsigned threads) {
    const size_t corners = vertexIndices.size();
    const int32_t* m = vertexIndices.data();
    const int32_t* a = attributeIndices.data();
    // The range of a position record, by blocks of 2^shift records: ranges
    // are runs of whole blocks.
    int shift = 0;
    while ((positionCount >> shift) >= 4096) ++shift;
    const size_t blocks = (positionCount >> shift) + 1;
    std::vector<uint16_t> partOfBlock(blocks);
    for (size_t b = 0; b < blocks; ++b) partOfBlock[b] = static_cast<uint16_t>(b * parts / blocks);
    // Range q begins at its first block, the first b with b * parts / blocks >= q.
    std::vector<size_t> firstPosition(parts + 1);
    for (size_t q = 0; q <= parts; ++q)
        firstPosition[q] = std::min(positionCount, ((q * blocks + parts - 1) / parts) << shift);
    auto partOf = [&](int32_t position) { return partOfBlock[static_cast<size_t>(position) >> shift]; };

    // Corners of corner range r whose position is in range q: count[r * parts + q],
    // gathered from at[r * parts + q] on.
    std::vector<size_t> count(parts * parts, 0), at(parts * parts);
    forEachPart(corners, parts, [&](size_t r, size_t from, size_t to) {
        size_t* c = count.data() + r * parts;
        for (size_t i = from; i < to; ++i) ++c[partOf(m[i])];
    });
    size_t running = 0;
    for (size_t q = 0; q < parts; ++q)
        for (size_t r = 0; r < parts; ++r) {
            at[r * parts + q] = running;
            running += count[r * parts + q];
        }
    std::unique_ptr<int32_t[]> gathered(new int32_t[corners]);
    forEachPart(corners, parts, [&](size_t r, size_t from, size_t to) {
        size_t next[kMaxMergeParts];
        std::copy(at.begin() + static_cast<long>(r * parts), at.begin() + static_cast<long>((r + 1) * parts), next);
        for (size_t i = from; i < to; ++i) gathered[next[partOf(m[i])]++] = static_cast<int32_t>(i);
    });

    // The output vertices of range q are numbered from at[q] (its first
    // gathered corner) on: vertex g keeps the vertex made before it at the
    // same position in chainNext[g], and its attribute record in
    // attribute[g], which is gathered[g]: range q has made no more vertices
    // than it has read corners, so g never passes the corner being read. A
    // corner gets g, or ~g where it makes g.
    resizePopulated(cornerVertex, corners, threads);
    int32_t* vertexOf = cornerVertex.data();
    int32_t* attribute = gathered.get();
    std::unique_ptr<int32_t[]> chainNext(new int32_t[corners]);
    std::unique_ptr<int32_t[]> chainHead(new int32_t[positionCount]);
    // made[r * parts + q]: vertices range q made at corners of corner range r.
    std::vector<size_t> made(parts * parts, 0);
    std::atomic<bool> tooMany{false};
    forEachPart(parts, parts, [&](size_t q, size_t, size_t) {
        std::fill(chainHead.get() + firstPosition[q], chainHead.get() + firstPosition[q + 1], -1);
        int32_t g = static_cast<int32_t>(at[q]);
        for (size_t r = 0; r < parts; ++r) {
            const int32_t* corner = gathered.get() + at[r * parts + q];
            const size_t n = count[r * parts + q];
            size_t madeHere = 0;
            for (size_t x = 0; x < n; ++x) {
                const int32_t i = corner[x];
                int32_t& head = chainHead[static_cast<size_t>(m[i])];
                int32_t found = -1;
                size_t length = 0;
                for (int32_t v = head; v >= 0; v = chainNext[static_cast<size_t>(v)], ++length)
                    if (attribute[static_cast<size_t>(v)] == a[i]) {
                        found = v;
                        break;
                    }
                if (found >= 0) {
                    vertexOf[i] = found;
                    continue;
                }
                if (length >= kLinearBucket) {
                    tooMany.store(true, std::memory_order_relaxed);
                    return;
                }
                attribute[static_cast<size_t>(g)] = a[i];
                chainNext[static_cast<size_t>(g)] = head;
                head = g;
                vertexOf[i] = ~g;
                ++g;
                ++madeHere;
            }
            made[r * parts + q] = madeHere;
        }
    });
    if (tooMany.load(std::memory_order_relaxed)) return false;

    // The corners that make a vertex, in corner order, are the output
    // vertices' first corners: corner range r numbers its own from the
    // count made before it. The number goes to chainNext[g], then to every
    // corner of g; the first corners take the attributes' storage.
    firstCorner = std::move(gathered);
    std::vector<size_t> numberFrom(parts + 1, 0);
    for (size_t r = 0; r < parts; ++r) {
        size_t n = 0;
        for (size_t q = 0; q < parts; ++q) n += made[r * parts + q];
        numberFrom[r + 1] = numberFrom[r] + n;
    }
    forEachPart(corners, parts, [&](size_t r, size_t from, size_t to) {
        size_t number = numberFrom[r];
        for (size_t i = from; i < to; ++i)
            if (vertexOf[i] < 0) {
                chainNext[static_cast<size_t>(~vertexOf[i])] = static_cast<int32_t>(number);
                firstCorner[number++] = static_cast<int32_t>(i);
            }
    });
    forEachPart(corners, parts, [&](size_t, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const int32_t g = vertexOf[i] < 0 ? ~vertexOf[i] : vertexOf[i];
            vertexOf[i] = chainNext[static_cast<size_t>(g)];
        }
    });
    vertexCount = numberFrom[parts];
    return true;
}

// The same numbering for any number of attribute records per position
// record: corners are grouped by position record (counting sort, so each
// group keeps corner order) and a large group is sorted by attribute record.
void numberPairsBySorting(const std::vector<int32_t>& vertexIndices, const std::vector<int32_t>& attributeIndices,
                          size_t positionCount, std::vector<int32_t>& cornerVertex,
                          std::vector<int32_t>& firstCorner) {
    const size_t corners = vertexIndices.size();
    std::vector<int32_t> bucketStart(positionCount + 1, 0);
    for (int32_t m : vertexIndices) ++bucketStart[static_cast<size_t>(m) + 1];
    for (size_t p = 0; p < positionCount; ++p) bucketStart[p + 1] += bucketStart[p];
    std::vector<int32_t> order(corners);
    {
        std::vector<int32_t> fill(bucketStart.begin(), bucketStart.end() - 1);
        for (size_t i = 0; i < corners; ++i)
            order[static_cast<size_t>(fill[static_cast<size_t>(vertexIndices[i])]++)] = static_cast<int32_t>(i);
    }

    // first[i]: the first corner with the same pair as corner i.
    std::vector<int32_t> first(corners);
    std::vector<std::pair<int32_t, int32_t>> sorted;
    for (size_t p = 0; p < positionCount; ++p) {
        const int32_t* b = order.data() + bucketStart[p];
        const size_t size = static_cast<size_t>(bucketStart[p + 1] - bucketStart[p]);
        if (size <= kLinearBucket) {
            for (size_t x = 0; x < size; ++x) {
                const int32_t ci = b[x];
                int32_t rep = ci;
                for (size_t y = 0; y < x; ++y)
                    if (attributeIndices[static_cast<size_t>(b[y])] == attributeIndices[static_cast<size_t>(ci)]) {
                        rep = first[static_cast<size_t>(b[y])];
                        break;
                    }
                first[static_cast<size_t>(ci)] = rep;
            }
        } else {
            sorted.clear();
            for (size_t x = 0; x < size; ++x) sorted.emplace_back(attributeIndices[static_cast<size_t>(b[x])], b[x]);
            std::sort(sorted.begin(), sorted.end());
            int32_t rep = -1;
            for (size_t x = 0; x < size; ++x) {
                if (x == 0 || sorted[x].first != sorted[x - 1].first) rep = sorted[x].second;
                first[static_cast<size_t>(sorted[x].second)] = rep;
            }
        }
    }

    cornerVertex.resize(corners);
    for (size_t i = 0; i < corners; ++i) {
        const size_t rep = static_cast<size_t>(first[i]);
        if (rep == i) {
            cornerVertex[i] = static_cast<int32_t>(firstCorner.size());
            firstCorner.push_back(static_cast<int32_t>(i));
        } else {
            cornerVertex[i] = cornerVertex[rep];
        }
    }
}

} // namespace

bool mergeCorners(const std::vector<int32_t>& vertexIndices, const std::vector<int32_t>& attributeIndices,
                  const std::vector<int32_t>* polygonSizes, std::vector<float> positions,
                  std::vector<float> attributeNormals, std::vector<int32_t>& indices,
                  std::vector<float>& coordinates, std::vector<float>& normals, unsigned threads) {
    indices.clear();
    coordinates.clear();
    normals.clear();
    const size_t corners = vertexIndices.size();
    if (attributeIndices.size() != corners) return false;
    const size_t positionCount = positions.size() / 3;
    const size_t attributeCount = attributeNormals.size() / 3;
    const size_t parts = std::min<size_t>({threads, corners / kMinCornersPerPart, kMaxMergeParts});
    std::atomic<bool> bad{false};
    forEachPart(corners, parts, [&](size_t, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const int32_t m = vertexIndices[i];
            const int32_t a = attributeIndices[i];
            if (m < 0 || static_cast<size_t>(m) >= positionCount || a < 0 ||
                static_cast<size_t>(a) >= attributeCount) {
                bad.store(true, std::memory_order_relaxed);
                return;
            }
        }
    });
    if (bad.load(std::memory_order_relaxed)) return false;
    // Triangles only (the usual case): the corners are the triangle list.
    bool allTriangles = true;
    if (polygonSizes) {
        const size_t polygons = polygonSizes->size();
        std::vector<int64_t> total(std::max<size_t>(parts, 1), 0);
        std::atomic<bool> other{false};
        forEachPart(polygons, std::min(parts, polygons / kMinCornersPerPart), [&](size_t q, size_t from, size_t to) {
            int64_t sum = 0;
            bool triangles = true;
            for (size_t k = from; k < to; ++k) {
                const int32_t n = (*polygonSizes)[k];
                if (n < 0) bad.store(true, std::memory_order_relaxed);
                sum += n;
                triangles = triangles && n == 3;
            }
            total[q] = sum;
            if (!triangles) other.store(true, std::memory_order_relaxed);
        });
        allTriangles = !other.load(std::memory_order_relaxed);
        int64_t sum = 0;
        for (int64_t t : total) sum += t;
        if (bad.load(std::memory_order_relaxed) || sum != static_cast<int64_t>(corners)) return false;
    }

    std::vector<int32_t> cornerVertex, firstCornerList;
    std::unique_ptr<int32_t[]> firstCornerArray;
    size_t n = 0;
    const bool chained = parts > 1 ? numberPairsSideBySide(vertexIndices, attributeIndices, positionCount,
                                                           cornerVertex, firstCornerArray, n, parts, threads)
                                   : numberPairsByChains(vertexIndices, attributeIndices, positionCount,
                                                         cornerVertex, firstCornerArray, n);
    // The chains hand their first corners over only when they succeed.
    if (!chained) {
        cornerVertex.clear();
        numberPairsBySorting(vertexIndices, attributeIndices, positionCount, cornerVertex, firstCornerList);
        n = firstCornerList.size();
    }
    const int32_t* firstCorner = chained ? firstCornerArray.get() : firstCornerList.data();
    const size_t vertexParts = std::min<size_t>(parts, n / kMinCornersPerPart);
    // Output vertex k is record k of both arrays for every k (a mesh whose
    // records are all distinct pairs, numbered as the traversal meets them):
    // the arrays are the outputs as they stand.
    std::atomic<bool> sameOrder{positions.size() == 3 * n && attributeNormals.size() == 3 * n};
    if (sameOrder.load(std::memory_order_relaxed))
        forEachPart(n, vertexParts, [&](size_t, size_t from, size_t to) {
            for (size_t k = from; k < to; ++k) {
                const size_t c0 = static_cast<size_t>(firstCorner[k]);
                if (static_cast<size_t>(vertexIndices[c0]) != k || static_cast<size_t>(attributeIndices[c0]) != k) {
                    sameOrder.store(false, std::memory_order_relaxed);
                    return;
                }
            }
        });
    if (sameOrder.load(std::memory_order_relaxed)) {
        coordinates = std::move(positions);
        normals = std::move(attributeNormals);
    } else {
        resizePopulated(coordinates, 3 * n, threads);
        resizePopulated(normals, 3 * n, threads);
        forEachPart(n, vertexParts, [&](size_t, size_t from, size_t to) {
            for (size_t k = from; k < to; ++k) {
                const size_t c0 = static_cast<size_t>(firstCorner[k]);
                const float* p = positions.data() + 3 * static_cast<size_t>(vertexIndices[c0]);
                const float* a = attributeNormals.data() + 3 * static_cast<size_t>(attributeIndices[c0]);
                float* c = coordinates.data() + 3 * k;
                float* nn = normals.data() + 3 * k;
                c[0] = p[0], c[1] = p[1], c[2] = p[2];
                nn[0] = a[0], nn[1] = a[1], nn[2] = a[2];
            }
        });
    }

    if (!polygonSizes || allTriangles) {
        indices = std::move(cornerVertex);
        return true;
    }
    size_t triangles = 0;
    for (int32_t s : *polygonSizes)
        if (s >= 3) triangles += static_cast<size_t>(s - 2);
    reserveLarge(indices, 3 * triangles);
    size_t at = 0;
    for (int32_t s : *polygonSizes) {
        for (int32_t j = 1; j + 1 < s; ++j) {
            indices.push_back(cornerVertex[at]);
            indices.push_back(cornerVertex[at + static_cast<size_t>(j)]);
            indices.push_back(cornerVertex[at + static_cast<size_t>(j) + 1]);
        }
        at += static_cast<size_t>(s);
    }
    return true;
}

bool readVertexFlags(DataReader& reader) {
    int32_t count = 0;
    EncodedDataHandle packet;
    return readValue(reader, count) && readPacket2(reader, packet);
}

bool readTopoMeshLOD(ElementShapeLODVertex& element, DataReader& reader, int32_t majorVersion) {
    int32_t unused = 0;
    if (!readVersionNumber(reader, majorVersion) || !readValue(reader, unused) ||
        !readVersionNumber(reader, majorVersion))
        return false;
    return readTopoCompressedRep(element, reader, majorVersion);
}

namespace {

// Meshes with fewer position records than this are decoded on one thread:
// starting a thread costs about as much as decoding a thousand of them.
constexpr uint32_t kMinCornersForThreads = 2048;

// Topology lists of fewer values than this are read as on one thread, the
// lists decoded two at a time before the vertex records are read, whatever
// the thread count: real meshes hold 5 to 8 topology values per position
// record, so these stay below kMinCornersForThreads, where the steps would
// run one after another anyway, and the side-by-side path only costs its
// turn-about pairs.
constexpr int64_t kMinTopologyValuesForThreads = 8192;

// The symbol lists of the topology packets, decoded, and the mesh they
// describe as corner lists. Each packet is released once decoded, so no list
// is held twice; on one thread a null-codec packet read without a predictor
// is not decoded at all, its list reads the symbols in its code text, which
// it keeps. With more than one thread the larger packets are decoded on
// workers, side by side; the lists and the lines, in their order, are those
// of decoding them one after another, which stops at the first that fails
// (a null codec's decode neither fails nor writes a line).
bool decodeTopologyPackets(EncodedDataHandle* packets, bool jt10, std::vector<int32_t>& vertexIndices,
                           std::vector<int32_t>& attributeIndices, std::vector<int32_t>& polygonSizes,
                           unsigned threads) {
    TopoDecodeContext context;
    context.threads = threads;
    // The lists in packet order, with the predictor of each.
    struct Target {
        SymbolList* list;
        int predictor;
    };
    Target targets[24];
    int count = 0;
    for (auto& list : context.faceDegrees) targets[count++] = {&list, Null};
    targets[count++] = {&context.vertexValences, Null};
    targets[count++] = {&context.vertexGroups, Null};
    targets[count++] = {&context.vertexFlags, Lag1};
    for (auto& list : context.faceAttributeMasks) targets[count++] = {&list, Null};
    targets[count++] = {&context.faceAttributeMaskHigh, Null};
    if (!jt10) targets[count++] = {&context.faceAttributeMaskExtra, Null};
    targets[count++] = {&context.highDegreeFaceAttributeMasks, Null};
    targets[count++] = {&context.splitFaceSymbols, Lag1};
    targets[count++] = {&context.splitFacePositions, Null};

    // The packets to decode: predictor kSkip for those whose words are the
    // list (on one thread: with more, the words are copied as before, see
    // the lossless vertex arrays).
    int predictors[24];
    for (int i = 0; i < count; ++i) {
        predictors[i] = targets[i].predictor;
        if (predictors[i] != Null || threads > 1) continue;
        if (const CodeWords* words = nullCodecWords(packets[i])) {
            targets[i].list->share(std::move(packets[i]), reinterpret_cast<const int32_t*>(words->data()),
                                   words->size());
            predictors[i] = PacketBatch::kSkip;
        }
    }

    if (threads <= 1) {
        // Two at a time, which overlaps the arithmetic decodes of a pair.
        std::vector<int32_t> first, second;
        for (int i = 0; i < count; i += 2) {
            const bool decodeFirst = predictors[i] != PacketBatch::kSkip;
            const bool decodeSecond = i + 1 < count && predictors[i + 1] != PacketBatch::kSkip;
            bool ok = true;
            if (decodeFirst && decodeSecond)
                ok = decodePacketPair(packets[i], first, predictors[i], packets[i + 1], second, predictors[i + 1]);
            else if (decodeFirst)
                ok = decodePacket(packets[i], first, predictors[i]);
            else if (decodeSecond)
                ok = decodePacket(packets[i + 1], second, predictors[i + 1]);
            // The lists move on (leaving first and second empty).
            if (decodeFirst) {
                packets[i].reset();
                *targets[i].list = std::move(first);
            }
            if (decodeSecond) {
                packets[i + 1].reset();
                *targets[i + 1].list = std::move(second);
            }
            if (!ok) return false;
        }
    } else {
        PacketBatch batch;
        batch.decode(packets, predictors, static_cast<size_t>(count), threads);
        std::vector<int32_t> list;
        for (int i = 0; i < count; ++i) {
            if (predictors[i] == PacketBatch::kSkip) continue;
            const bool ok = batch.take(static_cast<size_t>(i), list);
            *targets[i].list = std::move(list); // leaves list empty
            if (!ok) return false;
        }
    }
    context.traverse();
    context.releaseSymbols();
    extractPolygons(*context.mesh, vertexIndices, attributeIndices, &polygonSizes, threads);
    return true;
}

} // namespace

// The first step on this thread, the others shared out in order among
// threads - 1 workers.
void runSteps(const std::vector<std::function<void()>>& steps, unsigned threads) {
    if (steps.empty()) return;
    const size_t helpers = std::min<size_t>(steps.size() - 1, threads - 1);
    TaskGroup group;
    for (size_t h = 0; h < helpers; ++h) {
        // Helper h takes steps [from, to).
        const size_t from = 1 + h * (steps.size() - 1) / helpers;
        const size_t to = 1 + (h + 1) * (steps.size() - 1) / helpers;
        group.run([&steps, from, to] {
            for (size_t i = from; i < to; ++i) steps[i]();
        });
    }
    steps[0]();
    group.wait();
}

void shareThreads(const int64_t* work, unsigned* shares, size_t n, unsigned threads) {
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += work[i];
    const int64_t total = std::max<int64_t>(1, sum);
    const int64_t extra = threads > n ? static_cast<int64_t>(threads - n) : 0;
    for (size_t i = 0; i < n; ++i) shares[i] = 1u + static_cast<unsigned>(extra * work[i] / total);
}

ShapeDecodeThreads::ShapeDecodeThreads(unsigned threads) : previous_(threadsOfThisThread()) {
    threadsOfThisThread() = threads == 0 ? 1 : threads;
}

ShapeDecodeThreads::~ShapeDecodeThreads() { threadsOfThisThread() = previous_; }

unsigned ShapeDecodeThreads::current() { return threadsOfThisThread(); }

bool readTopoCompressedRep(ElementShapeLODVertex& element, DataReader& reader, int32_t majorVersion) {
    const bool jt10 = majorVersion == 10;
    const int packetCount = jt10 ? 23 : 24;
    EncodedDataHandle packets[24];
    for (int i = 0; i < packetCount; ++i) {
        const bool ok = jt10 ? readPacket3(reader, packets[i]) : readPacket2(reader, packets[i]);
        if (!ok) return false;
    }
    uint32_t compositeHash = 0;
    if (!readValue(reader, compositeHash)) return false;

    // With more than one thread, the vertex records are read before the
    // topology is decoded, and the topology, the coordinates and the normals
    // are then decoded side by side. The results and the lines, in their
    // order, are those of the reading in file order on one thread: each step
    // keeps its lines and they are emitted in that order, up to the first
    // step that fails, as that reading would have stopped there.
    std::vector<int32_t> vertexIndices, attributeIndices, polygonSizes;
    CapturedStep topology;
    const int64_t budgetAtTopology = limits::ValueBudget::remaining();
    // Threads of the topology's own packets: those the other steps leave.
    unsigned topologyThreads = 1;
    auto decodeTopology = [&] {
        // Sized from the budget the segment had left when the topology
        // came, as it is on one thread.
        limits::ValueBudget budget(budgetAtTopology);
        return decodeTopologyPackets(packets, jt10, vertexIndices, attributeIndices, polygonSizes,
                                     topologyThreads);
    };
    const bool threaded = ShapeDecodeThreads::current() > 1 &&
                          packetWork(packets, static_cast<size_t>(packetCount)) >= kMinTopologyValuesForThreads;
    if (!threaded) {
        if (!decodeTopologyPackets(packets, jt10, vertexIndices, attributeIndices, polygonSizes, 1))
            return false;
    }

    // Steps of the vertex records: reading the bindings and counts, reading
    // the coordinate record, decoding it, reading the normal record,
    // decoding it.
    CapturedStep header, coordinateRecord, coordinateDecode, normalRecord, normalDecode;
    VertexBindings bindings;
    QuantizationParameters quantization;
    uint32_t topologicalVertexCount = 0;
    uint32_t vertexAttributeCount = 0;
    VertexDataHandle coordinateData, normalData;
    std::vector<float> positions, attributeNormals;
    // Each step runs only after the one before it succeeded.
    auto readHeader = [&] {
        return readVertexBindings(reader, bindings) && readQuantizationParameters(reader, quantization) &&
               readValue(reader, topologicalVertexCount) &&
               (topologicalVertexCount == 0 || readValue(reader, vertexAttributeCount));
    };
    auto readCoordinates = [&] {
        coordinateData = readCompressedVertexCoordinateArray(reader, majorVersion);
        return coordinateData != nullptr;
    };
    auto readNormals = [&] {
        normalData = readCompressedVertexNormalArray(reader, majorVersion);
        return normalData != nullptr;
    };
    // A record's packets go once decoded, before the next list is made.
    auto decodeCoordinates = [&] {
        const bool ok = coordinateData->decode(positions);
        coordinateData.reset();
        return ok;
    };
    auto decodeNormals = [&] {
        const bool ok = normalData->decode(attributeNormals);
        normalData.reset();
        return ok;
    };

    if (!threaded) {
        if (!readHeader()) return false;
        if (topologicalVertexCount == 0) return true;
        if (bindings.hasCoordinates() && !(readCoordinates() && decodeCoordinates())) return false;
        if (bindings.hasNormals() && !(readNormals() && decodeNormals())) return false;
    } else {
        header.run(readHeader);
        const bool more = header.ok && topologicalVertexCount != 0;
        if (more && bindings.hasCoordinates()) coordinateRecord.run(readCoordinates);
        const bool normalsNext = more && (!bindings.hasCoordinates() || coordinateRecord.ok);
        if (normalsNext && bindings.hasNormals()) normalRecord.run(readNormals);
        std::vector<std::function<void()>> steps{[&] { topology.run(decodeTopology); }};
        if (coordinateRecord.ok) steps.push_back([&] { coordinateDecode.run(decodeCoordinates); });
        if (normalRecord.ok) steps.push_back([&] { normalDecode.run(decodeNormals); });
        // Small meshes: one thread.
        if (topologicalVertexCount >= kMinCornersForThreads) {
            // A thread for each step where there are enough; the threads
            // beyond those go to the steps' packets by their share of the
            // work.
            const unsigned threads = ShapeDecodeThreads::current();
            if (threads > steps.size()) {
                // The steps: the topology, then the records present.
                int64_t work[3];
                size_t n = 0;
                work[n++] = packetWork(packets, static_cast<size_t>(packetCount));
                if (coordinateData)
                    work[n++] = packetWork(coordinateData->myPackets.data(), coordinateData->myPackets.size());
                if (normalData) work[n++] = packetWork(normalData->myPackets.data(), normalData->myPackets.size());
                unsigned shares[3];
                shareThreads(work, shares, n, threads);
                size_t at = 0;
                topologyThreads = shares[at++];
                if (coordinateData) coordinateData->myThreads = shares[at++];
                if (normalData) normalData->myThreads = shares[at++];
            }
            runSteps(steps, threads);
        } else {
            for (auto& step : steps) step();
        }
        if (!topology.finish() || !header.finish()) return false;
        if (topologicalVertexCount == 0) return true;
        if (bindings.hasCoordinates() && !(coordinateRecord.finish() && coordinateDecode.finish())) return false;
        if (bindings.hasNormals() && !(normalRecord.finish() && normalDecode.finish())) return false;
    }

    const bool hasCoordinates = bindings.hasCoordinates();
    const bool hasNormals = bindings.hasNormals();
    if (hasCoordinates && hasNormals &&
        !mergeCorners(vertexIndices, attributeIndices, &polygonSizes, std::move(positions),
                      std::move(attributeNormals), element.indices, element.coordinates, element.normals,
                      ShapeDecodeThreads::current()))
        return false;
    if (hasCoordinates && !hasNormals) {
        // No normal records: one vertex per position record met, numbered
        // in the order first met; the viewer computes the normals.
        const std::vector<int32_t> noAttribute(vertexIndices.size(), 0);
        const std::vector<float> noNormal(3, 0.0f);
        if (!mergeCorners(vertexIndices, noAttribute, &polygonSizes, std::move(positions), noNormal, element.indices,
                          element.coordinates, element.normals, ShapeDecodeThreads::current()))
            return false;
        element.normals.clear();
        element.storedWithoutNormals = true;
    }
    // Vertex colours follow in a layout that is not read: they are dropped,
    // the triangles kept, and the rest of the element is passed over.
    if (bindings.hasColors()) {
        element.colorsDropped = true;
        return true;
    }
    if (bindings.hasVertexFlags()) return readVertexFlags(reader);
    return true;
}

} // namespace jt_toolkit
