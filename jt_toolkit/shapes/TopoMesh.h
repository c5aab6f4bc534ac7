#pragma once
// The topologically compressed mesh of JT 9 and 10 shapes, rebuilt from its
// symbol lists as a dual vertex/face mesh:
//  - a vertex entity is one polygon of the shape (valence = its corners);
//  - a face entity is one position record (degree = polygons around it);
//  - attributes (normals) belong to corners: a face entity's attribute mask
//    marks the slots at which a new attribute begins.
// Connectivity is kept in flat I32 lists indexed by entity number, -1 for
// "none". Decoding is safe on inconsistent symbol lists: every step either
// consumes a symbol or fills a slot, entities are capped by the symbols
// present, and out-of-range references are ignored, so the decode always ends
// and never leaves its lists.
#include <cstdint>
#include <memory>
#include <vector>

namespace jt_toolkit {

struct VertexEntity {
    uint16_t valence = 0;
    uint16_t flags = 0;
    int32_t group = -1;
    int32_t firstSlot = -1; // start in DualVFMesh::vertexFaces, -1 for valence 0
};

struct FaceEntity {
    uint16_t degree = 0;
    uint16_t emptyCount = 0;    // vertex slots still empty
    uint16_t attributeCount = 0;
    // Degree up to 64: the mask itself. Above 64: the index of the first of
    // the face's degree / 32 + 1 words in DualVFMesh::highDegreeMasks; bit i
    // is bit i % 32 of word i / 32. (One field for both keeps the entity at
    // 24 bytes: a mesh has one per position record.)
    uint64_t attributeMask = 0;
    int32_t firstSlot = -1;      // start in DualVFMesh::faceVertices
    int32_t firstAttribute = -1; // start in DualVFMesh::faceAttributes

    bool maskBit(const std::vector<uint32_t>& highDegreeMasks, int i) const {
        if (degree <= 64) return ((attributeMask >> i) & 1u) != 0;
        return ((highDegreeMasks[static_cast<size_t>(attributeMask) + static_cast<size_t>(i / 32)] >> (i % 32)) &
                1u) != 0;
    }
};

struct DualVFMesh {
    std::vector<VertexEntity> vertices;
    std::vector<FaceEntity> faces;
    std::vector<int32_t> vertexFaces;    // face at each vertex slot, -1 unknown
    std::vector<int32_t> faceVertices;   // vertex at each face slot, -1 empty
    std::vector<int32_t> faceAttributes; // attribute index of each attribute slot
    std::vector<uint32_t> highDegreeMasks; // mask words of faces of degree above 64
    // Slot searches of one decode (a vertex's slots for a face, a face's slots
    // for a vertex) still allowed, each charged the length it may scan; a
    // search past it finds nothing, so the rest of the mesh is left
    // unconnected (searchesCut says so). Set by MeshDecoder::begin.
    int64_t searchStepsLeft = INT64_MAX;
    bool searchesCut = false;

    void clear();
    // Slot j of vertex v / face f (no range checks: callers keep j below the
    // valence or degree).
    int32_t& vertexSlot(int32_t v, int j) {
        return vertexFaces[static_cast<size_t>(vertices[static_cast<size_t>(v)].firstSlot + j)];
    }
    int32_t& faceSlot(int32_t f, int k) {
        return faceVertices[static_cast<size_t>(faces[static_cast<size_t>(f)].firstSlot + k)];
    }
    int valence(int32_t v) const { return vertices[static_cast<size_t>(v)].valence; }
    int degree(int32_t f) const { return faces[static_cast<size_t>(f)].degree; }
};

using DualVFMeshHandle = std::shared_ptr<DualVFMesh>;

class MeshDecoder;

// One symbol list of a shape, read where its values lie: in storage of its
// own, or in storage another object holds (the code text of a null-codec
// packet, whose words are the symbols as they stand), which the list then
// keeps alive.
class SymbolList {
public:
    SymbolList() = default;
    SymbolList(const SymbolList&) = delete;
    SymbolList& operator=(const SymbolList&) = delete;

    // Takes values as the list's own.
    SymbolList& operator=(std::vector<int32_t> values);
    // The count values at data, which owner keeps.
    void share(std::shared_ptr<const void> owner, const int32_t* data, size_t count);
    // Frees what the list holds and leaves it empty.
    void release();

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    int32_t operator[](size_t i) const { return data_[i]; }
    const int32_t* begin() const { return data_; }
    const int32_t* end() const { return data_ + size_; }

private:
    std::vector<int32_t> own_;
    std::shared_ptr<const void> owner_;
    const int32_t* data_ = nullptr;
    size_t size_ = 0;
};

// Symbol lists of one shape and the read cursors of a decode.
class TopoDecodeContext {
public:
    SymbolList faceDegrees[8];
    SymbolList vertexValences;
    SymbolList vertexGroups;
    SymbolList vertexFlags;
    SymbolList faceAttributeMasks[8];
    SymbolList faceAttributeMaskHigh;
    SymbolList faceAttributeMaskExtra; // JT 9 only
    SymbolList highDegreeFaceAttributeMasks;
    SymbolList splitFaceSymbols;
    SymbolList splitFacePositions;

