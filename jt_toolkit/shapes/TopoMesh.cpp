#include "jt_toolkit/shapes/TopoMesh.h"
#include "jt_toolkit/io/LargeArrays.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jt_toolkit/io/Diagnostics.h"
#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/io/Workers.h"

namespace jt_toolkit {

namespace {

constexpr int kMaxEntitySlots = 65535; // valence and degree are 16-bit fields
constexpr int kActiveWindow = 16;

inline int nextSlot(int j, int n) { return j + 1 == n ? 0 : j + 1; }
inline int prevSlot(int j, int n) { return j == 0 ? n - 1 : j - 1; }

// Next symbol of a list, or fallback once the list is used up (the cursor
// then stays put).
inline int32_t take(const SymbolList& list, int32_t& cursor, int32_t fallback) {
    // One unsigned compare: a negative cursor turns into a huge index.
    if (static_cast<size_t>(static_cast<uint32_t>(cursor)) >= list.size()) return fallback;
    return list[static_cast<size_t>(cursor++)];
}

// Set bits of a mask, counted in registers (the build targets CPUs without
// a popcount instruction, where the builtin is a library call).
inline int popcount64(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);                           // 2-bit sums
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull); // 4-bit sums
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;                           // 8-bit sums
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);           // sum of the bytes
}
inline int popcount32(uint32_t x) { return popcount64(x); }

// Appends n copies of value: entities have a handful of slots, so a plain
// loop into reserved storage beats the library's general fill insert.
inline void appendFilled(std::vector<int32_t>& v, size_t n, int32_t value) {
    for (size_t k = 0; k < n; ++k) v.push_back(value);
}

// Index of the first of slots[0, n) that holds value, -1 if none; end
// bounds what may be read. Where eight slots can be read they are compared
// at once: an entity has a handful of slots, so the search then takes no
// branch per slot, whose exit the branch predictor rarely guesses.
inline int firstSlotOf(const int32_t* slots, int n, int32_t value, const int32_t* end) {
    // Faces of one slot are common (a position record used by one polygon).
    if (n == 1) return slots[0] == value ? 0 : -1;
    int k = 0;
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi32(value);
    for (; k < n && end - (slots + k) >= 8; k += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + k + 4));
        const unsigned low = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, key))));
        const unsigned high = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(b, key))));
        // Lanes past the n slots belong to other entities.
        const unsigned hits = (low | high << 4) & (0xFFu >> (8 - std::min(n - k, 8)));
        if (hits != 0) return k + __builtin_ctz(hits);
    }
#else
    (void)end;
#endif
    for (; k < n; ++k)
        if (slots[k] == value) return k;
    return -1;
}

// Charges a search of n slots to the decode's allowance; false (and the
// allowance used up) when it cannot pay them.
inline bool chargeSearch(DualVFMesh& mesh, int n) {
    if (mesh.searchStepsLeft < n) {
        mesh.searchStepsLeft = 0;
        mesh.searchesCut = true;
        return false;
    }
    mesh.searchStepsLeft -= n;
    return true;
}

// Slot of face f that holds vertex v, -1 if none.
int findFaceSlot(DualVFMesh& mesh, int32_t f, int32_t v) {
    const FaceEntity& face = mesh.faces[static_cast<size_t>(f)];
    if (!chargeSearch(mesh, face.degree)) return -1;
    const int32_t* slots = mesh.faceVertices.data() + face.firstSlot;
    return firstSlotOf(slots, face.degree, v, mesh.faceVertices.data() + mesh.faceVertices.size());
}

// Slot of vertex v that holds face f, -1 if none.
int findVertexSlot(DualVFMesh& mesh, int32_t v, int32_t f) {
    const VertexEntity& vertex = mesh.vertices[static_cast<size_t>(v)];
    if (!chargeSearch(mesh, vertex.valence)) return -1;
    const int32_t* slots = mesh.vertexFaces.data() + vertex.firstSlot;
    return firstSlotOf(slots, vertex.valence, f, mesh.vertexFaces.data() + mesh.vertexFaces.size());
}

inline void takeEmptySlot(FaceEntity& face) {
    if (face.emptyCount > 0) --face.emptyCount;
}

// The hot steps of the traversal live here, with internal linkage, so that
// the compiler can inline them into the loops of the position-independent
// build; the member functions of the same names call them.

inline void markCompletedIn(std::vector<uint32_t>& completed, int32_t f) {
    const size_t w = static_cast<size_t>(f) / 32;
    if (w >= completed.size()) completed.resize(w + 1, 0u);
    completed[w] |= uint32_t(1) << (f % 32);
}

// Among the last kActiveWindow entries of the active list, the face with the
// fewest empty slots (of equal ones the entry nearest the end); completed
// entries met on the way are removed.
inline int32_t nextActiveFaceIn(std::vector<int32_t>& active, const std::vector<uint32_t>& completed,
                                const DualVFMesh& m) {
    // The bit words and the list's length are read once; only an erase
    // changes the length, and it is counted here.
    const uint32_t* words = completed.data();
    const size_t wordCount = completed.size();
    auto done = [words, wordCount](int32_t f) {
        const size_t w = static_cast<size_t>(f) / 32;
        return w < wordCount && ((words[w] >> (f % 32)) & 1u) != 0;
    };
    size_t n = active.size();
    while (n > 0 && done(active[n - 1])) --n;
    active.resize(n);
    int best = 9999999;
    int32_t result = -1;
    const FaceEntity* faces = m.faces.data();
    for (int64_t i = static_cast<int64_t>(n) - 1; i >= 0 && i >= static_cast<int64_t>(n) - kActiveWindow; --i) {
        const int32_t f = active[static_cast<size_t>(i)];
        if (done(f)) {
            active.erase(active.begin() + i);
            --n;
            continue;
        }
        const int empty = faces[static_cast<size_t>(f)].emptyCount;
        if (empty < best) {
            best = empty;
            result = f;
        }
    }
    return result;
}

