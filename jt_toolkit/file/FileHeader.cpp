/*
 * Parses the start of a JT file in two steps: the fixed-size version text followed by the binary
 * header fields, then the table of contents that the header points to. The major version, byte
 * order and table offset found by the header step are inputs to the table step, so the header has
 * to be read first. Each step is written once as a template over the data source, and thin
 * overloads apply it to a stream or to a file held in memory.
 */
#include "jt_toolkit/file/FileHeader.h"

#include <cstring>

#include "jt_toolkit/io/SourceReader.h"
#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/io/Diagnostics.h"

namespace jt_toolkit {

namespace {

// Also the offset at which the binary fields start, directly after the text.
constexpr int kVersionTextBytes = 80;

// Decimal value of text[0..len): leading white space, optional sign, then
// digits up to the first non-digit; 0 without digits. Saturates at the I32
// range instead of overflowing.
int32_t decimalValue(const char* text, size_t len) {
    size_t i = 0;
    while (i < len && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < len && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is one above INT32_MAX so that "-2147483648" still negates to exactly INT32_MIN.
        // An unsigned "99999999999" stops at 2147483648 here and is lowered to 2147483647 below.
        // Capping at every digit also keeps the 64-bit product from overflowing on long digit
        // runs.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

void versionUnreadable() { logWarning() << "Error: Failed to read Jt file version"; }

// The version text: one raw read of its 80 bytes.
bool readVersionText(std::istream& stream, char* raw) {
    stream.read(raw, kVersionTextBytes);
    return stream.gcount() == kVersionTextBytes;
}

bool readVersionText(MemoryFile& file, char* raw) { return file.readRaw(raw, kVersionTextBytes); }

template <class Source>
bool readHeaderFrom(Source& stream, int32_t& majorVersion, int32_t& minorVersion, int64_t& tocOffset,
                    Guid& lsgSegmentId, bool& bigEndian, int64_t fileSize) {
    char raw[kVersionTextBytes] = {};
    if (!readVersionText(stream, raw)) {
        versionUnreadable();
        return false;
    }

    // The text ends at its first zero byte, if any.
    const size_t textLen = strnlen(raw, kVersionTextBytes);
    const char* text = raw;
    const char* end = raw + textLen;

    // For "Version 9.5 JT" the first space ends the word, the second ends the number, and the dot
    // between them splits it into major 9 and minor 5.
    const char* space1 = static_cast<const char*>(std::memchr(text, ' ', textLen));
    if (!space1) {
        versionUnreadable();
        return false;
    }
    // The first word must be "Version" or a start of it (possibly empty).
    const size_t wordLen = static_cast<size_t>(space1 - text);
    static const char kWord[] = "Version";
    // The length is tested first so that memcmp stays inside kWord.
    if (wordLen > sizeof(kWord) - 1 || std::memcmp(text, kWord, wordLen) != 0) {
        versionUnreadable();
        return false;
    }
    const char* numberStart = space1 + 1;
    const char* space2 = static_cast<const char*>(
        std::memchr(numberStart, ' ', static_cast<size_t>(end - numberStart)));
    // The number must be closed by a space; text that ends right after "9.5" is rejected.
    if (!space2) {
        versionUnreadable();
        return false;
    }
    const size_t numberLen = static_cast<size_t>(space2 - numberStart);
    // The search stops at the second space, so a dot later in the text is not taken for the
    // version's.
    const char* dot = static_cast<const char*>(std::memchr(numberStart, '.', numberLen));
    if (!dot) {
        versionUnreadable();
        return false;
    }
    majorVersion = decimalValue(numberStart, static_cast<size_t>(dot - numberStart));
    minorVersion = decimalValue(dot + 1, static_cast<size_t>(space2 - (dot + 1)));

    // A different line ending is only reported; reading goes on.
    if (raw[76] != '\n' || raw[77] != '\r' || raw[78] != '\n')
        logWarning() << "The final five characters filled is not in strictly compliance with JT File Format.";

    // Both version outputs are already set when this returns false.
    if (majorVersion < 8) {
        logWarning() << "Only support major version >= 8";
        return false;
    }

    typename SourceReader<Source>::type reader(&stream, kVersionTextBytes, fileSize);
    uint8_t byteOrder = 0;
    if (!readValue(reader, byteOrder)) return false;
    // 0: numbers least significant byte first, 1: most significant first.
    if (byteOrder > 1) {
        logWarning() << "Not support MsbFirst yet!";
        return false;
    }
    // The order byte is a single byte and reads the same either way; the order must be set before
    // the multi-byte fields that follow.
    bigEndian = byteOrder == 1;
    reader.setBigEndian(bigEndian);
    int32_t emptyField = 0;
    if (!readValue(reader, emptyField)) return false;
    if (majorVersion >= 10) {
        int64_t offset = 0;
        if (!readValue(reader, offset)) return false;
        tocOffset = offset;
    } else {
        int32_t offset = 0;
        if (!readValue(reader, offset)) return false;
        tocOffset = offset; // sign-extended
    }
    Guid id;
    if (!readValue(reader, id)) return false;
    // A non-zero emptyField discards the ID just read and stores a default Guid.
    lsgSegmentId = emptyField != 0 ? Guid() : id;
    return true;
}

template <class Source>
bool readTocFrom(Source& stream, int32_t majorVersion, int64_t tocOffset, bool bigEndian, std::vector<TocEntry>& toc,
                 int64_t fileSize) {
    typename SourceReader<Source>::type reader(&stream, tocOffset, fileSize);
    // This is a new reader, so the order set on the header's reader has to be set again.
    reader.setBigEndian(bigEndian);
    int32_t rawCount = 0;
    if (!readValue(reader, rawCount)) {
        logWarning() << "Failed to read TOC Segment Entry Count";
        return false;
    }
    // As unsigned, a count of -1 becomes 4294967295 and meets the size check below as a huge
    // table, not as an empty one.
    const uint32_t count = static_cast<uint32_t>(rawCount);
    const bool wide = majorVersion >= 10;
    // A 16-byte ID, an offset of 8 or 4 bytes, then 4 bytes each for length and attributes.
    const int64_t entryBytes = wide ? 32 : 28;
    // A count the rest of the file cannot hold is a short table: fail before
    // reserving anything for it.
    if (!countFits(reader, count, entryBytes)) return false;
    reserveBounded(toc, static_cast<int64_t>(toc.size()) + count);

    for (uint32_t i = 0; i < count; ++i) {
        TocEntry entry;
        // A failure here or below leaves the entries already appended in toc.
        if (!readValue(reader, entry.segmentId)) return false;
        if (wide) {
            if (!readValue(reader, entry.segmentOffset)) return false;
        } else {
            int32_t offset = 0;
            if (!readValue(reader, offset)) return false;
            entry.segmentOffset = offset;
        }
        if (!readValue(reader, entry.segmentLength)) return false;
        if (!readValue(reader, entry.segmentAttributes)) return false;
        toc.push_back(entry);
    }
    return true;
}

} // namespace

// The templates are local to this source file, so callers reach them through these four overloads,
// which fix Source to std::istream or MemoryFile.
bool readHeader(std::istream& stream, int32_t& majorVersion, int32_t& minorVersion, int64_t& tocOffset,
                Guid& lsgSegmentId, bool& bigEndian, int64_t fileSize) {
    return readHeaderFrom(stream, majorVersion, minorVersion, tocOffset, lsgSegmentId, bigEndian, fileSize);
}

bool readHeader(MemoryFile& file, int32_t& majorVersion, int32_t& minorVersion, int64_t& tocOffset,
                Guid& lsgSegmentId, bool& bigEndian, int64_t fileSize) {
    return readHeaderFrom(file, majorVersion, minorVersion, tocOffset, lsgSegmentId, bigEndian, fileSize);
}

bool readToc(std::istream& stream, int32_t majorVersion, int64_t tocOffset, bool bigEndian,
             std::vector<TocEntry>& toc, int64_t fileSize) {
    return readTocFrom(stream, majorVersion, tocOffset, bigEndian, toc, fileSize);
}

bool readToc(MemoryFile& file, int32_t majorVersion, int64_t tocOffset, bool bigEndian, std::vector<TocEntry>& toc,
             int64_t fileSize) {
    return readTocFrom(file, majorVersion, tocOffset, bigEndian, toc, fileSize);
}

} // namespace jt_toolkit
