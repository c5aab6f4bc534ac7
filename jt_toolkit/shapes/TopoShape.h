#pragma once
// JT 9 and 10 shape data: the topologically compressed mesh packets, the
// vertex records behind them, and the merge of each corner's (position
// record, normal record) pair into the element's flat lists.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "jt_toolkit/io/DataReader.h"

namespace jt_toolkit {

class ElementShapeLODVertex;

// The threads one shape's decode may use, the calling thread included, for
// the reads of the thread that makes one, as long as it lives (innermost
// counts; 0 counts as 1; without one: 1). With more than one, the topology,
// coordinates and normals of a large JT 9 or 10 mesh are decoded side by
// side; results and lines are those of a decode on one thread.
class ShapeDecodeThreads {
public:
    explicit ShapeDecodeThreads(unsigned threads);
    ~ShapeDecodeThreads();
    ShapeDecodeThreads(const ShapeDecodeThreads&) = delete;
    ShapeDecodeThreads& operator=(const ShapeDecodeThreads&) = delete;
    static unsigned current();

private:
    unsigned previous_;
};

// Runs the steps side by side on at most threads threads, this one
// included, and returns when all have ended (a step runs on this thread
// when no worker is free). The steps must not throw.
void runSteps(const std::vector<std::function<void()>>& steps, unsigned threads);

// Threads for n steps that share threads (at least n): one each, and those
// beyond n by each step's share of the work.
void shareThreads(const int64_t* work, unsigned* shares, size_t n, unsigned threads);

// The mesh data of a tri-strip set shape LOD element (v >= 9).
bool readTopoMeshLOD(ElementShapeLODVertex& element, DataReader& reader, int32_t majorVersion);
// The part of readTopoMeshLOD after its three header fields.
bool readTopoCompressedRep(ElementShapeLODVertex& element, DataReader& reader, int32_t majorVersion);
// Reads and drops the vertex flag data (I32 count, one layout-2 packet).
bool readVertexFlags(DataReader& reader);

// Builds the element's lists from the corner lists: output vertices are the
// distinct (vertexIndices[i], attributeIndices[i]) pairs, numbered in the
// order they are first met; coordinates come from positions (3 per record),
// normals from attributeNormals (3 per record). Triangles: with polygonSizes,
// each polygon of n >= 3 corners becomes the fan (c0, c1, c2), (c0, c2, c3),
// ...; polygons of fewer corners are dropped. Without it the corners are
// taken as triangles in order. Fails, leaving the outputs empty, on lists of
// different lengths, polygon sizes that do not add up to the corners, or a
// corner whose position or attribute record is -1 or beyond the arrays.
// Where output vertex k is position record k with attribute record k for
// every k (each record used by one pair, first met in record order), the
// records are the outputs: positions and attributeNormals are moved into
// coordinates and normals, not copied (pass them with std::move). Long
// corner lists are merged on up to threads threads, this one included.
bool mergeCorners(const std::vector<int32_t>& vertexIndices, const std::vector<int32_t>& attributeIndices,
                  const std::vector<int32_t>* polygonSizes, std::vector<float> positions,
                  std::vector<float> attributeNormals, std::vector<int32_t>& indices,
                  std::vector<float>& coordinates, std::vector<float>& normals, unsigned threads = 1);

} // namespace jt_toolkit