// Puts vertex v into slot k of face f (v's slot j holds f) and gives v's
// neighbouring slots the faces the neighbours in f already know.
inline void connectIn(DualVFMesh& m, int32_t v, int j, int32_t f, int k) {
    const int degree = m.degree(f);
    const int valence = m.valence(v);
    int32_t& slot = m.faceSlot(f, k);
    if (slot != v) {
        takeEmptySlot(m.faces[static_cast<size_t>(f)]);
        slot = v;
    }
    // A neighbour's slot is searched for only where v's slot beside it is
    // still unknown; a search that could set nothing is charged all the same,
    // so the allowance runs out where it always did.
    const int32_t u = m.faceSlot(f, prevSlot(k, degree));
    if (u != -1) {
        int32_t& next = m.vertexSlot(v, nextSlot(j, valence));
        if (next != -1) {
            chargeSearch(m, m.valence(u));
        } else {
            const int a = findVertexSlot(m, u, f);
            if (a >= 0) next = m.vertexSlot(u, prevSlot(a, m.valence(u)));
        }
    }
    const int32_t w = m.faceSlot(f, nextSlot(k, degree));
    if (w != -1) {
        int32_t& prev = m.vertexSlot(v, prevSlot(j, valence));
        if (prev != -1) {
            chargeSearch(m, m.valence(w));
        } else {
            const int b = findVertexSlot(m, w, f);
            if (b >= 0) prev = m.vertexSlot(w, nextSlot(b, m.valence(w)));
        }
    }
}

// Context of the degree symbol of a new face at a slot of vertex v: the
// valence and how the degrees of v's faces already known compare with a
// regular mesh (6 around a triangle's corners, 4 around a quad's).
inline int faceDegreeContextIn(const DualVFMesh& m, int32_t v) {
    const VertexEntity& vertex = m.vertices[static_cast<size_t>(v)];
    const int valence = vertex.valence;
    if (valence == 5) return 6;
    if (valence != 3 && valence != 4) return 7;
    int k = 0, s = 0;
    const int32_t* slots = m.vertexFaces.data() + vertex.firstSlot;
    const size_t faceCount = m.faces.size();
    for (int j = 0; j < valence; ++j) {
        const int32_t f = slots[j];
        if (f < 0 || static_cast<size_t>(f) >= faceCount) continue;
        const int degree = m.faces[static_cast<size_t>(f)].degree;
        if (degree == 0) continue;
        ++k;
        s += degree;
    }
    const int expected = (valence == 3 ? 6 : 4) * k;
    const int base = valence == 3 ? 0 : 3;
    return s < expected ? base : s == expected ? base + 1 : base + 2;
}

// The attribute mask of a new face of degree up to 64 from mask context x;
// context 7 adds the upper bits of its two companion lists.
inline uint64_t faceAttributeMaskIn(TopoDecodeContext& c, int x) {
    const int32_t i = c.faceAttributeMaskCursor[x];
    auto element = [i](const SymbolList& list) -> int64_t {
        return static_cast<size_t>(i) < list.size() ? static_cast<int64_t>(list[static_cast<size_t>(i)]) : 0;
    };
    int64_t mask = element(c.faceAttributeMasks[x]);
    if (x == 7) {
        const int64_t h = element(c.faceAttributeMaskHigh);
        const int64_t e = element(c.faceAttributeMaskExtra);
        mask |= h * (int64_t(1) << 30) + e * (int64_t(1) << 30);
    }
    ++c.faceAttributeMaskCursor[x];
    return static_cast<uint64_t>(mask);
}

// Attribute of the corner where face f meets vertex v (at the first slot of
// f that holds v): the one begun at the last set mask bit at or before that
// slot, cyclically, so the last one where no bit is set up to it.
inline int32_t attributeIndexIn(const DualVFMesh& mesh, int32_t f, int32_t v) {
    if (f < 0 || static_cast<size_t>(f) >= mesh.faces.size()) return -1;
    const FaceEntity& face = mesh.faces[static_cast<size_t>(f)];
    if (face.attributeCount == 0 || face.degree == 0) return -1;
    const int count = face.attributeCount;
    const int32_t* slots = mesh.faceVertices.data() + face.firstSlot;
    const int degree = face.degree;
    const int32_t* attributes = mesh.faceAttributes.data() + face.firstAttribute;
    if (degree <= 64) {
        const int i = firstSlotOf(slots, degree, v, mesh.faceVertices.data() + mesh.faceVertices.size());
        if (i < 0) return -1;
        if (count == 1) return attributes[0];
        // The s-th bit set up to slot i begins attribute s - 1 (counted
        // round the face's attributes; a face made by the decoder counts
        // every bit of its mask, so s never exceeds them there).
        const uint64_t upTo = face.attributeMask & (~uint64_t(0) >> (63 - i));
        if (upTo == 0) return attributes[count - 1];
        const int s = popcount64(upTo);
        return attributes[s <= count ? s - 1 : (s - 1) % count];
    }
    int r = count - 1;
    for (int i = 0; i < degree; ++i) {
        if (face.maskBit(mesh.highDegreeMasks, i) && ++r == count) r = 0;
        if (slots[i] == v) return attributes[r];
    }
    return -1;
}

} // namespace

