#pragma once
// File header and table of contents.
#include <cstdint>
#include <istream>
#include <vector>

#include "jt_toolkit/elements/Guid.h"

namespace jt_toolkit {

struct TocEntry {
    Guid segmentId;
    int64_t segmentOffset = 0; // a 32-bit offset is sign-extended
    int32_t segmentLength = 0;
    uint32_t segmentAttributes = 0;
};

// Reads the header from a stream standing at offset 0. Messages go to the
// standard error stream.
bool readHeader(std::istream& stream, int32_t& majorVersion, int32_t& minorVersion,
                int64_t& tocOffset, Guid& lsgSegmentId);

// Appends the TOC entries at tocOffset; the entry layout depends on the major
// version (28 bytes below 10, 32 from 10).
bool readToc(std::istream& stream, int32_t majorVersion, int64_t tocOffset,
             std::vector<TocEntry>& toc);

} // namespace jt_toolkit
