// libFuzzer target of the topology decoder: the 24 symbol lists of a
// topologically compressed mesh, given directly, rebuilt into polygons.
// The input is the lists in the order of TopoDecodeContext (face degrees
// 0-7, vertex valences, groups, flags, attribute masks 0-7, mask high, mask
// extra, high-degree masks, split faces, split positions), each a U16 value
// count and that many I32 values, little-endian; lists past the end of the
// input are empty.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/shapes/TopoMesh.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    jt_fuzz::silenceStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace jt_toolkit;
    jt_fuzz::InputCursor in{data, size};
    std::vector<int32_t> lists[24];
    for (auto& list : lists) {
        const size_t count = std::min<size_t>(in.take(2), in.left() / 4);
        list.reserve(count);
        for (size_t i = 0; i < count; ++i) list.push_back(static_cast<int32_t>(in.take(4)));
    }
    // As in a real read: the lists come from packets of a segment of about
    // this size, whose value budget also pays the mesh's slots.
    limits::ValueBudget budget(limits::ValueBudget::forSegment(static_cast<int64_t>(size)));
    TopoDecodeContext context;
    context.setSymbols(&lists[0], lists[8], lists[9], lists[10], &lists[11], lists[19], lists[20], lists[21],
                       lists[22], lists[23]);
    std::vector<int32_t> vertexIndices, attributeIndices, polygonSizes;
    context.decodeTopology(vertexIndices, attributeIndices, &polygonSizes);
    return 0;
}