void DualVFMesh::clear() {
    vertices.clear();
    faces.clear();
    vertexFaces.clear();
    faceVertices.clear();
    faceAttributes.clear();
    highDegreeMasks.clear();
    searchStepsLeft = INT64_MAX;
    searchesCut = false;
}

// --- SymbolList

SymbolList& SymbolList::operator=(std::vector<int32_t> values) {
    owner_.reset();
    own_ = std::move(values);
    data_ = own_.data();
    size_ = own_.size();
    return *this;
}

void SymbolList::share(std::shared_ptr<const void> owner, const int32_t* data, size_t count) {
    releaseStorage(own_);
    owner_ = std::move(owner);
    data_ = data;
    size_ = count;
}

void SymbolList::release() {
    releaseStorage(own_);
    owner_.reset();
    data_ = nullptr;
    size_ = 0;
}

// --- TopoDecodeContext

void TopoDecodeContext::setSymbols(const std::vector<int32_t> faceDegreeLists[8],
                                   const std::vector<int32_t>& valences, const std::vector<int32_t>& groups,
                                   const std::vector<int32_t>& flags,
                                   const std::vector<int32_t> attributeMaskLists[8],
                                   const std::vector<int32_t>& maskHigh, const std::vector<int32_t>& maskExtra,
                                   const std::vector<int32_t>& highDegreeMasks,
                                   const std::vector<int32_t>& splitFaces,
                                   const std::vector<int32_t>& splitPositions) {
    for (int i = 0; i < 8; ++i) {
        faceDegrees[i] = faceDegreeLists[i];
        faceAttributeMasks[i] = attributeMaskLists[i];
    }
    vertexValences = valences;
    vertexGroups = groups;
    vertexFlags = flags;
    faceAttributeMaskHigh = maskHigh;
    faceAttributeMaskExtra = maskExtra;
    highDegreeFaceAttributeMasks = highDegreeMasks;
    splitFaceSymbols = splitFaces;
    splitFacePositions = splitPositions;
}

void TopoDecodeContext::resetCursors() {
    for (int i = 0; i < 8; ++i) {
        faceDegreeCursor[i] = 0;
        faceAttributeMaskCursor[i] = 0;
    }
    vertexValenceCursor = vertexGroupCursor = vertexFlagCursor = 0;
    highDegreeMaskCursor = splitFaceCursor = splitPositionCursor = 0;
}

void TopoDecodeContext::decodeTopology(std::vector<int32_t>& vertexIndices,
                                       std::vector<int32_t>& attributeIndices,
                                       std::vector<int32_t>* polygonSizes) {
    traverse();
    extractPolygons(*mesh, vertexIndices, attributeIndices, polygonSizes, threads);
}

void TopoDecodeContext::releaseSymbols() {
    for (SymbolList* lists : {faceDegrees, faceAttributeMasks})
        for (int i = 0; i < 8; ++i) lists[i].release();
    for (SymbolList* list : {&vertexValences, &vertexGroups, &vertexFlags, &faceAttributeMaskHigh,
                             &faceAttributeMaskExtra, &highDegreeFaceAttributeMasks, &splitFaceSymbols,
                             &splitFacePositions})
        list->release();
}

void TopoDecodeContext::traverse() {
    if (!decoder) {
        decoder = std::make_shared<MeshDecoder>();
        decoder->context = this;
    }
    decoder->threads = threads;
    resetCursors();
    decoder->decode();
    mesh = decoder->mesh;
    if (mesh->searchesCut)
        logWarning() << "Topology of a mesh too costly to connect for its " << mesh->vertexFaces.size()
                     << " corners, the rest of it is left unconnected";
}

// --- MeshCodec: the traversal

// A face of one slot, filled when it was made, has nothing to complete:
// the face of most corners of a mesh whose polygons share no position
// records.
inline bool isFilledSingleSlotFace(const DualVFMesh& m, int32_t f) {
    const FaceEntity& face = m.faces[static_cast<size_t>(f)];
    return face.degree == 1 && m.faceVertices[static_cast<size_t>(face.firstSlot)] != -1;
}

inline bool onlyFilledSingleSlotFaces(const DualVFMesh& m, const std::vector<int32_t>& faces) {
    for (const int32_t f : faces)
        if (!isFilledSingleSlotFace(m, f)) return false;
    return true;
}

