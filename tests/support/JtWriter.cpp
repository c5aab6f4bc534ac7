/*
 * Builds JT fixtures from the inside out: element bodies are plain byte strings, framing puts a
 * length and type in front, LsgBuilder joins framed elements into scene graph contents, and
 * JtFileBuilder wraps contents into segments with a header and TOC. Bodies and frames take the
 * thread's default byte order at the moment they are made, while the file builder's own numbers
 * follow its byte-order byte. A consistent file therefore needs its parts and its builder made
 * under the same ByteOrderScope. Lengths and counts are derived from what was added unless an
 * option adjusts or overrides them.
 */
#include "tests/support/JtWriter.h"

#include <stdexcept>

#include <lzma.h>
#include <zlib.h>

namespace jt_test {

using jt_toolkit::Guid;

// ---------------------------------------------------------------------------
// Element bodies

void ElementBodies::version(ByteWriter& w, int16_t v) const {
    // Major 8 falls through both branches and gets no bytes, so callers can call this
    // unconditionally at each layer of a class.
    if (major_ >= 10) w.u8(static_cast<uint8_t>(v));
    else if (major_ == 9) w.i16(v);
}

void ElementBodies::versionAlways(ByteWriter& w, int16_t v) const {
    if (major_ >= 10) w.u8(static_cast<uint8_t>(v));
    else w.i16(v);
}

namespace {

// Six rising values starting at base, so base 10 writes 10 to 15. Different bases let a test tell
// which box a reader picked up.
void bbox(ByteWriter& w, float base) {
    for (int i = 0; i < 6; ++i) w.f32(base + static_cast<float>(i));
}
void countRanges(ByteWriter& w) {
    for (int i = 0; i < 6; ++i) w.i32(i + 1);
}
void i32List(ByteWriter& w, const std::vector<int32_t>& v) {
    w.i32(static_cast<int32_t>(v.size()));
    for (int32_t x : v) w.i32(x);
}

} // namespace

// The private ...To methods append to the caller's writer so that a derived class can continue
// right behind its parent's data. With one attribute ID this layer takes 12 bytes in major 8, 14
// in major 9 and 13 in major 10.
void ElementBodies::nodeBaseTo(ByteWriter& w, const NodeFields& f) const {
    version(w);
    w.u32(f.nodeFlags);
    i32List(w, f.attributeIds);
}

void ElementBodies::groupTo(ByteWriter& w, const GroupFields& f) const {
    nodeBaseTo(w, f);
    version(w);
    i32List(w, f.childIds);
}

Bytes ElementBodies::nodeBase(const NodeFields& f) const {
    ByteWriter w;
    nodeBaseTo(w, f);
    return w.bytes();
}

Bytes ElementBodies::group(const GroupFields& f) const {
    ByteWriter w;
    groupTo(w, f);
    return w.bytes();
}

Bytes ElementBodies::partition(const PartitionFields& f) const {
    ByteWriter w;
    groupTo(w, f);
    // version() would not do here, because it would also add an I16 in major 9.
    if (major_ >= 10) w.u8(1); // no version number of its own before 10
    w.i32(f.partitionFlags);
    w.mbString(f.fileName);
    bbox(w, 0.0f);
    w.f32(2.5f); // area
    countRanges(w);
    // From major 10 on, bit 0 is still written in the flags but brings no second box.
    if (major_ <= 9 && (f.partitionFlags & 1)) bbox(w, 10.0f);
    return w.bytes();
}

Bytes ElementBodies::metaData(const GroupFields& f) const {
    ByteWriter w;
    groupTo(w, f);
    versionAlways(w);
    return w.bytes();
}

Bytes ElementBodies::part(const GroupFields& f) const {
    ByteWriter w;
    groupTo(w, f);
    // Both numbers are there in major 8 too, so what follows the group data is 8 bytes in majors 8
    // and 9 (I16, I16, I32) and 6 in major 10 (U8, U8, I32).
    versionAlways(w); // meta data
    versionAlways(w); // part
    w.i32(0);         // reserved
    return w.bytes();
}

Bytes ElementBodies::instance(const InstanceFields& f) const {
    ByteWriter w;
    nodeBaseTo(w, f);
    version(w);
    w.i32(f.childId);
    return w.bytes();
}

void ElementBodies::lodTo(ByteWriter& w, const GroupFields& f) const {
    groupTo(w, f);
    version(w);
    if (major_ <= 9) {
        // The 2 is the element count of the two floats behind it; changing one without the other
        // would shift the rest of the body.
        w.i32(2).f32(1.0f).f32(2.0f); // reserved vector
        w.i32(0);                     // reserved
    }
}

Bytes ElementBodies::lod(const GroupFields& f) const {
    ByteWriter w;
    lodTo(w, f);
    return w.bytes();
}

Bytes ElementBodies::rangeLOD(const RangeLODFields& f) const {
    ByteWriter w;
    lodTo(w, f);
    version(w);
    // The number of limits is not compared with the number of children, so a test can write lists
    // that do not match.
    w.i32(static_cast<int32_t>(f.rangeLimits.size()));
    for (float x : f.rangeLimits) w.f32(x);
    w.f32(f.center[0]).f32(f.center[1]).f32(f.center[2]);
    return w.bytes();
}

Bytes ElementBodies::switchNode(const SwitchFields& f) const {
    ByteWriter w;
    groupTo(w, f);
    versionAlways(w);
    w.i32(f.selectedChild);
    return w.bytes();
}

Bytes ElementBodies::shapeBase(const ShapeFields& f) const {
    ByteWriter w;
    nodeBaseTo(w, f);
    version(w);
    // Before major 10 two boxes follow each other, 0 to 5 and then 1 to 6. A reader that takes the
    // reserved one for the real one is off by one in each value.
    if (major_ <= 9) bbox(w, 0.0f); // reserved
    bbox(w, 1.0f);                  // untransformed
    w.f32(3.0f);                    // area
    countRanges(w);
    w.i32(100);  // size
    w.f32(0.1f); // compression level
    return w.bytes();
}

void ElementBodies::shapeVertexTo(ByteWriter& w, const ShapeFields& f) const {
    w.raw(shapeBase(f));
    // In major 8 this writes nothing, so vertexShapeVersion has no effect there; in major 10 the
    // number is written but does not change the layout.
    version(w, f.vertexShapeVersion);
    if (major_ >= 9) w.u64(0x1);
    else w.i32(1).i32(0).i32(0); // normal, texture, colour bindings
    if (major_ <= 9) w.u8(12).u8(12).u8(8).u8(0); // quantization parameters
    if (major_ == 9 && f.vertexShapeVersion != 1) w.u64(0x3);
}

Bytes ElementBodies::shapeVertex(const ShapeFields& f) const {
    ByteWriter w;
    shapeVertexTo(w, f);
    return w.bytes();
}

Bytes ElementBodies::triStripSet(const ShapeFields& f) const { return shapeVertex(f); }

void ElementBodies::attributeBaseTo(ByteWriter& w, const AttributeFields& f) const {
    version(w);
    w.u8(f.stateFlags);
    w.u32(f.fieldInhibitFlags);
    if (major_ >= 10) w.u32(f.fieldFinalFlags);
}

Bytes ElementBodies::attributeBase(const AttributeFields& f) const {
    ByteWriter w;
    attributeBaseTo(w, f);
    return w.bytes();
}

Bytes ElementBodies::material(const MaterialFields& f) const {
    ByteWriter w;
    attributeBaseTo(w, f);
    version(w, f.version);
    w.u16(f.dataFlags);
    const bool v8 = major_ == 8;
    // A single colour shrinks from four floats to its first component, 12 bytes less.
    auto colour = [&](const float* c, bool single) {
        if (single) {
            w.f32(c[0]);
        } else {
            for (int i = 0; i < 4; ++i) w.f32(c[i]);
        }
    };
    // Both bits of a mask must be set. In major 8, dataFlags 0x3 writes ambient as the one float
    // 0.1 (with the default fields), while 0x2 alone still writes four, because bit 0 is clear.
    // Diffuse has no short form.
    colour(f.ambient, v8 && (f.dataFlags & 0x3) == 0x3);
    colour(f.diffuse, false);
    colour(f.specular, v8 && (f.dataFlags & 0x5) == 0x5);
    colour(f.emission, v8 && (f.dataFlags & 0x9) == 0x9);
    w.f32(f.shininess);
    // The version number decides in major 9 only: major 10 writes reflectivity even for version 1,
    // and major 8 does not write it at all.
    if (major_ == 10 || (major_ == 9 && f.version == 2)) w.f32(f.reflectivity);
    if (major_ == 10) w.f32(0.0f);
    return w.bytes();
}

Bytes ElementBodies::geometricTransform(const TransformFields& f) const {
    ByteWriter w;
    attributeBaseTo(w, f);
    version(w);
    w.u16(f.storedValuesMask);
    // Elements left out take no space, so the reader has to place the values by the mask. With
    // mask 0x000E, bits 3, 2 and 1 are set and just elements 12, 13 and 14 are written, in that
    // order.
    for (int i = 0; i < 16; ++i) {
        if ((f.storedValuesMask & (1u << (15 - i))) == 0) continue;
        if (major_ >= 9) w.f64(f.matrix[i]);
        else w.f32(static_cast<float>(f.matrix[i]));
    }
    return w.bytes();
}

Bytes ElementBodies::propertyBase(uint32_t stateFlags) const {
    ByteWriter w;
    version(w);
    w.u32(stateFlags);
    return w.bytes();
}

Bytes ElementBodies::propertyInteger(int32_t value) const {
    ByteWriter w;
    // propertyBase() uses a writer of its own. It takes the same thread default as w, so the two
    // parts agree in byte order.
    w.raw(propertyBase());
    version(w);
    w.i32(value);
    return w.bytes();
}

Bytes ElementBodies::propertyFloat(float value) const {
    ByteWriter w;
    w.raw(propertyBase());
    version(w);
    w.f32(value);
    return w.bytes();
}

Bytes ElementBodies::propertyString(const std::string& value) const {
    ByteWriter w;
    w.raw(propertyBase());
    version(w);
    w.mbString(value);
    return w.bytes();
}

Bytes ElementBodies::propertyDate(const DateFields& f) const {
    ByteWriter w;
    w.raw(propertyBase());
    // The version number and the trailing float are independent: setting version to 3 does not add
    // the float, trailingFloat does.
    version(w, f.version);
    w.i16(f.year).i16(f.month).i16(f.day).i16(f.hour).i16(f.minute).i16(f.second);
    if (f.trailingFloat) w.f32(f.trailing);
    return w.bytes();
}

// Behind the property base this adds 20 bytes in major 8 (GUID, type), 30 in major 9 (I16 version,
// GUID, type, payload ID, reserved) and 25 in major 10 (U8 version, GUID, type, payload ID).
Bytes ElementBodies::propertyLateLoaded(const Guid& segmentId, int32_t segmentType,
                                        int32_t payloadObjectId) const {
    ByteWriter w;
    w.raw(propertyBase());
    version(w);
    w.guid(segmentId);
    w.i32(segmentType);
    if (major_ >= 9) w.i32(payloadObjectId);
    if (major_ == 9) w.i32(0); // reserved
    return w.bytes();
}

// ---------------------------------------------------------------------------
// Framing

Bytes frameElement(const Guid& typeId, int32_t objectId, const Bytes& body, const FrameOptions& o) {
    ByteWriter w;
    // The length counts from the type GUID on and leaves out its own four bytes. A 10-byte body
    // with an object ID gives 16 + 1 + 4 + 10 = 31, in a frame of 35 bytes.
    const int32_t length = 16 + 1 + (o.withObjectId ? 4 : 0) + static_cast<int32_t>(body.size());
    w.i32(length + o.lengthAdjust);
    w.guid(typeId);
    w.u8(o.objectBaseType);
    if (o.withObjectId) w.i32(objectId);
    w.raw(body);
    return w.bytes();
}

Bytes frameLateLoaded(int32_t majorVersion, const Guid& typeId, int32_t objectId, const Bytes& body) {
    FrameOptions o;
    o.withObjectId = majorVersion > 8;
    return frameElement(typeId, objectId, body, o);
}

Bytes endOfElements() {
    ByteWriter w;
    // The length covers the GUID alone, as no base type or object ID follows. The 0xFF bytes read
    // the same in either byte order.
    w.i32(16);
    w.fill(0xFF, 16);
    return w.bytes();
}

Bytes segmentTrailer(int32_t majorVersion) {
    ByteWriter w;
    w.raw(endOfElements());
    if (majorVersion >= 9) w.i16(1).i32(0);
    return w.bytes();
}

// ---------------------------------------------------------------------------
// LSG contents

LsgBuilder& LsgBuilder::addGraph(const Guid& typeId, int32_t objectId, const Bytes& body,
                                 const FrameOptions& options) {
    // Framing happens now, so the element takes the byte order in force at this call, whereas the
    // end markers and the property table take the one in force when bytes() runs.
    graph_.push_back(frameElement(typeId, objectId, body, options));
    return *this;
}
LsgBuilder& LsgBuilder::addGraphRaw(const Bytes& framed) {
    graph_.push_back(framed);
    return *this;
}
LsgBuilder& LsgBuilder::addAtom(const Guid& typeId, int32_t objectId, const Bytes& body,
                                const FrameOptions& options) {
    atoms_.push_back(frameElement(typeId, objectId, body, options));
    return *this;
}
LsgBuilder& LsgBuilder::addAtomRaw(const Bytes& framed) {
    atoms_.push_back(framed);
    return *this;
}
LsgBuilder& LsgBuilder::addProperties(int32_t nodeId,
                                      const std::vector<std::pair<int32_t, int32_t>>& pairs) {
    // Entries are not merged: adding the same node twice writes two table entries, and both are
    // counted.
    table_.emplace_back(nodeId, pairs);
    return *this;
}

Bytes LsgBuilder::bytes() const {
    ByteWriter w;
    for (const Bytes& e : graph_) w.raw(e);
    // Both end markers are written even when a list is empty, since they are what separates graph
    // elements, atoms and the property table.
    w.raw(endOfElements());
    for (const Bytes& e : atoms_) w.raw(e);
    w.raw(endOfElements());
    w.i16(tableVersion_);
    w.i32(countOverride_ ? countValue_ : static_cast<int32_t>(table_.size()));
    for (const auto& entry : table_) {
        w.i32(entry.first);
        // Pairs have no count of their own; the key 0 below ends them. Node 1 with the pair (10,
        // 11) becomes 1, 10, 11, 0. A pair whose key is 0 would look like the end of the list.
        for (const auto& kv : entry.second) w.i32(kv.first).i32(kv.second);
        w.i32(0);
    }
    w.raw(trailing_);
    return w.bytes();
}

// ---------------------------------------------------------------------------
// Compression

Bytes zlibCompress(const Bytes& data) {
    // size goes in as the capacity, the worst case for this input, and comes back as the number of
    // bytes used; without the later resize the stream would carry zero padding.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

Bytes xzCompress(const Bytes& data) {
    Bytes out(lzma_stream_buffer_bound(data.size()));
    // The encoder starts writing at pos and moves it forward, so it must begin at 0 and ends as
    // the stream's length.
    size_t pos = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), out.data(),
                                &pos, out.size()) != LZMA_OK)
        throw std::runtime_error("lzma_easy_buffer_encode failed");
    out.resize(pos);
    return out;
}

