// The byte scan's path for x86 CPUs with AVX2: thirty-two lanes. The build compiles this file alone for AVX2,
// and the scan takes it only where the CPU and the operating system have it, so nothing here may run before.
#include "scan_paths.h"
#include "scan_steps.h"

#include <immintrin.h>

#include <cstdint>

namespace {

struct Avx2Lanes {
    using Vector = __m256i;
    using Hits = Vector;
    static constexpr std::size_t width = sizeof(Vector);

    static Vector load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static Vector bytesEqual(Vector v, unsigned char byte)
    {
        return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(byte)));
    }
    static Vector wordsEqual(Vector v, std::uint64_t word)
    {
        return _mm256_cmpeq_epi64(v, _mm256_set1_epi64x(static_cast<long long>(word)));
    }
    // One 16-bit part of each slot's second half, a different one from each of the four vectors, gathered into one
    // vector and compared at once: a quarter of the comparisons, and still only one slot in 65536 of random bytes
    // is a hint.
    static Vector slotHints(Vector a, Vector b, Vector c, Vector d, std::uint64_t word)
    {
        const __m256i ab = _mm256_blend_epi16(a, b, 0x22);  // parts 0 and 1 of each 64-bit lane
        const __m256i cd = _mm256_blend_epi16(c, d, 0x88);  // parts 2 and 3
        return _mm256_cmpeq_epi16(_mm256_blend_epi16(ab, cd, 0xCC), _mm256_set1_epi64x(static_cast<long long>(word)));
    }
    static Vector both(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    static Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static bool any(Vector v) { return _mm256_testz_si256(v, v) == 0; }
};

}  // namespace

// A constant expression, so that no code of this file runs when the program starts.
extern constexpr ScanPath avx2Path = StepSearches<Avx2Lanes>::path("avx2", avx2);