// The traversal, with the five reads bound at compile time: through the
// virtual reads for any codec, or straight to a MeshDecoder's own, which the
// compiler then inlines into the loops (no call per symbol).
struct MeshTraversal {
    struct VirtualReads {
        MeshCodec& codec;
        int32_t readFirstVertex() { return codec.readFirstVertex(); }
        int32_t readVertex(int32_t f, int32_t k) { return codec.readVertex(f, k); }
        int32_t readFace(int32_t v, int32_t j) { return codec.readFace(v, j); }
        int32_t readSplitFace(int32_t v, int32_t j) { return codec.readSplitFace(v, j); }
        int32_t readSplitPosition(int32_t v, int32_t j) { return codec.readSplitPosition(v, j); }
    };
    struct DecoderReads {
        MeshDecoder& decoder;
        int32_t readFirstVertex() { return vertexOf(decoder); }
        int32_t readVertex(int32_t, int32_t) { return vertexOf(decoder); }
        int32_t readFace(int32_t v, int32_t) { return faceOf(decoder, v); }
        int32_t readSplitFace(int32_t, int32_t) { return splitFaceOf(decoder); }
        int32_t readSplitPosition(int32_t, int32_t) { return splitPositionOf(decoder); }
    };

    // Runs f with the reads of codec: a MeshDecoder's own where it is one.
    template <class F>
    static auto withReads(MeshCodec& codec, F&& f) {
        if (auto* decoder = dynamic_cast<MeshDecoder*>(&codec)) return f(DecoderReads{*decoder});
        return f(VirtualReads{codec});
    }

    // The bodies of MeshDecoder's reads.
    static int32_t vertexOf(MeshDecoder& d);
    static int32_t faceOf(MeshDecoder& d, int32_t v);
    static int32_t splitFaceOf(MeshDecoder& d);
    static int32_t splitPositionOf(MeshDecoder& d);

    template <class Reads>
    static bool runComponent(MeshCodec& c, Reads& r);
    // Inlined into its callers: the call alone cost a soup about twenty
    // instructions a face.
    template <class Reads>
    [[gnu::always_inline]] static int32_t activateFace(MeshCodec& c, Reads& r, int32_t v, int j);
    template <class Reads>
    static void completeFace(MeshCodec& c, Reads& r, int32_t f);
    template <class Reads>
    static void completeVertex(MeshCodec& c, Reads& r, int32_t v, int i0);
};

template <class Reads>
bool MeshTraversal::runComponent(MeshCodec& c, Reads& r) {
    const int32_t v = r.readFirstVertex();
    if (v < 0) return false;
    const bool fresh = c.activeFaces.empty();
    const int valence = c.mesh->valence(v);
    for (int j = 0; j < valence; ++j) activateFace(c, r, v, j);
    // A vertex whose faces all have one slot, filled by it, is a component
    // of its own: a polygon that shares no position record. None of its
    // faces has anything to complete, so they leave the active list
    // together, as one pass each would have left them.
    if (fresh && onlyFilledSingleSlotFaces(*c.mesh, c.activeFaces)) {
        for (const int32_t f : c.activeFaces) markCompletedIn(c.completedFaces, f);
        c.activeFaces.clear();
        return true;
    }
    // Each pass completes one face that was not completed before.
    for (;;) {
        const int32_t f = nextActiveFaceIn(c.activeFaces, c.completedFaces, *c.mesh);
        if (f < 0) return true;
        if (!isFilledSingleSlotFace(*c.mesh, f)) completeFace(c, r, f);
        markCompletedIn(c.completedFaces, f);
    }
}

template <class Reads>
inline int32_t MeshTraversal::activateFace(MeshCodec& c, Reads& r, int32_t v, int j) {
    DualVFMesh& m = *c.mesh;
    int32_t f = r.readFace(v, j);
    if (f >= 0) {
        m.vertexSlot(v, j) = f;
        int32_t& first = m.faceSlot(f, 0);
        if (first != v) {
            takeEmptySlot(m.faces[static_cast<size_t>(f)]);
            first = v;
        }
        c.activeFaces.push_back(f);
        return f;
    }
    if (f == -2) return -2;
    // Split: the slot joins a face that is already active.
    f = r.readSplitFace(v, j);
    const int32_t k = r.readSplitPosition(v, j);
    if (f < 0 || static_cast<size_t>(f) >= m.faces.size() || k < 0 || k >= m.degree(f)) return -1;
    m.vertexSlot(v, j) = f;
    connectIn(m, v, j, f, k);
    return f;
}

template <class Reads>
void MeshTraversal::completeFace(MeshCodec& c, Reads& r, int32_t f) {
    DualVFMesh& m = *c.mesh;
    const int degree = m.degree(f);
    int i = 0;
    for (;;) {
        // Filled slots never empty again, so the lowest empty slot only moves
        // up. (The slots are looked up afresh: new faces may move them.)
        const int32_t* slots = m.faceVertices.data() + m.faces[static_cast<size_t>(f)].firstSlot;
        const int empty = firstSlotOf(slots + i, degree - i, -1, m.faceVertices.data() + m.faceVertices.size());
        if (empty < 0) return;
        i += empty;
        const int32_t v = r.readVertex(f, i);
        // No vertex left, or one that has no slot to hold this face: the
        // face cannot be completed.
        if (v < 0 || m.valence(v) == 0) return;
        m.vertexSlot(v, 0) = f;
        connectIn(m, v, 0, f, i);
        completeVertex(c, r, v, i);
    }
}

