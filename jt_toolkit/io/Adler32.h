#pragma once
// The Adler-32 checksum of a zlib stream's data, as zlib defines it, summed
// sixteen bytes at a time where SSE2 is there.
#include <cstddef>
#include <cstdint>

namespace jt_toolkit {

// The checksum of the bytes so far (1 for none) extended by data[0, n).
uint32_t adler32Update(uint32_t adler, const uint8_t* data, size_t n);

} // namespace jt_toolkit
