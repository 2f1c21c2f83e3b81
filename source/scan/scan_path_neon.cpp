// The byte scan's path for 64-bit ARM CPUs: NEON, sixteen lanes, which every such CPU has.
#include "scan_paths.h"
#include "scan_steps.h"

#include <arm_neon.h>

#include <cstdint>

namespace {

struct NeonLanes {
    using Vector = uint8x16_t;
    using Hits = Vector;
    static constexpr std::size_t width = sizeof(Vector);

    static Vector load(const unsigned char* p) { return vld1q_u8(p); }
    static Vector bytesEqual(Vector v, unsigned char byte) { return vceqq_u8(v, vdupq_n_u8(byte)); }
    static Vector wordsEqual(Vector v, std::uint64_t word)
    {
        return vreinterpretq_u8_u64(vceqq_u64(vreinterpretq_u64_u8(v), vdupq_n_u64(word)));
    }
    static Vector slotHints(Vector a, Vector b, Vector c, Vector d, std::uint64_t word)
    {
        return wordsEqualInAny<NeonLanes>(a, b, c, d, word);
    }
    static Vector both(Vector a, Vector b) { return vandq_u8(a, b); }
    static Vector either(Vector a, Vector b) { return vorrq_u8(a, b); }
    static bool any(Vector v) { return vmaxvq_u32(vreinterpretq_u32_u8(v)) != 0; }
};

}  // namespace

extern constexpr ScanPath neonPath = StepSearches<NeonLanes>::path("neon", neon);
