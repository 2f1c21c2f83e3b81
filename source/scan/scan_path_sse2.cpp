// The byte scan's path for x86 CPUs with SSE2, which every x86-64 one has: sixteen lanes. The build compiles this
// file alone for SSE2, and the scan takes it only where the CPU has it, so nothing here may run before.
#include "scan_paths.h"
#include "scan_steps.h"

#include <emmintrin.h>

#include <cstdint>

namespace {

struct Sse2Lanes {
    using Vector = __m128i;
    using Hits = Vector;
    static constexpr std::size_t width = sizeof(Vector);

    static Vector load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static Vector bytesEqual(Vector v, unsigned char byte)
    {
        return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(byte)));
    }
    // SSE2 compares 32-bit lanes at most, so a 64-bit lane is equal where both of its halves are.
    static Vector wordsEqual(Vector v, std::uint64_t word)
    {
        const __m128i halves = _mm_cmpeq_epi32(v, _mm_set1_epi64x(static_cast<long long>(word)));
        return _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
    }
    static Vector slotHints(Vector a, Vector b, Vector c, Vector d, std::uint64_t word)
    {
        return wordsEqualInAny<Sse2Lanes>(a, b, c, d, word);
    }
    static Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
    static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static bool any(Vector v) { return _mm_movemask_epi8(v) != 0; }
};

}  // namespace

extern constexpr ScanPath sse2Path = StepSearches<Sse2Lanes>::path("sse2", sse2);
