#pragma once
// JT 9 and 10 shape data: the topologically compressed mesh packets, the
// vertex records behind them, and the merge of each corner's (position
// record, normal record) pair into the element's flat lists.
#include <cstdint>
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
bool mergeCorners(const std::vector<int32_t>& vertexIndices, const std::vector<int32_t>& attributeIndices,
                  const std::vector<int32_t>* polygonSizes, const std::vector<float>& positions,
                  const std::vector<float>& attributeNormals, std::vector<int32_t>& indices,
                  std::vector<float>& coordinates, std::vector<float>& normals);

} // namespace jt_toolkit
