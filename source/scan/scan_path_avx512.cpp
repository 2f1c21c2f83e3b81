// The byte scan's path for x86 CPUs with AVX-512 (its foundation and its byte and word instructions): sixty-four
// lanes. The build compiles this file alone for AVX-512, and the scan takes it only where the CPU and the operating
// system have it, so nothing here may run before.
#include "scan_paths.h"
#include "scan_steps.h"

#include <immintrin.h>

#include <cstdint>

namespace {

struct Avx512Lanes {
    using Vector = __m512i;
    // Differences: each byte is zero where its lane compared equal and non-zero elsewhere, so that both is an or,
    // either an unsigned minimum, and a step's hints are tested once. Comparing into mask registers instead, and
    // joining and testing the masks, costs more than twice as much in the common loop, since this CPU makes a mask
    // at a time where it makes two or more vectors.
    using Hits = __m512i;
    static constexpr std::size_t width = sizeof(Vector);

    static Vector load(const unsigned char* p) { return _mm512_loadu_si512(p); }
    static Hits bytesEqual(Vector v, unsigned char byte)
    {
        return _mm512_xor_si512(v, _mm512_set1_epi8(static_cast<char>(byte)));
    }
    static Hits wordsEqual(Vector v, std::uint64_t word)
    {
        const __mmask8 unequal = _mm512_cmpneq_epi64_mask(v, _mm512_set1_epi64(static_cast<long long>(word)));
        return _mm512_maskz_set1_epi64(unequal, -1);
    }
    // One 16-bit part of each slot's second half, a different one from each of the four vectors, gathered into one
    // vector and compared at once, as the AVX2 path does. A part's difference is folded into its low byte, and its
    // high byte set, so that only a whole part that is equal is a hint.
    static Hits slotHints(Vector a, Vector b, Vector c, Vector d, std::uint64_t word)
    {
        const __m512i ab = _mm512_mask_blend_epi16(0x22222222, a, b);  // parts 0 and 1 of each 64-bit lane
        const __m512i cd = _mm512_mask_blend_epi16(0x88888888, c, d);  // parts 2 and 3
        const __m512i parts = _mm512_mask_blend_epi16(0xCCCCCCCC, ab, cd);
        const __m512i difference = _mm512_xor_si512(parts, _mm512_set1_epi64(static_cast<long long>(word)));
        return _mm512_or_si512(_mm512_or_si512(difference, _mm512_srli_epi16(difference, 8)),
                               _mm512_set1_epi16(static_cast<short>(0xFF00)));
    }
    static Hits both(Hits a, Hits b) { return _mm512_or_si512(a, b); }
    static Hits either(Hits a, Hits b) { return _mm512_min_epu8(a, b); }
    static bool any(Hits h) { return _mm512_testn_epi8_mask(h, h) != 0; }
};

}  // namespace

// A constant expression, so that no code of this file runs when the program starts. The compiler may use AVX2's
// instructions here beside AVX-512's, so the path needs AVX2 as well; every CPU with AVX-512 has it.
extern constexpr ScanPath avx512Path = StepSearches<Avx512Lanes>::path("avx512", avx2 | avx512f | avx512bw);