template <class Reads>
void MeshTraversal::completeVertex(MeshCodec& c, Reads& r, int32_t v, int i0) {
    DualVFMesh& m = *c.mesh;
    const int valence = m.valence(v);
    const int32_t f0 = m.vertexSlot(v, 0);

    // Forward around v: each known face shares the vertex before v's slot in
    // the previous face.
    int32_t g0 = f0;
    int k0 = i0;
    int s = 1;
    while (s < valence) {
        const int32_t g = m.vertexSlot(v, s);
        if (g == -1) break;
        const int32_t u = m.faceSlot(g0, prevSlot(k0, m.degree(g0)));
        if (u == -1) break;
        const int k = findFaceSlot(m, g, u);
        if (k < 0) break;
        const int kk = prevSlot(k, m.degree(g));
        connectIn(m, v, s, g, kk);
        g0 = g;
        k0 = kk;
        ++s;
    }
    if (s >= valence) return;

    // Backward from slot 0.
    g0 = f0;
    k0 = i0;
    int t = valence - 1;
    for (;;) {
        const int32_t g = m.vertexSlot(v, t);
        if (g == -1) break;
        const int32_t w = m.faceSlot(g0, nextSlot(k0, m.degree(g0)));
        if (w == -1) break;
        const int k = findFaceSlot(m, g, w);
        if (k < 0) break;
        const int kk = nextSlot(k, m.degree(g));
        connectIn(m, v, t, g, kk);
        g0 = g;
        k0 = kk;
        --t;
        if (t < s) return;
    }

    for (int slot = s; slot <= t; ++slot) activateFace(c, r, v, slot);
}

void MeshCodec::markCompleted(int32_t f) { markCompletedIn(completedFaces, f); }

void MeshCodec::run() {
    if (!mesh)
        mesh = std::make_shared<DualVFMesh>();
    else
        mesh->clear();
    mesh->searchStepsLeft = limits::kMeshSearchStepsBase + limits::kMeshSearchStepsPerCorner * slotBudget;
    activeFaces.clear();
    // Words sized by begin are kept (zeroed), so marking a face rarely grows them.
    std::fill(completedFaces.begin(), completedFaces.end(), 0u);
    attributeCounter = 0;
    // Every component consumes a valence symbol, so this ends.
    MeshTraversal::withReads(*this, [this](auto reads) {
        while (MeshTraversal::runComponent(*this, reads)) {
        }
        return true;
    });
}

bool MeshCodec::runComponent() {
    return MeshTraversal::withReads(*this, [this](auto reads) { return MeshTraversal::runComponent(*this, reads); });
}

int32_t MeshCodec::activateFace(int32_t v, int j) {
    return MeshTraversal::withReads(
        *this, [&](auto reads) { return MeshTraversal::activateFace(*this, reads, v, j); });
}

void MeshCodec::completeFace(int32_t f) {
    MeshTraversal::withReads(*this, [&](auto reads) {
        MeshTraversal::completeFace(*this, reads, f);
        return true;
    });
}

void MeshCodec::completeVertex(int32_t v, int i0) {
    MeshTraversal::withReads(*this, [&](auto reads) {
        MeshTraversal::completeVertex(*this, reads, v, i0);
        return true;
    });
}

void MeshCodec::connect(int32_t v, int j, int32_t f, int k) { connectIn(*mesh, v, j, f, k); }

int32_t MeshCodec::nextActiveFace() { return nextActiveFaceIn(activeFaces, completedFaces, *mesh); }

// --- MeshDecoder: the five reads

// The mesh's lists mapped in on idle workers a stretch at a time, a few
// stretches ahead of the traversal, which fills them about in step: the
// first writes would otherwise fault every page in on the traversal's own
// thread. Stretch k of a list is the k-th of `stretches` equal parts of its
// reserved storage; the faces made mark the traversal's progress. Only the
// storage already reserved is touched, at most kAhead stretches before the
// traversal gets there.
struct MeshDecoder::PagesAhead {
    static constexpr size_t kStretchFaceBytes = size_t(4) << 20;
    static constexpr size_t kAhead = 2;
    struct Span {
        const char* data;
        size_t bytes;
    };
    Span spans[5] = {};
    size_t stretches = 0;
    int32_t facesPerStretch = 0;
    unsigned maxRunning = 0;
    std::atomic<unsigned> running{0};
    // Last, so that it waits for its tasks before the rest goes.
    TaskGroup group;

    void give(size_t k) {
        if (k >= stretches || running.load(std::memory_order_relaxed) >= maxRunning) return;
        running.fetch_add(1, std::memory_order_relaxed);
        const bool given = group.runIfIdle([this, k] {
            for (const Span& span : spans) {
                const size_t from = k * span.bytes / stretches;
                const size_t to = (k + 1) * span.bytes / stretches;
                mapPagesIn(span.data + from, to - from);
            }
            running.fetch_sub(1, std::memory_order_relaxed);
        });
        if (!given) running.fetch_sub(1, std::memory_order_relaxed);
    }
};

