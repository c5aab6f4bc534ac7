#pragma once
// The opened JT file as the rest of the system sees it: version, table of
// contents and the logical scene graph's tables by object ID. The file is not
// held open; every operation that reads opens its own stream.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jt_toolkit/elements/Attributes.h"
#include "jt_toolkit/elements/NodeLookup.h"
#include "jt_toolkit/elements/Nodes.h"
#include "jt_toolkit/file/FileHeader.h"
#include "jt_toolkit/file/IdTable.h"

namespace jt_toolkit {

class DataReader;
struct MemoryFile;

// Fills the element factory with the 23 element classes, once per process
// (thread-safe).
void registerElementClasses();

class JtFile : public NodeLookup {
public:
    explicit JtFile(const std::string& fileName);
    virtual ~JtFile() = default;

    // Opens and reads header, TOC and the LSG segment; the root partition or
    // an empty handle. A file of at most wholeFileLimit() bytes is read whole
    // at once and closed; its late-loaded segments are then read from those
    // bytes. Larger files are read as streams, and each late load opens the
    // file again.
    std::shared_ptr<NodePartition> openInit();
    static constexpr int64_t kDefaultWholeFileLimit = int64_t(1) << 20;
    int64_t wholeFileLimit() const { return wholeFileLimit_; }
    // Takes effect at the next openInit (-1: every file as a stream).
    void setWholeFileLimit(int64_t bytes) { wholeFileLimit_ = bytes; }

    // Called by openInit once the table of contents is read, before the
    // scene graph is: a reader that decodes segments on other threads can
    // make them ready meanwhile.
    void setTocRead(std::function<void(const JtFile&)> tocRead) { tocRead_ = std::move(tocRead); }

    std::shared_ptr<NodeBase> findElement(int32_t objectId) override;
    std::vector<std::shared_ptr<AttributeBase>> getAttributes(const NodeBase& node) const;
    std::vector<std::pair<std::shared_ptr<PropertyString>, std::shared_ptr<PropertyBase>>>
    getProperties(const NodeBase& node) const;
    // The pairs of getProperties, in their order, handed to f(key, value)
    // without making handles; f returns false to stop.
    template <class F>
    void forEachProperty(const NodeBase& node, F&& f) const {
        auto entry = propertyTable_.find(node.objectId);
        if (entry == propertyTable_.end()) return;
        for (const auto& kv : entry->second) {
            auto key = propertyAtoms_.find(kv.first);
            auto value = propertyAtoms_.find(kv.second);
            if (key == propertyAtoms_.end() || value == propertyAtoms_.end()) continue;
            const PropertyString* keyAtom = elementAs<PropertyString>(static_cast<const Object*>(key->second.get()));
            const PropertyBase* valueAtom = elementAs<PropertyBase>(static_cast<const Object*>(value->second.get()));
            if (keyAtom && valueAtom && !f(*keyAtom, *valueAtom)) return;
        }
    }
    // The graph element (node or attribute) with objectId, or null; no
    // handle is made.
    const Object* graphElement(int32_t objectId) const {
        auto it = elements_.find(objectId);
        return it == elements_.end() ? nullptr : it->second.get();
    }
    // The first element of the segment whose TOC entry carries segmentId.
    // Reads of one file are bounded in all by a multiple of its size
    // (limits::kMaxLateLoadedBytesPerFileByte); past it the load fails.
    ElementHandle loadLateLoadedSegment(const Guid& segmentId);

    // The two halves of loadLateLoadedSegment, for loads decoded ahead on
    // other threads. chargeLateLoadedSegment charges one load against the
    // same budget, with the same line when it is first exceeded, as if the
    // file were fileBytes long (fileSize()); call it where the load would
    // happen, on one thread. readLateLoadedSegment only reads (no charge) and
    // may run on several threads at once while the graph is walked.
    enum class LateLoadGrant { NoSegment, Refused, Granted };
    LateLoadGrant chargeLateLoadedSegment(const Guid& segmentId, int64_t fileBytes);
    ElementHandle readLateLoadedSegment(const Guid& segmentId);
    // The file's length now, 0 when it cannot be told.
    int64_t fileSize() const;

    // Segment and element framing.
    // streamSize: the stream's length when known, else -1.
    ElementHandle readSegment(std::istream& stream, int64_t segmentOffset, bool isLsgSegment,
                              int64_t streamSize = -1);
    // The same from a file held in memory.
    ElementHandle readSegment(MemoryFile& file, int64_t segmentOffset, bool isLsgSegment, int64_t streamSize = -1);
    static bool readElement(DataReader& reader, ElementHandle& handle, int32_t majorVersion,
                            int32_t minorVersion, int32_t* objectIdOut);
    bool readLsgSegment(DataReader& reader, ElementHandle& first);

    const std::string& fileName() const { return fileName_; }
    int32_t majorVersion() const { return majorVersion_; }
    int32_t minorVersion() const { return minorVersion_; }
    // Byte order 1 of the header: the file's numbers are big-endian.
    bool bigEndian() const { return bigEndian_; }
    const Guid& lsgSegmentId() const { return lsgSegmentId_; }
    const std::vector<TocEntry>& toc() const { return toc_; }
    using PropertyPairs = std::vector<std::pair<int32_t, int32_t>>;
    const IdTable<ElementHandle>& elements() const { return elements_; }
    const IdTable<ElementHandle>& propertyAtoms() const { return propertyAtoms_; }
    const IdTable<PropertyPairs>& propertyTable() const { return propertyTable_; }

private:
    // Header, TOC and the LSG segment from stream (a file stream or a file
    // held in memory), standing at offset 0.
    template <class Source>
    std::shared_ptr<NodePartition> readInit(Source& stream);
    // positionalFd: a descriptor open on the file a stream reads (-1: none),
    // for its large reads (DataFileReader::setPositionalFile).
    template <class Source>
    ElementHandle readSegmentFrom(Source& stream, int64_t segmentOffset, bool isLsgSegment, int64_t streamSize,
                                  int positionalFd = -1);
    // Charges one load of entry; false (with the line, once) past the budget.
    bool chargeLoad(const TocEntry& entry, int64_t fileBytes);
    // Opens the file and reads the segment, charging it first when charge.
    ElementHandle readLateLoaded(const Guid& segmentId, bool charge);

    std::string fileName_;
    // The file's length when openInit opened it (-1 before); the segment
    // readers of openInit take it rather than each seeking to the end.
    int64_t fileSize_ = -1;
    int64_t wholeFileLimit_ = kDefaultWholeFileLimit;
    std::function<void(const JtFile&)> tocRead_;
    // The whole file (fileSize_ bytes) when openInit read it at once.
    std::unique_ptr<uint8_t[]> bytes_;
    int32_t majorVersion_ = 0;
    bool bigEndian_ = false;
    int32_t minorVersion_ = 0;
    Guid lsgSegmentId_;
    std::vector<TocEntry> toc_;
    IdTable<ElementHandle> elements_;
    IdTable<ElementHandle> propertyAtoms_;
    IdTable<PropertyPairs> propertyTable_;
    // Bytes charged to late-loaded segment reads so far (see Limits.h).
    int64_t lateLoadedBytes_ = 0;
    bool lateLoadedBudgetReported_ = false;
};

} // namespace jt_toolkit
