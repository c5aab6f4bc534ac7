#pragma once
// Writes whole JT files for tests, benchmarks and fuzz seeds, byte by byte in
// the layouts of major versions 8, 9 and 10.
//
// Three levels, each usable on its own:
//
//  1. ElementBodies(major): the data of one element after its header, per
//     class (node, attribute and property atom classes), each composed of its
//     parent's data first, exactly as the readers consume it.
//       ElementBodies b(9);
//       GroupFields g;
//       g.childIds = {2, 4};
//       std::vector<uint8_t> body = b.group(g);
//
//  2. Element framing: frameElement() puts the header in front of a body
//     (I32 length, type GUID, U8 base type, optional I32 object ID);
//     endOfElements() is the 20-byte end marker. LsgBuilder collects graph
//     elements, property atoms and the property table of a logical scene
//     graph segment and gives its decompressed contents.
//       LsgBuilder lsg(9);
//       lsg.addGraph(jt_toolkit::typeIdOf<NodePartition>(), 1, b.partition({}));
//       lsg.addAtom(typeIdOf<PropertyString>(), 10, b.propertyString("JT_LLPROP_SHAPEIMPL"));
//       lsg.addProperties(1, {{10, 11}}); // node 1: key atom 10, value atom 11
//
//  3. JtFileBuilder(major, minor): header, segments and TOC.
//       JtFileBuilder f(9, 5);
//       f.addLsg(lsgId, lsg.bytes(), Compression::Zlib);
//       f.addSegment(shapeId, 6, lateLoadedElementBytes);
//       std::string path = f.writeTemp("x.jt");
//     Segments follow the header in the order added; the TOC comes last.
//     SegmentOptions and the header setters build broken files for the
//     failure paths (wrong lengths, odd compression headers, bad TOC counts).
//
// Nothing here reads JT data; tests check a few key bytes of this writer
// against hand-computed values so a reader bug is not mirrored by a writer bug.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "jt_toolkit/elements/Guid.h"
#include "tests/support/ByteWriter.h"