    // Read cursors, reset by every decodeTopology.
    int32_t faceDegreeCursor[8] = {};
    int32_t vertexValenceCursor = 0;
    int32_t vertexGroupCursor = 0;
    int32_t vertexFlagCursor = 0;
    int32_t faceAttributeMaskCursor[8] = {};
    int32_t highDegreeMaskCursor = 0;
    int32_t splitFaceCursor = 0;
    int32_t splitPositionCursor = 0;

    std::shared_ptr<MeshDecoder> decoder;
    DualVFMeshHandle mesh;
    // The decoder's threads (MeshDecoder::threads).
    unsigned threads = 1;

    // Copies the symbol lists (the arrays hold 8 lists each).
    void setSymbols(const std::vector<int32_t> faceDegreeLists[8], const std::vector<int32_t>& valences,
                    const std::vector<int32_t>& groups, const std::vector<int32_t>& flags,
                    const std::vector<int32_t> attributeMaskLists[8], const std::vector<int32_t>& maskHigh,
                    const std::vector<int32_t>& maskExtra, const std::vector<int32_t>& highDegreeMasks,
                    const std::vector<int32_t>& splitFaces, const std::vector<int32_t>& splitPositions);

    // One entry per polygon corner, polygon after polygon: the face entity
    // (position record) and the attribute index (-1: none). polygonSizes, when
    // given, receives the number of corners of each polygon in the same order
    // (corners whose face stayed unknown are left out of both lists).
    void decodeTopology(std::vector<int32_t>& vertexIndices, std::vector<int32_t>& attributeIndices,
                        std::vector<int32_t>* polygonSizes = nullptr);
    // decodeTopology's first step: the traversal, which leaves the mesh in
    // mesh; extractPolygons(*mesh, ...) is the second.
    void traverse();
    // Frees the symbol lists, which a traversal no longer needs once done,
    // so that the corner lists can take their storage.
    void releaseSymbols();
    void resetCursors();
};

// The traversal that grows the mesh one connected component at a time.
class MeshCodec {
public:
    virtual ~MeshCodec() = default;
    virtual int32_t readFirstVertex() = 0;
    virtual int32_t readVertex(int32_t face, int32_t faceSlot) = 0;
    virtual int32_t readFace(int32_t vertex, int32_t vertexSlot) = 0;
    virtual int32_t readSplitFace(int32_t vertex, int32_t vertexSlot) = 0;
    virtual int32_t readSplitPosition(int32_t vertex, int32_t vertexSlot) = 0;

    void run();
    // False when no component was started.
    bool runComponent();
    int32_t activateFace(int32_t v, int j);
    void completeFace(int32_t f);
    void completeVertex(int32_t v, int i0);
    void connect(int32_t v, int j, int32_t f, int k);
    int32_t nextActiveFace();

    bool isCompleted(int32_t f) const {
        const size_t w = static_cast<size_t>(f) / 32;
        return w < completedFaces.size() && ((completedFaces[w] >> (f % 32)) & 1u) != 0;
    }
    void markCompleted(int32_t f);

    TopoDecodeContext* context = nullptr;
    DualVFMeshHandle mesh;
    std::vector<int32_t> activeFaces;
    std::vector<uint32_t> completedFaces;
    int32_t attributeCounter = 0;

protected:
    friend struct MeshTraversal;
    // Upper bound of the vertex and face slots this decode may create, set by
    // the subclass before the traversal: in a consistent mesh both equal the
    // number of corners, the sum of the vertex valences.
    int64_t slotBudget = 0;
};

class MeshDecoder final : public MeshCodec {
public:
    int32_t readFirstVertex() override { return readVertex(-1, -1); }
    int32_t readVertex(int32_t face, int32_t faceSlot) override;
    int32_t readFace(int32_t vertex, int32_t vertexSlot) override;
    int32_t readSplitFace(int32_t vertex, int32_t vertexSlot) override;
    int32_t readSplitPosition(int32_t vertex, int32_t vertexSlot) override;

    // Makes or empties the mesh and sets the slot budget from the context's
    // valences; the reads may then be called one by one.
    void begin();
    // begin, then run.
    void decode();

    int faceDegreeContext(int32_t v) const;
    uint64_t readFaceAttributeMask(int x);
    // Appends degree / 32 + 1 words to the mesh's high-degree mask pool and
    // returns the index of the first.
    int32_t readHighDegreeMask(int degree);

    // Threads, this one included, that decode may use to map the pages of a
    // large mesh's lists in ahead of the traversal (idle workers only).
    unsigned threads = 1;

private:
    friend struct MeshTraversal;
    struct PagesAhead;
    // Gives the next stretch of pages to map in; called by the traversal
    // as it makes face aheadMark_.
    void passMark();
    PagesAhead* pagesAhead_ = nullptr;
    int32_t aheadMark_ = INT32_MAX; // INT32_MAX: no stretches to give
};

// Attribute index of the corner where face f meets vertex v, -1 if none.
int32_t attributeIndex(const DualVFMesh& mesh, int32_t f, int32_t v);
// The corners of the polygons (see TopoDecodeContext::decodeTopology); a
// large mesh's on up to threads threads, this one included.
void extractPolygons(const DualVFMesh& mesh, std::vector<int32_t>& vertexIndices,
                     std::vector<int32_t>& attributeIndices, std::vector<int32_t>* polygonSizes = nullptr,
                     unsigned threads = 1);

} // namespace jt_toolkit