// ---------------------------------------------------------------------------
// Files

std::string defaultVersionText(int32_t majorVersion, int32_t minorVersion) {
    std::string t = "Version " + std::to_string(majorVersion) + "." + std::to_string(minorVersion) + " JT";
    // 76 characters plus the four below make the 80 bytes of the field. "Version 9.5 JT" has 14
    // characters and so gets 62 spaces.
    t.resize(76, ' ');
    t += "\n\r\n ";
    return t;
}

// The byte order is taken from the thread here, so a scope opened or closed later does not change
// this builder; byteOrder() does.
JtFileBuilder::JtFileBuilder(int32_t majorVersion, int32_t minorVersion)
    : major_(majorVersion), minor_(minorVersion),
      versionText_(defaultVersionText(majorVersion, minorVersion)),
      byteOrder_(byteOrderByte(defaultByteOrder())) {}

ByteOrder JtFileBuilder::numberOrder() const {
    return byteOrder_ == 1 ? ByteOrder::Big : ByteOrder::Little;
}

JtFileBuilder& JtFileBuilder::versionText(const std::string& text80) {
    versionText_ = text80;
    // build() copies 80 bytes from this string without looking at its length, so it must have at
    // least that many.
    versionText_.resize(80, ' ');
    return *this;
}
JtFileBuilder& JtFileBuilder::byteOrder(uint8_t v) {
    byteOrder_ = v;
    return *this;
}
JtFileBuilder& JtFileBuilder::emptyField(int32_t v) {
    emptyField_ = v;
    return *this;
}
JtFileBuilder& JtFileBuilder::lsgSegmentId(const Guid& id) {
    lsgId_ = id;
    return *this;
}
JtFileBuilder& JtFileBuilder::tocOffsetOverride(int64_t offset) {
    // A separate flag marks the override, so that 0 and negative offsets can be written too.
    tocOffsetOverridden_ = true;
    tocOffsetValue_ = offset;
    return *this;
}
JtFileBuilder& JtFileBuilder::tocCountOverride(int32_t count) {
    tocCountOverridden_ = true;
    tocCountValue_ = count;
    return *this;
}
JtFileBuilder& JtFileBuilder::headerPadding(size_t n) {
    headerPadding_ = n;
    return *this;
}