namespace jt_test {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Element bodies. Version numbers are written as U8 (major >= 10), I16
// (major 9) or not at all (major 8) unless a class always carries one.

struct NodeFields {
    uint32_t nodeFlags = 0;
    std::vector<int32_t> attributeIds;
};
struct GroupFields : NodeFields {
    std::vector<int32_t> childIds;
};
struct PartitionFields : GroupFields {
    int32_t partitionFlags = 0; // bit 0: a second (untransformed) box before version 10
    std::string fileName;
};
struct InstanceFields : NodeFields {
    int32_t childId = 0;
};
struct RangeLODFields : GroupFields {
    std::vector<float> rangeLimits;
    float center[3] = {0, 0, 0};
};
struct SwitchFields : GroupFields {
    int32_t selectedChild = 0;
};
struct ShapeFields : NodeFields {
    // Version number of the vertex shape data; in JT 9 anything but 1 adds a
    // second vertex binding.
    int16_t vertexShapeVersion = 1;
};
struct AttributeFields {
    uint8_t stateFlags = 0;
    uint32_t fieldInhibitFlags = 0;
    uint32_t fieldFinalFlags = 0; // written from version 10
};
struct MaterialFields : AttributeFields {
    // JT 9: version 2 carries reflectivity, version 1 does not.
    int16_t version = 2;
    // JT 8: bit 0 with bit 1/2/3 stores ambient/specular/emission as one grey
    // value (its red component is written).
    uint16_t dataFlags = 0;
    float ambient[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    float diffuse[4] = {0.4f, 0.5f, 0.6f, 0.7f};
    float specular[4] = {0.8f, 0.9f, 1.0f, 1.0f};
    float emission[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    float shininess = 32.0f;
    float reflectivity = 0.5f;
};
struct TransformFields : AttributeFields {
    // Bit 15 - i set: matrix element i is written (F64 from version 9, F32 in 8).
    uint16_t storedValuesMask = 0xFFFF;
    double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
struct DateFields {
    int16_t year = 2024, month = 5, day = 17, hour = 12, minute = 30, second = 45;
    int16_t version = 1; // the date property's own version number
    // JT 10 date properties of version 3, as real files hold them: an F32
    // after the six values.
    bool trailingFloat = false;
    float trailing = 8.0f;
};

class ElementBodies {
public:
    explicit ElementBodies(int32_t majorVersion) : major_(majorVersion) {}
    int32_t majorVersion() const { return major_; }

    // Nodes. Each returns the full element data: parent data first.
    Bytes nodeBase(const NodeFields& f) const;
    Bytes group(const GroupFields& f) const;
    Bytes partition(const PartitionFields& f) const;
    Bytes metaData(const GroupFields& f) const;
    Bytes part(const GroupFields& f) const;
    Bytes instance(const InstanceFields& f) const;
    Bytes lod(const GroupFields& f) const;
    Bytes rangeLOD(const RangeLODFields& f) const;
    Bytes switchNode(const SwitchFields& f) const;
    Bytes shapeBase(const ShapeFields& f) const;
    Bytes shapeVertex(const ShapeFields& f) const;
    Bytes triStripSet(const ShapeFields& f) const; // same bytes as shapeVertex

    // Attributes.
    Bytes attributeBase(const AttributeFields& f) const;
    Bytes material(const MaterialFields& f) const;
    Bytes geometricTransform(const TransformFields& f) const;

    // Property atoms.
    Bytes propertyBase(uint32_t stateFlags = 0) const;
    Bytes propertyInteger(int32_t value) const;
    Bytes propertyFloat(float value) const;
    Bytes propertyString(const std::string& value) const;
    Bytes propertyDate(const DateFields& f) const;
    Bytes propertyLateLoaded(const jt_toolkit::Guid& segmentId, int32_t segmentType = 6,
                             int32_t payloadObjectId = 0) const;

    // Appends the version number of the convention (U8 / I16 / nothing).
    void version(ByteWriter& w, int16_t v = 1) const;
    // Appends a version number that is present in version 8 as well.
    void versionAlways(ByteWriter& w, int16_t v = 1) const;

private:
    void nodeBaseTo(ByteWriter& w, const NodeFields& f) const;
    void groupTo(ByteWriter& w, const GroupFields& f) const;
    void lodTo(ByteWriter& w, const GroupFields& f) const;
    void shapeVertexTo(ByteWriter& w, const ShapeFields& f) const;
    void attributeBaseTo(ByteWriter& w, const AttributeFields& f) const;
    int32_t major_;
};

// ---------------------------------------------------------------------------
// Element framing.

struct FrameOptions {
    bool withObjectId = true;    // false: no I32 object ID after the base type
    uint8_t objectBaseType = 0;
    int32_t lengthAdjust = 0;    // added to the true element length
};

// I32 length (type GUID to end), type GUID, U8 base type, [I32 object ID], body.
Bytes frameElement(const jt_toolkit::Guid& typeId, int32_t objectId, const Bytes& body,
                   const FrameOptions& options = FrameOptions());
// Framing of the single element of a late-loaded segment: the object ID is
// present only above major version 8.
Bytes frameLateLoaded(int32_t majorVersion, const jt_toolkit::Guid& typeId, int32_t objectId,
                      const Bytes& body);
// I32 length 16 and the all-ones GUID: exactly 20 bytes.
Bytes endOfElements();
// What real files put after the element of a late-loaded segment: the end
// marker and, from major version 9, an empty property table (I16 version 1,
// I32 count 0): 20 or 26 bytes.
Bytes segmentTrailer(int32_t majorVersion);

// ---------------------------------------------------------------------------
// Logical scene graph segment contents (before compression).

class LsgBuilder {
public:
    LsgBuilder() = default;

    // Graph elements (nodes, attributes) in order; framed with an object ID.
    LsgBuilder& addGraph(const jt_toolkit::Guid& typeId, int32_t objectId, const Bytes& body,
                         const FrameOptions& options = FrameOptions());
    // Already framed bytes (unknown types, broken frames, anything).
    LsgBuilder& addGraphRaw(const Bytes& framed);
    LsgBuilder& addAtom(const jt_toolkit::Guid& typeId, int32_t objectId, const Bytes& body,
                        const FrameOptions& options = FrameOptions());
    LsgBuilder& addAtomRaw(const Bytes& framed);
    // One property table entry: node ID and its (key atom, value atom) pairs,
    // closed by a key of 0.
    LsgBuilder& addProperties(int32_t nodeId, const std::vector<std::pair<int32_t, int32_t>>& pairs);
    LsgBuilder& propertyTableVersion(int16_t v) {
        tableVersion_ = v;
        return *this;
    }
    // Overrides the entry count written (the entries added are still written).
    LsgBuilder& propertyTableCount(int32_t count) {
        countOverride_ = true;
        countValue_ = count;
        return *this;
    }
    // Bytes appended after the property table.
    LsgBuilder& trailing(const Bytes& b) {
        trailing_ = b;
        return *this;
    }

    // Graph elements, end marker, atoms, end marker, property table.
    Bytes bytes() const;

private:
    std::vector<Bytes> graph_;
    std::vector<Bytes> atoms_;
    std::vector<std::pair<int32_t, std::vector<std::pair<int32_t, int32_t>>>> table_;
    int16_t tableVersion_ = 1;
    bool countOverride_ = false;
    int32_t countValue_ = 0;
    Bytes trailing_;
};

// ---------------------------------------------------------------------------
// Whole files.

enum class Compression {
    None, // compression header (when the type has one) says flag 0, algorithm 1
    Zlib, // flag 2, algorithm 2, zlib stream
    Lzma, // flag 3, algorithm 3, xz container
};

// zlib stream (header, deflate, Adler-32) and xz container of data.
Bytes zlibCompress(const Bytes& data);
Bytes xzCompress(const Bytes& data);

struct SegmentOptions {
    int32_t lengthAdjust = 0;        // added to the true segmentLength
    // Compression header overrides (types 1, 2, 4, 17, 18 only); -1: derived
    // from the Compression value.
    int32_t compressionFlag = -1;
    int32_t compressionAlgorithm = -1;
    int32_t compressedLengthAdjust = 0; // added to the true compressedDataLength
    bool overrideCompressedLength = false;
    int32_t compressedLength = 0;       // written instead when overriding
};

class JtFileBuilder {
public:
    // Version text "Version <major>.<minor> JT" filled with spaces, LF CR LF at
    // bytes 76 to 78 and a space at 79.
    explicit JtFileBuilder(int32_t majorVersion, int32_t minorVersion = 0);

    int32_t majorVersion() const { return major_; }

    // Header controls.
    JtFileBuilder& versionText(const std::string& text80); // padded/cut to 80 bytes as given
    // The header's byte-order byte; default: that of the thread's default
    // order (ByteOrderScope). The header's numbers, the segment headers and
    // the TOC are written big-endian when it is 1, little-endian otherwise;
    // segment contents are written by whoever made them.
    JtFileBuilder& byteOrder(uint8_t v);
    JtFileBuilder& emptyField(int32_t v);
    JtFileBuilder& lsgSegmentId(const jt_toolkit::Guid& id); // default: set by addLsg
    // The TOC offset written instead of the true one.
    JtFileBuilder& tocOffsetOverride(int64_t offset);
    // The TOC entry count written instead of the number of entries.
    JtFileBuilder& tocCountOverride(int32_t count);
    // Bytes written between the header and the first segment (or the TOC).
    JtFileBuilder& headerPadding(size_t n);
    // Writes the TOC right after the header, before the segments, so that the
    // last segment ends the file (cutting the file then cuts that segment).
    JtFileBuilder& tocBeforeSegments(bool v = true);

    // A segment: 24-byte header (id, type, length), the compression header for
    // types 1, 2, 4, 17 and 18, then content (compressed as asked). Returns
    // its index. A TOC entry is made for it unless inToc is false.
    size_t addSegment(const jt_toolkit::Guid& id, int32_t type, const Bytes& content,
                      Compression compression = Compression::None,
                      const SegmentOptions& options = SegmentOptions(), bool inToc = true);
    // The logical scene graph segment (type 1); also sets lsgSegmentId.
    size_t addLsg(const jt_toolkit::Guid& id, const Bytes& content,
                  Compression compression = Compression::None,
                  const SegmentOptions& options = SegmentOptions());
    // A TOC entry of its own (e.g. pointing nowhere).
    JtFileBuilder& addTocEntry(const jt_toolkit::Guid& id, int64_t offset, int32_t length = 0,
                               uint32_t attributes = 0);

    Bytes build() const;
    // build() written to <tempDir()>/name; returns the path.
    std::string writeTemp(const std::string& name) const;

    // Layout facts of the last build() (valid after build()).
    int64_t segmentOffset(size_t index) const { return layout_.at(index).first; }
    int32_t segmentLength(size_t index) const { return layout_.at(index).second; }
    int64_t tocOffset() const { return tocOffset_; }
    // Size of the header: 80 + 1 + 4 + (4 or 8) + 16.
    size_t headerBytes() const { return major_ >= 10 ? 109 : 105; }
    int32_t minorVersion() const { return minor_; }

private:
    struct Segment {
        jt_toolkit::Guid id;
        int32_t type;
        Bytes content;
        Compression compression;
        SegmentOptions options;
        bool inToc;
    };
    struct ExtraEntry {
        jt_toolkit::Guid id;
        int64_t offset;
        int32_t length;
        uint32_t attributes;
    };
    Bytes segmentBytes(const Segment& s) const;
    ByteOrder numberOrder() const;

    int32_t major_;
    int32_t minor_;
    std::string versionText_;
    uint8_t byteOrder_;
    int32_t emptyField_ = 0;
    jt_toolkit::Guid lsgId_;
    bool tocOffsetOverridden_ = false;
    int64_t tocOffsetValue_ = 0;
    bool tocCountOverridden_ = false;
    int32_t tocCountValue_ = 0;
    size_t headerPadding_ = 0;
    bool tocFirst_ = false;
    std::vector<Segment> segments_;
    std::vector<ExtraEntry> extraEntries_;
    mutable std::vector<std::pair<int64_t, int32_t>> layout_;
    mutable int64_t tocOffset_ = 0;
};

// The 80-byte version text the builder writes by default.
std::string defaultVersionText(int32_t majorVersion, int32_t minorVersion);

} // namespace jt_test
