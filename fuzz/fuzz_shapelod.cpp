// libFuzzer target of a shape LOD element body (the bytes after the element
// header of a late-loaded shape segment), per major version.
//   byte 0: bits 0-1 major version (0: 8, 1: 9, 2 and 3: 10); bit 2 reads
//           it as a vertex shape LOD element instead of a tri-strip set;
//           bit 3 reads the numbers big-endian
//   rest:   the element data
#include <cstdint>

#include "FuzzSupport.h"
#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/shapes/ShapeLOD.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    jt_fuzz::silenceStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace jt_toolkit;
    if (size < 1) return 0;
    const jt_fuzz::Version v = jt_fuzz::versionOf(data[0]);
    jt_fuzz::MemoryReader reader(data + 1, size - 1);
    // As in a real read: the packets are paid from the value budget of the
    // segment that holds them.
    limits::ValueBudget budget(limits::ValueBudget::forSegment(static_cast<int64_t>(size)));
    reader.setBigEndian((data[0] & 8) != 0);
    if (data[0] & 4) {
        ElementShapeLODVertex element(1);
        element.read(reader, v.major, v.minor);
    } else {
        ElementShapeLODTriStripSet element(1);
        element.read(reader, v.major, v.minor);
    }
    return 0;
}