size_t JtFileBuilder::addSegment(const Guid& id, int32_t type, const Bytes& content,
                                 Compression compression, const SegmentOptions& options, bool inToc) {
    segments_.push_back(Segment{id, type, content, compression, options, inToc});
    // The index counts segments kept out of the TOC as well, and is the one segmentOffset() and
    // segmentLength() expect.
    return segments_.size() - 1;
}

size_t JtFileBuilder::addLsg(const Guid& id, const Bytes& content, Compression compression,
                             const SegmentOptions& options) {
    // When called more than once, the last ID ends up in the header, though each segment is still
    // written.
    lsgId_ = id;
    return addSegment(id, 1, content, compression, options);
}

JtFileBuilder& JtFileBuilder::addTocEntry(const Guid& id, int64_t offset, int32_t length,
                                          uint32_t attributes) {
    extraEntries_.push_back(ExtraEntry{id, offset, length, attributes});
    return *this;
}

Bytes JtFileBuilder::segmentBytes(const Segment& s) const {
    // Other types get their content as it is, and for them the compression argument and the
    // compression header options have no effect.
    const bool compressionHeader =
        s.type == 1 || s.type == 2 || s.type == 4 || s.type == 17 || s.type == 18;
    ByteWriter data(numberOrder());
    if (compressionHeader) {
        Bytes payload = s.content;
        int32_t flag = 0, algorithm = 1;
        if (s.compression == Compression::Zlib) {
            payload = zlibCompress(s.content);
            flag = algorithm = 2;
        } else if (s.compression == Compression::Lzma) {
            payload = xzCompress(s.content);
            flag = algorithm = 3;
        }
        // Overrides change just the numbers written; the payload stays compressed as the
        // Compression value asked. Negative values mean "derived", so they cannot be written this
        // way.
        if (s.options.compressionFlag >= 0) flag = s.options.compressionFlag;
        if (s.options.compressionAlgorithm >= 0) algorithm = s.options.compressionAlgorithm;
        // The 1 is the algorithm byte, which belongs to the counted data: a 100-byte payload gives
        // 101. An overriding length replaces the whole sum, including the adjustment.
        const int32_t cdl = s.options.overrideCompressedLength
                                ? s.options.compressedLength
                                : static_cast<int32_t>(payload.size()) + 1 + s.options.compressedLengthAdjust;
        data.i32(flag).i32(cdl).u8(static_cast<uint8_t>(algorithm));
        data.raw(payload);
    } else {
        data.raw(s.content);
    }
    ByteWriter w(numberOrder());
    w.guid(s.id);
    w.i32(s.type);
    // The length includes the 24-byte header itself (GUID 16, type 4, length 4), so 100 bytes of
    // plain content give 124.
    w.i32(static_cast<int32_t>(24 + data.size()) + s.options.lengthAdjust);
    w.raw(data);
    return w.bytes();
}

