#include "jt_toolkit/file/JtFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <type_traits>

#include "jt_toolkit/io/DataLZMAInflate.h"
#include "jt_toolkit/io/DataZLibInflate.h"
#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/io/SourceReader.h"
#include "jt_toolkit/io/Diagnostics.h"

namespace jt_toolkit {

namespace {

// Segment types that carry a compression header: logical scene graph, JT
// B-Rep, meta data, XT B-Rep and wireframe segments.
bool hasCompressionHeader(int32_t segmentType) {
    return segmentType == 1 || segmentType == 2 || segmentType == 4 || segmentType == 17 ||
           segmentType == 18;
}

constexpr int32_t kSegmentHeaderBytes = 24;

// The compressed byte count that follows the algorithm byte; -1 when the
// declared length cannot be one.
int32_t compressedByteCount(int32_t compressedDataLength) {
    return compressedDataLength >= 1 ? compressedDataLength - 1 : -1;
}

// What a segment of one element holds after it in real files: the 20-byte
// end-of-elements marker (I32 length 16, the all-ones type ID) and, from
// major version 9 on, an empty property table (I16 version number, I32
// count 0): 20 bytes in JT 8, 26 in JT 9 and 10. True when exactly those
// bytes remain (bytesLeft) and they read as those fields.
bool readSegmentTrailer(DataReader& reader, int64_t bytesLeft, int32_t majorVersion) {
    if (bytesLeft != (majorVersion >= 9 ? 26 : 20)) return false;
    int32_t length = 0;
    Guid typeId;
    if (!readValue(reader, length) || !readValue(reader, typeId) || length != 16 || !(typeId == EndOfElementsGuid))
        return false;
    if (majorVersion < 9) return true;
    int16_t version = 0;
    int32_t count = -1;
    return readValue(reader, version) && readValue(reader, count) && count == 0;
}

const TocEntry* findTocEntry(const std::vector<TocEntry>& toc, const Guid& segmentId) {
    for (const TocEntry& e : toc)
        if (e.segmentId == segmentId) return &e;
    return nullptr;
}

} // namespace

JtFile::JtFile(const std::string& fileName) : fileName_(fileName) { registerElementClasses(); }

namespace {

// Reads the whole file at path into bytes when it is a regular file of 1 to
// limit bytes; false (nothing kept) otherwise, or when it cannot be opened
// or read as its length says. Four system calls: open, its length, one
// read, close.
bool readWholeFile(const std::string& path, int64_t limit, std::unique_ptr<uint8_t[]>& bytes, int64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool whole = false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= limit) {
        const size_t length = static_cast<size_t>(st.st_size);
        std::unique_ptr<uint8_t[]> held(new uint8_t[length]);
        size_t got = 0;
        while (got < length) {
            const ssize_t n = ::read(fd, held.get() + got, length - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got == length) {
            bytes = std::move(held);
            size = static_cast<int64_t>(length);
            whole = true;
        }
    }
    ::close(fd);
    return whole;
}

} // namespace

std::shared_ptr<NodePartition> JtFile::openInit() {
    fileSize_ = -1;
    bytes_.reset();
    majorVersion_ = 0;
    minorVersion_ = 0;
    bigEndian_ = false;
    toc_.clear();
    elements_.clear();
    propertyAtoms_.clear();
    propertyTable_.clear();

    // A small file is read whole with one read; the header, the table of
    // contents and every segment, late-loaded ones included, are then read
    // from memory without opening the file again.
    int64_t size = -1;
    if (wholeFileLimit_ >= 0 && readWholeFile(fileName_, wholeFileLimit_, bytes_, size)) {
        fileSize_ = size;
        MemoryFile file(bytes_.get(), fileSize_);
        return readInit(file);
    }

    std::ifstream stream(fileName_, std::ios::in | std::ios::binary);
    if (!stream.is_open()) {
        logWarning() << "Failed open the file: " << fileName_;
        return nullptr;
    }
    stream.seekg(0, std::ios::end);
    const std::streampos end = stream.tellg();
    stream.seekg(0, std::ios::beg);
    if (end != std::streampos(-1) && stream) fileSize_ = static_cast<int64_t>(end);
    else stream.clear();
    return readInit(static_cast<std::istream&>(stream));
}

template <class Source>
std::shared_ptr<NodePartition> JtFile::readInit(Source& stream) {
    int64_t tocOffset = 0;
    if (!readHeader(stream, majorVersion_, minorVersion_, tocOffset, lsgSegmentId_, bigEndian_, fileSize_))
        return nullptr;
    if (!readToc(stream, majorVersion_, tocOffset, bigEndian_, toc_, fileSize_)) return nullptr;
    if (tocRead_) tocRead_(*this);
    const TocEntry* lsg = findTocEntry(toc_, lsgSegmentId_);
    if (!lsg) return nullptr;
    stream.clear();
    const ElementHandle root = readSegmentFrom(stream, lsg->segmentOffset, true, fileSize_);
    return elementCast<NodePartition>(root);
}

ElementHandle JtFile::readSegment(std::istream& stream, int64_t segmentOffset, bool isLsgSegment,
                                  int64_t streamSize) {
    return readSegmentFrom(stream, segmentOffset, isLsgSegment, streamSize);
}

ElementHandle JtFile::readSegment(MemoryFile& file, int64_t segmentOffset, bool isLsgSegment, int64_t streamSize) {
    return readSegmentFrom(file, segmentOffset, isLsgSegment, streamSize);
}

template <class Source>
ElementHandle JtFile::readSegmentFrom(Source& stream, int64_t segmentOffset, bool isLsgSegment, int64_t streamSize,
                                      int positionalFd) {
    typename SourceReader<Source>::type fileReader(&stream, segmentOffset, streamSize);
    if constexpr (std::is_same<Source, std::istream>::value) fileReader.setPositionalFile(positionalFd);
    // The segment's numbers, and those of its compressed contents (the
    // inflating readers take the order over), are in the file's byte order.
    fileReader.setBigEndian(bigEndian_);
    Guid segmentId;
    int32_t segmentType = 0;
    int32_t segmentLength = 0;
    if (!readValue(fileReader, segmentId) || !readValue(fileReader, segmentType) ||
        !readValue(fileReader, segmentLength)) {
        logWarning() << "Failed read the segment header at offset " << static_cast<uint64_t>(segmentOffset);
        return nullptr;
    }
    const int64_t start = fileReader.tell();
    // What the file really holds of the segment; the declared length may
    // claim more.
    const int64_t fileHolds = kSegmentHeaderBytes + fileReader.bytesLeft();
    const int64_t heldBytes = std::min<int64_t>(segmentLength, fileHolds);
    limits::ValueBudget budget(limits::ValueBudget::forSegment(heldBytes));

    std::unique_ptr<DataReader> inflater;
    // End of the compressed data (counted from the segment's start) when an
    // inflating reader is made: 32 header bytes, then Compressed Data Length
    // bytes from the algorithm byte on.
    int64_t compressedEnd = -1;
    if (hasCompressionHeader(segmentType)) {
        int32_t compressionFlag = 0;
        int32_t compressedDataLength = 0;
        uint8_t compressionAlgorithm = 0;
        if (!readValue(fileReader, compressionFlag) || !readValue(fileReader, compressedDataLength) ||
            !readValue(fileReader, compressionAlgorithm)) {
            logWarning() << "Failed read compression flags of segment with offset "
                      << static_cast<uint64_t>(segmentOffset);
            return nullptr;
        }
        // The declared compressed size is checked twice: the inflating
        // reader is not created for a count the file cannot hold, and what it
        // fetched (in chunks of at most 32768 bytes, never past the count) is
        // held to the segment's length by the overrun check below.
        const int32_t count = compressedByteCount(compressedDataLength);
        if (compressionFlag == 2 && compressionAlgorithm == 2) {
            auto z = std::make_unique<DataZLibInflate>(&fileReader, count);
            if (!z->ok()) {
                logWarning() << "Error created DataZlibInflate!";
                return nullptr;
            }
            inflater = std::move(z);
        } else if (compressionFlag == 3 && compressionAlgorithm == 3) {
            auto x = std::make_unique<DataLZMAInflate>(&fileReader, count);
            if (!x->ok()) {
                logWarning() << "Error created DataLZMAInflate!";
                return nullptr;
            }
            inflater = std::move(x);
        }
        if (inflater) compressedEnd = kSegmentHeaderBytes + 8 + int64_t(compressedDataLength);
    }

    DataReader& content = inflater ? *inflater : static_cast<DataReader&>(fileReader);
    ElementHandle result;
    const bool ok = isLsgSegment
                        ? readLsgSegment(content, result)
                        : readElement(content, result, majorVersion_, minorVersion_, nullptr);
    inflater.reset();

    // A read that ran into the end of the file leaves the stream failed;
    // clear it so the position reached can be told.
    if (!stream) stream.clear();
    int64_t consumed = static_cast<int64_t>(fileReader.tell()) - start + kSegmentHeaderBytes;
    // A late-loaded segment read as it stands: the end-of-elements marker
    // (and property table) after its element are consumed, not reported.
    if (ok && !isLsgSegment && compressedEnd < 0 && consumed < segmentLength) {
        if (readSegmentTrailer(fileReader, segmentLength - consumed, majorVersion_)) consumed = segmentLength;
        if (!stream) stream.clear();
    }
    if (consumed > segmentLength) {
        // Real writers declare a compressed segment shorter than its own
        // compressed stream. Such a segment is kept when its content read
        // completely and the bytes fetched stayed within the declared
        // compressed length and within the file.
        if (ok && compressedEnd >= 0 && consumed <= compressedEnd && consumed <= fileHolds) {
            logWarning() << "Warning: " << static_cast<int32_t>(consumed - segmentLength)
                         << " extra bytes were read after end of the segment, kept";
            return result;
        }
        logWarning() << "Error: " << static_cast<int32_t>(consumed - segmentLength)
                  << " extra bytes were read after end of the segment";
        return nullptr;
    }
    if (consumed < segmentLength) {
        logWarning() << "Warning: " << static_cast<int32_t>(segmentLength - consumed)
                  << " segment bytes remained after reading, ignored";
    }
    return ok ? result : nullptr;
}

bool JtFile::readElement(DataReader& reader, ElementHandle& handle, int32_t majorVersion,
                         int32_t minorVersion, int32_t* objectIdOut) {
    int32_t elementLength = 0;
    Guid objectTypeId;
    if (!readValue(reader, elementLength) || !readValue(reader, objectTypeId)) {
        logWarning() << "Failed to read element header.";
        return false;
    }
    const int64_t start = static_cast<int64_t>(reader.tell()) - 16;

    if (objectTypeId == EndOfElementsGuid) {
        handle.reset();
        if (objectIdOut) *objectIdOut = -1;
        return true;
    }
    uint8_t objectBaseType = 0;
    if (!readValue(reader, objectBaseType)) return false;
    int32_t objectId = -1;
    if (objectIdOut) {
        if (!readValue(reader, *objectIdOut)) return false;
        objectId = *objectIdOut;
    } else if (majorVersion > 8) {
        if (!readValue(reader, objectId)) return false;
    }

    handle = ElementFactory::instance().create(objectTypeId, objectId);
    if (!handle) {
        logInfo() << "Unknown object: " << objectTypeId.toString();
        const int64_t rest = static_cast<int64_t>(elementLength) + start - reader.tell();
        // A length shorter than the header already read would move back into
        // this element and read it again; one past the data cannot be passed.
        if (rest < 0 || rest > reader.bytesLeft()) return false;
        return reader.skip(static_cast<int32_t>(rest));
    }

    if (!handle->read(reader, majorVersion, minorVersion)) return false;

    const int64_t consumed = static_cast<int64_t>(reader.tell()) - start;
    if (consumed > elementLength) {
        logWarning() << "Error: " << static_cast<int32_t>(consumed - elementLength)
                  << " extra bytes were read after end of the element";
        return false;
    }
    if (consumed < elementLength) {
        const int64_t rest = elementLength - consumed;
        // Fields that real files carry after the published layout are read
        // as what they are; any other leftover is reported and passed over.
        if (handle->readTrailingFields(reader, static_cast<int32_t>(rest), majorVersion, minorVersion) &&
            static_cast<int64_t>(reader.tell()) - start == elementLength)
            return true;
        logWarning() << "Warning: " << static_cast<int32_t>(rest)
                  << " element bytes remained after reading, corrected";
        const int64_t left = elementLength - (static_cast<int64_t>(reader.tell()) - start);
        if (left < 0 || left > reader.bytesLeft()) return false;
        return reader.skip(static_cast<int32_t>(left));
    }
    return true;
}

namespace {

// Reads elements up to the end-of-elements marker into table; the element
// first read under an object ID stays. first, when given, receives the first
// element of the list. An element of an unknown type (already passed over)
// does not end the list unless its object ID is -1.
bool readElementList(DataReader& reader, int32_t majorVersion, int32_t minorVersion, IdTable<ElementHandle>& table,
                     ElementHandle* first, const char* failure) {
    table.clear();
    while (true) {
        ElementHandle element;
        int32_t objectId = -1;
        if (!JtFile::readElement(reader, element, majorVersion, minorVersion, &objectId)) {
            logWarning() << failure;
            table.finish();
            return false;
        }
        if (!element) {
            if (objectId == -1) {
                table.finish();
                return true;
            }
            continue;
        }
        if (first && !*first) *first = element;
        table.add(objectId, std::move(element));
    }
}

} // namespace

bool JtFile::readLsgSegment(DataReader& reader, ElementHandle& first) {
    // Graph elements (nodes and attributes), then property atoms.
    first.reset();
    if (!readElementList(reader, majorVersion_, minorVersion_, elements_, &first,
                         "Failed to read LSG graph elements") ||
        !readElementList(reader, majorVersion_, minorVersion_, propertyAtoms_, nullptr,
                         "Failed to read property atom elements"))
        return false;

    int16_t tableVersion = 0;
    int32_t rawCount = 0;
    if (!readValue(reader, tableVersion) || !readValue(reader, rawCount)) {
        logWarning() << "Failed to read property table";
        return false;
    }
    const uint32_t count = static_cast<uint32_t>(rawCount);
    // The count is checked against the bytes left: each entry holds at
    // least its node ID and the closing key 0 (8 bytes). Nothing is reserved
    // from it; entries are read one by one, at most one more than the data
    // can hold, so a count beyond the data fails where the data ends and
    // the message names the field that could not be read.
    const int64_t entries = std::min<int64_t>(count, reader.bytesLeft() / 8 + 1);
    propertyTable_.clear();
    for (int64_t i = 0; i < entries; ++i) {
        int32_t nodeId = 0;
        if (!readValue(reader, nodeId)) {
            logWarning() << "Failed to read property table object id";
            propertyTable_.finish();
            return false;
        }
        PropertyPairs pairs;
        while (true) {
            int32_t key = 0;
            if (!readValue(reader, key)) {
                logWarning() << "Failed to read property table property key";
                propertyTable_.finish();
                return false;
            }
            if (key == 0) break;
            int32_t value = 0;
            if (!readValue(reader, value)) {
                logWarning() << "Failed to read property table property value";
                propertyTable_.finish();
                return false;
            }
            pairs.emplace_back(key, value);
        }
        propertyTable_.add(nodeId, std::move(pairs));
    }
    propertyTable_.finish();
    if (entries < static_cast<int64_t>(count)) {
        // Unreachable for a reader whose bytesLeft is an upper bound: the
        // entries read would have run past the data.
        logWarning() << "Failed to read property table object id";
        return false;
    }
    return true;
}

std::shared_ptr<NodeBase> JtFile::findElement(int32_t objectId) {
    if (elements_.empty()) {
        logWarning() << "Please use openInit() first.";
        return nullptr;
    }
    auto it = elements_.find(objectId);
    if (it == elements_.end()) return nullptr;
    return elementCast<NodeBase>(it->second);
}

std::vector<std::shared_ptr<AttributeBase>> JtFile::getAttributes(const NodeBase& node) const {
    std::vector<std::shared_ptr<AttributeBase>> result;
    for (const int32_t id : node.attributeObjectIds) {
        bool seen = false;
        for (const auto& a : result)
            if (a->objectId == id) seen = true;
        if (seen) continue;
        auto it = elements_.find(id);
        if (it == elements_.end()) continue;
        auto attribute = elementCast<AttributeBase>(it->second);
        if (attribute) result.push_back(std::move(attribute));
    }
    return result;
}

std::vector<std::pair<std::shared_ptr<PropertyString>, std::shared_ptr<PropertyBase>>>
JtFile::getProperties(const NodeBase& node) const {
    std::vector<std::pair<std::shared_ptr<PropertyString>, std::shared_ptr<PropertyBase>>> result;
    auto entry = propertyTable_.find(node.objectId);
    if (entry == propertyTable_.end()) return result;
    result.reserve(entry->second.size());
    for (const auto& kv : entry->second) {
        auto key = propertyAtoms_.find(kv.first);
        auto value = propertyAtoms_.find(kv.second);
        if (key == propertyAtoms_.end() || value == propertyAtoms_.end()) continue;
        auto keyAtom = elementCast<PropertyString>(key->second);
        auto valueAtom = elementCast<PropertyBase>(value->second);
        if (keyAtom && valueAtom) result.emplace_back(std::move(keyAtom), std::move(valueAtom));
    }
    return result;
}

bool JtFile::chargeLoad(const TocEntry& entry, int64_t fileBytes) {
    // All loads of this file together read at most a fixed multiple of the
    // file's size: each load is charged with what the file holds of the
    // segment from its offset on (bounded by the TOC's length).
    const int64_t budget = std::max(limits::kMinLateLoadedBytes,
                                    fileBytes > INT64_MAX / limits::kMaxLateLoadedBytesPerFileByte
                                        ? INT64_MAX
                                        : fileBytes * limits::kMaxLateLoadedBytesPerFileByte);
    int64_t held = entry.segmentOffset >= 0 && entry.segmentOffset < fileBytes
                       ? fileBytes - entry.segmentOffset
                       : 0;
    if (entry.segmentLength > 0) held = std::min<int64_t>(held, entry.segmentLength);
    if (held > budget - lateLoadedBytes_) {
        if (!lateLoadedBudgetReported_) {
            logWarning() << "Late-loaded segments of " << fileName_ << " read more than " << budget
                      << " bytes in all, the rest is left out";
            lateLoadedBudgetReported_ = true;
        }
        return false;
    }
    lateLoadedBytes_ += held;
    return true;
}

namespace {

int64_t streamSize(std::ifstream& stream) {
    stream.seekg(0, std::ios::end);
    const std::streampos end = stream.tellg();
    stream.seekg(0, std::ios::beg);
    return end == std::streampos(-1) ? 0 : static_cast<int64_t>(end);
}

} // namespace

ElementHandle JtFile::loadLateLoadedSegment(const Guid& segmentId) { return readLateLoaded(segmentId, true); }

JtFile::LateLoadGrant JtFile::chargeLateLoadedSegment(const Guid& segmentId, int64_t fileBytes) {
    const TocEntry* entry = findTocEntry(toc_, segmentId);
    if (!entry) return LateLoadGrant::NoSegment;
    return chargeLoad(*entry, fileBytes) ? LateLoadGrant::Granted : LateLoadGrant::Refused;
}

ElementHandle JtFile::readLateLoadedSegment(const Guid& segmentId) { return readLateLoaded(segmentId, false); }

ElementHandle JtFile::readLateLoaded(const Guid& segmentId, bool charge) {
    const TocEntry* entry = findTocEntry(toc_, segmentId);
    if (!entry) return nullptr;
    if (bytes_) {
        // The file as openInit read it.
        MemoryFile file(bytes_.get(), fileSize_);
        if (charge && !chargeLoad(*entry, fileSize_)) return nullptr;
        return readSegmentFrom(file, entry->segmentOffset, false, fileSize_);
    }
    std::ifstream stream(fileName_, std::ios::in | std::ios::binary);
    if (!stream.is_open()) {
        logWarning() << "Failed open the file: " << fileName_;
        return nullptr;
    }
    const int64_t bytes = streamSize(stream);
    if (charge && !chargeLoad(*entry, bytes)) return nullptr;
    // A large segment's large reads (code texts of meshes) go side by side
    // through a descriptor of the same file, where it has the stream's
    // length.
    struct Descriptor {
        int fd = -1;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } positional;
    if (bytes >= static_cast<int64_t>(kBulkReadBytes)) {
        positional.fd = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (positional.fd >= 0 && (::fstat(positional.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != bytes)) {
            ::close(positional.fd);
            positional.fd = -1;
        }
    }
    return readSegmentFrom(static_cast<std::istream&>(stream), entry->segmentOffset, false, bytes, positional.fd);
}

int64_t JtFile::fileSize() const {
    if (fileSize_ >= 0) return fileSize_;
    std::ifstream stream(fileName_, std::ios::in | std::ios::binary);
    return stream.is_open() ? streamSize(stream) : 0;
}

} // namespace jt_toolkit