void MeshDecoder::decode() {
    begin();
    const DualVFMesh& m = *mesh;
    const size_t faceBytes = m.faces.capacity() * sizeof(FaceEntity);
    if (threads <= 1 || faceBytes < 2 * PagesAhead::kStretchFaceBytes) {
        run();
        return;
    }
    PagesAhead ahead;
    ahead.spans[0] = {reinterpret_cast<const char*>(m.faces.data()), faceBytes};
    ahead.spans[1] = {reinterpret_cast<const char*>(m.vertices.data()), m.vertices.capacity() * sizeof(VertexEntity)};
    ahead.spans[2] = {reinterpret_cast<const char*>(m.vertexFaces.data()), m.vertexFaces.capacity() * sizeof(int32_t)};
    ahead.spans[3] = {reinterpret_cast<const char*>(m.faceVertices.data()), m.faceVertices.capacity() * sizeof(int32_t)};
    ahead.spans[4] = {reinterpret_cast<const char*>(m.faceAttributes.data()),
                      m.faceAttributes.capacity() * sizeof(int32_t)};
    ahead.stretches = faceBytes / PagesAhead::kStretchFaceBytes;
    ahead.facesPerStretch = static_cast<int32_t>(m.faces.capacity() / ahead.stretches);
    ahead.maxRunning = std::min<unsigned>(threads - 1, PagesAhead::kAhead + 1);
    for (size_t k = 0; k <= PagesAhead::kAhead; ++k) ahead.give(k);
    // The marks go with the traversal, thrown out of or not.
    struct Marks {
        MeshDecoder& d;
        ~Marks() {
            d.pagesAhead_ = nullptr;
            d.aheadMark_ = INT32_MAX;
        }
    } marks{*this};
    pagesAhead_ = &ahead;
    aheadMark_ = ahead.facesPerStretch;
    run();
}

void MeshDecoder::passMark() {
    // The traversal enters stretch k: stretch k + kAhead is given.
    const size_t k = static_cast<size_t>(aheadMark_ / pagesAhead_->facesPerStretch);
    pagesAhead_->give(k + PagesAhead::kAhead);
    aheadMark_ = k + 1 < pagesAhead_->stretches ? static_cast<int32_t>(k + 1) * pagesAhead_->facesPerStretch
                                                : INT32_MAX;
}

void MeshDecoder::begin() {
    TopoDecodeContext& c = *context;
    int64_t corners = 0;
    for (int32_t d : c.vertexValences)
        if (d > 0 && d <= kMaxEntitySlots) corners += d;
    // The slots the valences claim are also paid from the segment's value
    // budget, so a few bytes of large valences cannot make the mesh grow far
    // beyond what the file holds.
    slotBudget = std::min({corners, limits::kMaxMeshCorners, limits::ValueBudget::remaining()});

    if (!mesh) mesh = std::make_shared<DualVFMesh>();
    mesh->clear();
    size_t faceSymbols = 0;
    for (const auto& list : c.faceDegrees) faceSymbols += list.size();
    // One entity per symbol at most (a face also takes a slot), and the
    // symbol lists are in memory: reserved in full, so the entity lists never
    // move.
    reserveLarge(mesh->vertices, c.vertexValences.size());
    reserveLarge(mesh->faces, std::min(faceSymbols, static_cast<size_t>(std::max<int64_t>(slotBudget, 0))));
    reserveBounded(mesh->vertexFaces, slotBudget);
    reserveBounded(mesh->faceVertices, slotBudget);
    reserveBounded(mesh->faceAttributes, slotBudget);
    mesh->searchStepsLeft = limits::kMeshSearchStepsBase + limits::kMeshSearchStepsPerCorner * slotBudget;
    activeFaces.clear();
    // One bit per face: every face takes a degree symbol, so the symbols
    // present bound the faces.
    completedFaces.assign((faceSymbols + 31) / 32, 0u);
    attributeCounter = 0;
}

int32_t MeshDecoder::readVertex(int32_t, int32_t) { return MeshTraversal::vertexOf(*this); }

inline int32_t MeshTraversal::vertexOf(MeshDecoder& decoder) {
    TopoDecodeContext& c = *decoder.context;
    DualVFMesh& m = *decoder.mesh;
    const int64_t slotBudget = static_cast<MeshCodec&>(decoder).slotBudget;
    const int32_t d = take(c.vertexValences, c.vertexValenceCursor, -1);
    if (d < 0) return -1;
    // A valence the entity cannot hold, or more slots than the corners the
    // valences add up to: no vertex.
    if (d > kMaxEntitySlots || static_cast<int64_t>(m.vertexFaces.size()) + d > slotBudget) return -1;
    const int32_t v = static_cast<int32_t>(m.vertices.size());
    // The entity is written where it lives: built on the stack from 16-bit
    // fields and copied whole, its load could not take the stores' values.
    VertexEntity& e = m.vertices.emplace_back();
    if (d > 0) {
        e.valence = static_cast<uint16_t>(d);
        e.firstSlot = static_cast<int32_t>(m.vertexFaces.size());
        appendFilled(m.vertexFaces, static_cast<size_t>(d), -1);
    }
    e.group = take(c.vertexGroups, c.vertexGroupCursor, -1);
    e.flags = static_cast<uint16_t>(take(c.vertexFlags, c.vertexFlagCursor, 0) & 0xFFFF);
    return v;
}

int MeshDecoder::faceDegreeContext(int32_t v) const { return faceDegreeContextIn(*mesh, v); }

uint64_t MeshDecoder::readFaceAttributeMask(int x) { return faceAttributeMaskIn(*context, x); }

