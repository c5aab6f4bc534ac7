// libFuzzer target of the file header and the table of contents: the input
// is the start of a file (whatever follows the TOC offset is read as TOC),
// in the byte order its header names.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "jt_toolkit/file/FileHeader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    jt_fuzz::silenceStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace jt_toolkit;
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size),
                              std::ios::in | std::ios::binary);
    int32_t major = 0, minor = 0;
    int64_t tocOffset = 0;
    Guid lsgSegmentId;
    bool bigEndian = false;
    if (!readHeader(stream, major, minor, tocOffset, lsgSegmentId, bigEndian)) return 0;
    std::vector<TocEntry> toc;
    readToc(stream, major, tocOffset, bigEndian, toc);
    return 0;
}
