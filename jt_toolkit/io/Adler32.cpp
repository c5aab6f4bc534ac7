#include "jt_toolkit/io/Adler32.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jt_toolkit {

namespace {

constexpr uint32_t kModulus = 65521;
// The most bytes after which the sums, reduced before them, still fit 32
// bits: 255 n (n + 1) / 2 + (n + 1) (kModulus - 1) < 2^32.
constexpr size_t kMaxRun = 5552;

} // namespace

uint32_t adler32Update(uint32_t adler, const uint8_t* data, size_t n) {
    uint32_t a = adler & 0xFFFFu;
    uint32_t b = adler >> 16;
#if defined(__SSE2__)
    // Over a run of 16-byte blocks, each byte adds its value to a and
    // (bytes left in its block) times its value to b, and each block adds
    // 16 times the a it starts with to b: the lanes keep the byte sums, the
    // weighted sums and the sum of the byte sums before each block.
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= 16) {
        const size_t run = (n < kMaxRun ? n : kMaxRun) & ~size_t(15);
        const uint8_t* const end = data + run;
        __m128i sums = zero;       // byte sums (two 64-bit lanes)
        __m128i sumsBefore = zero; // the byte sums before each block, added up
        __m128i weighted = zero;   // the byte values times their weights
        for (; data != end; data += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
            sumsBefore = _mm_add_epi32(sumsBefore, sums);
            sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
        }
        alignas(16) uint32_t s[4], p[4], w[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(s), sums);
        _mm_store_si128(reinterpret_cast<__m128i*>(p), sumsBefore);
        _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
        const uint64_t byteSum = uint64_t(s[0]) + s[2];
        const uint64_t before = uint64_t(p[0]) + p[2];
        const uint64_t weights = uint64_t(w[0]) + w[1] + w[2] + w[3];
        b = static_cast<uint32_t>((b + uint64_t(a) * run + 16 * before + weights) % kModulus);
        a = static_cast<uint32_t>((a + byteSum) % kModulus);
        n -= run;
    }
#endif
    while (n != 0) {
        const size_t run = n < kMaxRun ? n : kMaxRun;
        for (size_t i = 0; i < run; ++i) {
            a += data[i];
            b += a;
        }
        data += run;
        n -= run;
        a %= kModulus;
        b %= kModulus;
    }
    return (b << 16) | a;
}

} // namespace jt_toolkit