int32_t MeshDecoder::readHighDegreeMask(int degree) {
    TopoDecodeContext& c = *context;
    std::vector<uint32_t>& pool = mesh->highDegreeMasks;
    const size_t start = pool.size();
    pool.resize(start + static_cast<size_t>(degree / 32 + 1), 0u);
    const SymbolList& list = c.highDegreeFaceAttributeMasks;
    int32_t& cursor = c.highDegreeMaskCursor;
    if (cursor >= 0 && static_cast<size_t>(cursor) < list.size()) {
        const int words = (degree + 31) / 32;
        for (int w = 0; w < words; ++w) {
            const size_t at = static_cast<size_t>(cursor) + static_cast<size_t>(w);
            if (at < list.size()) pool[start + static_cast<size_t>(w)] = static_cast<uint32_t>(list[at]);
        }
        cursor += words;
    }
    return static_cast<int32_t>(start);
}

int32_t MeshDecoder::readFace(int32_t v, int32_t) { return MeshTraversal::faceOf(*this, v); }

inline int32_t MeshTraversal::faceOf(MeshDecoder& decoder, int32_t v) {
    TopoDecodeContext& c = *decoder.context;
    DualVFMesh& m = *decoder.mesh;
    const int64_t slotBudget = static_cast<MeshCodec&>(decoder).slotBudget;
    const int x = faceDegreeContextIn(m, v);
    // A used-up list (-1) or a negative symbol creates no face.
    const int32_t d = take(c.faceDegrees[x], c.faceDegreeCursor[x], -1);
    if (d == 0) return -1;
    if (d < 0 || d > kMaxEntitySlots) return -2;
    const size_t slotsUsed = m.faceVertices.size();
    if (static_cast<int64_t>(slotsUsed) + d > slotBudget) return -2;

    const int32_t f = static_cast<int32_t>(m.faces.size());
    uint64_t mask = 0;
    int n = 0;
    if (d <= 64) {
        mask = faceAttributeMaskIn(c, std::min(std::max(d - 2, 0), 7));
        // Masks of 0 and 1 (a face of one slot) need no count.
        n = mask <= 1 ? static_cast<int>(mask) : popcount64(mask);
    } else {
        const int32_t firstWord = decoder.readHighDegreeMask(d);
        mask = static_cast<uint64_t>(firstWord);
        const uint32_t* words = m.highDegreeMasks.data() + firstWord;
        for (int w = 0; w < d / 32; ++w) n += popcount32(words[w]);
        if (d % 32) n += popcount32(words[d / 32] & ((uint32_t(1) << (d % 32)) - 1u));
    }
    if (f == decoder.aheadMark_) decoder.passMark();
    // Written in place, as the vertex entity is.
    FaceEntity& face = m.faces.emplace_back();
    face.degree = static_cast<uint16_t>(d);
    face.emptyCount = static_cast<uint16_t>(d);
    face.attributeCount = static_cast<uint16_t>(n);
    face.attributeMask = mask;
    face.firstSlot = static_cast<int32_t>(slotsUsed);
    face.firstAttribute = static_cast<int32_t>(m.faceAttributes.size());
    appendFilled(m.faceVertices, static_cast<size_t>(d), -1);
    // More attribute starts than slots: the face stays without attributes.
    if (n > d) {
        appendFilled(m.faceAttributes, static_cast<size_t>(n), -1);
        return -2;
    }
    // The face's attributes are numbered as they are appended.
    for (int k = 0; k < n; ++k) m.faceAttributes.push_back(decoder.attributeCounter++);
    return f;
}

int32_t MeshDecoder::readSplitFace(int32_t, int32_t) { return MeshTraversal::splitFaceOf(*this); }

int32_t MeshTraversal::splitFaceOf(MeshDecoder& decoder) {
    TopoDecodeContext& c = *decoder.context;
    const std::vector<int32_t>& activeFaces = decoder.activeFaces;
    const int32_t s = take(c.splitFaceSymbols, c.splitFaceCursor, -1);
    if (s <= 0 || static_cast<size_t>(s) > activeFaces.size()) return -1;
    return activeFaces[activeFaces.size() - static_cast<size_t>(s)];
}

int32_t MeshDecoder::readSplitPosition(int32_t, int32_t) { return MeshTraversal::splitPositionOf(*this); }

int32_t MeshTraversal::splitPositionOf(MeshDecoder& decoder) {
    TopoDecodeContext& c = *decoder.context;
    const int32_t k = take(c.splitFacePositions, c.splitPositionCursor, -1);
    return k < 0 ? -1 : k;
}

// --- Corners

int32_t attributeIndex(const DualVFMesh& mesh, int32_t f, int32_t v) { return attributeIndexIn(mesh, f, v); }

