// The byte scan of a capsule image: where the GUID and the boot marker lie and what the name field holds.
#include "capsule_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The GUID {4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD} in the byte order it has in the file.
constexpr unsigned char guidTag[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                       0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};

// The boot marker, matched without a terminating zero.
constexpr unsigned char biosTag[9] = {'$', 'B', 'O', 'O', 'T', 'E', 'F', 'I', '$'};

// The name field lies this far behind the first byte of the marker and is this long.
constexpr std::size_t nameFieldOffset = 145;
constexpr std::size_t nameFieldLength = 12;

// The GUID is looked for only at offsets that are multiples of eight; one that lies anywhere else is not seen.
constexpr std::size_t guidAlignment = 8;

// Both searches from the start share one pass over memory, block by block, each block small enough to stay in
// the cache while the second search looks at it.
constexpr std::size_t blockSize = std::size_t{64} << 10;

// The compiler's portable vector types: sixteen bytes compared at once, as byte or as 32-bit lanes, on any
// target it builds for.
using ByteLanes = unsigned char __attribute__((vector_size(16)));
using WordLanes = std::uint32_t __attribute__((vector_size(16)));

// Positions looked at per step of the marker search, and bytes per step of the GUID search: wide enough that
// the one branch per step is cheap beside the comparisons.
constexpr std::size_t markerStep = 64;
constexpr std::size_t guidStep = 128;

template <typename Lanes>
Lanes load(const unsigned char* p)
{
    Lanes lanes;
    std::memcpy(&lanes, p, sizeof lanes);
    return lanes;
}

// Whether any lane of a comparison result is set.
template <typename Lanes>
bool anyLane(Lanes hits)
{
    std::uint64_t halves[2];
    static_assert(sizeof halves == sizeof hits, "sixteen-byte lanes");
    std::memcpy(halves, &hits, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

bool isGuidAt(const unsigned char* bytes, std::size_t g)
{
    return std::memcmp(bytes + g, guidTag, sizeof guidTag) == 0;
}

// Whether any of the aligned candidates at p, p + 8, ..., p + 120 starts with the GUID's first four bytes;
// they are tested together so that the common case, none, costs one branch. Lanes 0 and 2 of each sixteen bytes
// lie at multiples of 8.
bool anyGuidStart(const unsigned char* p, std::uint32_t head)
{
    WordLanes hits{};
    for (std::size_t lane = 0; lane < guidStep; lane += sizeof(WordLanes))
        hits |= load<WordLanes>(p + lane) == head;
    const WordLanes alignedLanes = {~0u, 0, ~0u, 0};
    return anyLane(hits & alignedLanes);
}

// The first multiple of 8 in [from, to) that holds the whole GUID; from is a multiple of 8.
bool findGuidIn(const unsigned char* bytes, std::size_t size, std::size_t from, std::size_t to, std::size_t* offset)
{
    if (size < sizeof guidTag)
        return false;
    const std::size_t end = std::min(to, size - sizeof guidTag + 1);
    std::uint32_t head = 0;
    std::memcpy(&head, guidTag, sizeof head);
    std::size_t g = from;
    while (g < end) {
        // The last candidate of a step lies at g + guidStep - 8, and its loads end 8 bytes before g + guidStep.
        if (end - g > guidStep - guidAlignment && !anyGuidStart(bytes + g, head)) {
            g += guidStep;
            continue;
        }
        for (const std::size_t stop = std::min(g + guidStep, end); g < stop; g += guidAlignment) {
            if (isGuidAt(bytes, g)) {
                *offset = g;
                return true;
            }
        }
    }
    return false;
}

// Whether any of the positions p ... p + 63 has the marker's second and last byte in place; only those
// positions are compared in full. Leaving the leading dollar sign out of the test keeps runs of dollar signs
// from being candidates at all.
bool anyMarkerCandidate(const unsigned char* p)
{
    ByteLanes hits{};
    for (std::size_t lane = 0; lane < markerStep; lane += sizeof(ByteLanes))
        hits |= (load<ByteLanes>(p + lane + 1) == biosTag[1]) & (load<ByteLanes>(p + lane + 8) == biosTag[8]);
    return anyLane(hits);
}

// The first marker in [from, to) whose whole name field lies inside the file. A marker too near the end is as
// good as none, so the name is never read from beyond the file's end.
bool findMarkerIn(const unsigned char* bytes, std::size_t size, std::size_t from, std::size_t to,
                  std::size_t* offset)
{
    const std::size_t needed = nameFieldOffset + nameFieldLength;
    if (size < needed)
        return false;
    // Every candidate lies at least 157 bytes before the end, so the wide loads past it stay inside the file.
    const std::size_t end = std::min(to, size - needed + 1);
    std::size_t m = from;
    while (m < end) {
        if (end - m >= markerStep && !anyMarkerCandidate(bytes + m)) {
            m += markerStep;
            continue;
        }
        for (const std::size_t stop = std::min(m + markerStep, end); m < stop; ++m) {
            if (bytes[m] == biosTag[0] && std::memcmp(bytes + m, biosTag, sizeof biosTag) == 0) {
                *offset = m;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

ImageLayout scanCapImage(const unsigned char* bytes, std::size_t size)
{
    ImageLayout scan{};
    // Until the GUID turns up, the first marker from the start is looked for in the same pass: it is the answer
    // when there is no GUID, and still the answer when it lies at or after the GUID.
    bool markerFromStartFound = false;
    std::size_t markerFromStart = 0;
    for (std::size_t block = 0; block < size && !scan.guidFound; block += blockSize) {
        const std::size_t blockEnd = block + std::min(blockSize, size - block);
        scan.guidFound = findGuidIn(bytes, size, block, blockEnd, &scan.guidOffset);
        if (!markerFromStartFound)
            markerFromStartFound = findMarkerIn(bytes, size, block, blockEnd, &markerFromStart);
    }
    if (markerFromStartFound && (!scan.guidFound || markerFromStart >= scan.guidOffset)) {
        scan.nameFieldFound = true;
        scan.markerOffset = markerFromStart;
    } else if (scan.guidFound) {
        scan.nameFieldFound = findMarkerIn(bytes, size, scan.guidOffset, size, &scan.markerOffset);
    }
    if (!scan.nameFieldFound)
        return scan;
    const unsigned char* field = bytes + scan.markerOffset + nameFieldOffset;
    std::size_t length = 0;
    while (length < nameFieldLength && field[length] != 0)
        ++length;
    std::memcpy(scan.name, field, length);
    scan.name[length] = '\0';
    return scan;
}
