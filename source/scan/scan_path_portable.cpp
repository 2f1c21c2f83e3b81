// The byte scan's portable path: the compiler's own sixteen-byte vector types, on any target it builds for.
#include "scan_paths.h"
#include "scan_steps.h"

#include <cstdint>
#include <cstring>

namespace {

struct PortableLanes {
    using Vector = unsigned char __attribute__((vector_size(16)));
    using Hits = Vector;
    using Words = std::uint64_t __attribute__((vector_size(16)));
    static constexpr std::size_t width = sizeof(Vector);

    static Vector load(const unsigned char* p)
    {
        Vector v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static Vector bytesEqual(Vector v, unsigned char byte) { return reinterpret_cast<Vector>(v == byte); }
    static Vector wordsEqual(Vector v, std::uint64_t word)
    {
        return reinterpret_cast<Vector>(reinterpret_cast<Words>(v) == word);
    }
    static Vector slotHints(Vector a, Vector b, Vector c, Vector d, std::uint64_t word)
    {
        return wordsEqualInAny<PortableLanes>(a, b, c, d, word);
    }
    static Vector both(Vector a, Vector b) { return a & b; }
    static Vector either(Vector a, Vector b) { return a | b; }
    static bool any(Vector v)
    {
        std::uint64_t halves[2];
        std::memcpy(halves, &v, sizeof halves);
        return (halves[0] | halves[1]) != 0;
    }
};

}  // namespace

extern constexpr ScanPath portablePath = StepSearches<PortableLanes>::path("portable", 0);