namespace {

// Where extractRange puts polygon sizes: appended to a list, or written
// from a given item on.
struct AppendedSizes {
    std::vector<int32_t>* list;
    void put(int32_t n) {
        if (list) list->push_back(n);
    }
};
struct WrittenSizes {
    int32_t* at; // null: no sizes
    size_t count = 0;
    void put(int32_t n) {
        if (at) at[count] = n;
        ++count;
    }
};

// The corners of vertices [from, to) in order, written to outVertex and
// outAttribute from item 0 on, their polygon sizes put to sizes; the number
// of corners.
template <class Sizes>
size_t extractRange(const DualVFMesh& mesh, size_t from, size_t to, int32_t* outVertex, int32_t* outAttribute,
                    Sizes& sizes) {
    size_t n = 0;
    const int32_t* vertexFaces = mesh.vertexFaces.data();
    for (size_t vi = from; vi < to; ++vi) {
        const VertexEntity& vertex = mesh.vertices[vi];
        if (vertex.group < 0) continue;
        const int32_t v = static_cast<int32_t>(vi);
        if (vertex.valence == 0) {
            sizes.put(0);
            continue;
        }
        const size_t before = n;
        const int32_t* faces = vertexFaces + vertex.firstSlot;
        for (int j = 0; j < vertex.valence; ++j) {
            const int32_t f = faces[j];
            // A slot whose face was never decoded has no corner to give.
            if (f < 0) continue;
            outVertex[n] = f;
            outAttribute[n] = attributeIndexIn(mesh, f, v);
            ++n;
        }
        sizes.put(static_cast<int32_t>(n - before));
    }
    return n;
}

// Slots per range below which the corners are extracted on one thread.
constexpr size_t kMinSlotsPerRange = size_t(1) << 17;

// Vertices [from, to), whose slots begin at slot, and what extractRange
// gave for them.
struct VertexRange {
    size_t from, to, slot, corners = 0, polygons = 0;
};

// The vertices cut into `ranges` ranges, each with its first slot from the
// valences before it: the traversal appends a vertex's slots when it makes
// the vertex, so each vertex's slots follow those of the one before. False
// for a mesh laid out otherwise.
bool rangesBySlots(const DualVFMesh& mesh, size_t ranges, std::vector<VertexRange>& parts) {
    const size_t vertexCount = mesh.vertices.size();
    parts.resize(ranges);
    size_t slot = 0;
    for (size_t r = 0; r < ranges; ++r) {
        VertexRange& part = parts[r];
        part.from = r * vertexCount / ranges;
        part.to = (r + 1) * vertexCount / ranges;
        part.slot = slot;
        for (size_t vi = part.from; vi < part.to; ++vi) {
            const VertexEntity& vertex = mesh.vertices[vi];
            if (vertex.valence == 0) continue;
            if (vertex.firstSlot < 0 || static_cast<size_t>(vertex.firstSlot) != slot) return false;
            slot += vertex.valence;
        }
    }
    return true;
}

} // namespace

void extractPolygons(const DualVFMesh& mesh, std::vector<int32_t>& vertexIndices,
                     std::vector<int32_t>& attributeIndices, std::vector<int32_t>* polygonSizes, unsigned threads) {
    vertexIndices.clear();
    attributeIndices.clear();
    if (polygonSizes) polygonSizes->clear();
    // Every corner is one vertex slot, so the slots bound both lists: they
    // are sized once, written through pointers and cut to the corners given.
    const size_t slots = mesh.vertexFaces.size();
    const size_t vertexCount = mesh.vertices.size();
    resizePopulated(vertexIndices, slots, threads);
    resizePopulated(attributeIndices, slots, threads);
    std::vector<VertexRange> parts;
    const size_t ranges = std::min<size_t>(threads, slots / kMinSlotsPerRange);
    if (ranges > 1 && !rangesBySlots(mesh, ranges, parts)) parts.clear();
    if (parts.empty()) {
        if (polygonSizes) reserveLarge(*polygonSizes, vertexCount);
        AppendedSizes sizes{polygonSizes};
        const size_t n = extractRange(mesh, 0, vertexCount, vertexIndices.data(), attributeIndices.data(), sizes);
        vertexIndices.resize(n);
        attributeIndices.resize(n);
        return;
    }
    // Ranges of vertices side by side. A vertex's corners lie in its slots
    // and the vertices' slots follow one another, so range r writes its
    // corners from its first vertex's slot on and its sizes from its first
    // vertex's index on, where no other range writes; the ranges are then
    // moved together, in order.
    if (polygonSizes) resizePopulated(*polygonSizes, vertexCount, threads);
    int32_t* outVertex = vertexIndices.data();
    int32_t* outAttribute = attributeIndices.data();
    int32_t* outSizes = polygonSizes ? polygonSizes->data() : nullptr;
    forEachPart(ranges, ranges, [&](size_t r, size_t, size_t) {
        VertexRange& part = parts[r];
        WrittenSizes sizes{outSizes ? outSizes + part.from : nullptr};
        part.corners = extractRange(mesh, part.from, part.to, outVertex + part.slot, outAttribute + part.slot, sizes);
        part.polygons = sizes.count;
    });
    size_t corners = 0, polygons = 0;
    for (const VertexRange& part : parts) {
        if (part.slot != corners) {
            std::memmove(outVertex + corners, outVertex + part.slot, part.corners * sizeof(int32_t));
            std::memmove(outAttribute + corners, outAttribute + part.slot, part.corners * sizeof(int32_t));
        }
        if (outSizes && part.from != polygons)
            std::memmove(outSizes + polygons, outSizes + part.from, part.polygons * sizeof(int32_t));
        corners += part.corners;
        polygons += part.polygons;
    }
    vertexIndices.resize(corners);
    attributeIndices.resize(corners);
    if (polygonSizes) polygonSizes->resize(polygons);
}

} // namespace jt_toolkit
