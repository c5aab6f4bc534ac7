#pragma once
// File header and table of contents.
#include <cstdint>
#include <istream>
#include <vector>

#include "jt_toolkit/elements/Guid.h"

namespace jt_toolkit {

struct MemoryFile;

struct TocEntry {
    Guid segmentId;
    int64_t segmentOffset = 0; // a 32-bit offset is sign-extended
    int32_t segmentLength = 0;
    uint32_t segmentAttributes = 0;
};

// Reads the header from a stream standing at offset 0. bigEndian: the byte
// order of the file's numbers (byte order 1), for the header's own fields
// after the byte-order byte and for everything read from the file later.
// Messages go through the diagnostics.
// fileSize (here and below): the stream's length when known, else -1.
bool readHeader(std::istream& stream, int32_t& majorVersion, int32_t& minorVersion,
                int64_t& tocOffset, Guid& lsgSegmentId, bool& bigEndian, int64_t fileSize = -1);
// The same from a file held in memory (its position at 0).
bool readHeader(MemoryFile& file, int32_t& majorVersion, int32_t& minorVersion, int64_t& tocOffset,
                Guid& lsgSegmentId, bool& bigEndian, int64_t fileSize = -1);

// Appends the TOC entries at tocOffset; the entry layout depends on the major
// version (28 bytes below 10, 32 from 10), the numbers are in the file's
// byte order (bigEndian as readHeader gave it).
bool readToc(std::istream& stream, int32_t majorVersion, int64_t tocOffset, bool bigEndian,
             std::vector<TocEntry>& toc, int64_t fileSize = -1);
bool readToc(MemoryFile& file, int32_t majorVersion, int64_t tocOffset, bool bigEndian,
             std::vector<TocEntry>& toc, int64_t fileSize = -1);

} // namespace jt_toolkit