JtFileBuilder& JtFileBuilder::tocBeforeSegments(bool v) {
    tocFirst_ = v;
    return *this;
}

// Can be called repeatedly. Although const, it refreshes layout_ and tocOffset_, so the layout
// getters describe the latest call and not setters or segments used after it.
Bytes JtFileBuilder::build() const {
    ByteWriter w(numberOrder());
    w.raw(versionText_.data(), 80);
    w.u8(byteOrder_);
    w.i32(emptyField_);
    // The TOC offset is unknown until the segments have been sized, so a zero of the right width
    // holds its place and is patched below.
    const size_t tocOffsetAt = w.size();
    if (major_ >= 10) w.i64(0);
    else w.i32(0);
    w.guid(lsgId_);
    w.fill(0, headerPadding_);

    std::vector<Bytes> segs;
    std::vector<int32_t> segLengths;
    for (const Segment& s : segments_) {
        segs.push_back(segmentBytes(s));
        // The adjusted length goes into the TOC entry too, so it agrees with the one in the
        // segment header even when both are wrong on purpose.
        segLengths.push_back(static_cast<int32_t>(segs.back().size()) + s.options.lengthAdjust);
    }
    int32_t count = 0;
    for (const Segment& s : segments_) count += s.inToc ? 1 : 0;
    count += static_cast<int32_t>(extraEntries_.size());
    // An entry is GUID 16, offset 8 or 4, length 4 and attributes 4, behind a 4-byte count. Three
    // entries in major 10 take 4 + 3 * 32 = 100 bytes. The real count is used, not the override,
    // because that many entries are written.
    const size_t tocBytes = 4 + static_cast<size_t>(count) * (major_ >= 10 ? 32 : 28);

    // Where each segment goes.
    layout_.clear();
    // In major 9 without padding, w holds 105 bytes here. One segment with a TOC entry starts at
    // 105 when the TOC comes last, and at 105 + 32 = 137 when it comes first.
    size_t at = w.size() + (tocFirst_ ? tocBytes : 0);
    for (size_t i = 0; i < segs.size(); ++i) {
        layout_.emplace_back(static_cast<int64_t>(at), segLengths[i]);
        // Moves on by the real size and not the adjusted length, so later offsets stay true behind
        // a segment with a false length.
        at += segs[i].size();
    }
    // Holds the true position even if another offset is written to the header, so tests can
    // compare the two.
    tocOffset_ = tocFirst_ ? static_cast<int64_t>(w.size()) : static_cast<int64_t>(at);
    const int64_t written = tocOffsetOverridden_ ? tocOffsetValue_ : tocOffset_;
    // The patch must have the width of the placeholder, or it would run into the LSG segment ID.
    // Before major 10 an override is cut to 32 bits.
    if (major_ >= 10) w.patchI64(tocOffsetAt, written);
    else w.patchI32(tocOffsetAt, static_cast<int32_t>(written));

    auto writeToc = [&]() {
        w.i32(tocCountOverridden_ ? tocCountValue_ : count);
        auto entry = [&](const Guid& id, int64_t offset, int32_t length, uint32_t attributes) {
            w.guid(id);
            if (major_ >= 10) w.i64(offset);
            else w.i32(static_cast<int32_t>(offset));
            w.i32(length);
            w.u32(attributes);
        };
        // layout_ has one element per segment, including those not in the TOC, which is why both
        // lists share the index i.
        for (size_t i = 0; i < segments_.size(); ++i)
            if (segments_[i].inToc) entry(segments_[i].id, layout_[i].first, layout_[i].second, 0);
        for (const ExtraEntry& e : extraEntries_) entry(e.id, e.offset, e.length, e.attributes);
    };
    // The offsets above assume this order and exactly tocBytes bytes of TOC; a change to the entry
    // layout has to be made in both places.
    if (tocFirst_) writeToc();
    for (const Bytes& b : segs) w.raw(b);
    if (!tocFirst_) writeToc();
    return w.bytes();
}

std::string JtFileBuilder::writeTemp(const std::string& name) const { return writeTempFile(name, build()); }

} // namespace jt_test
