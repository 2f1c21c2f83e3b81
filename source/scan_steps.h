// The step searches of the byte scan, written once over the vector lanes that each path's file brings along.
#pragma once

#include "capsule_tags.h"
#include "scan_paths.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

// Lanes, as each path's file defines it in its own unnamed namespace (so that nothing built here for one CPU can
// take the place of another's), offers:
//   Vector                     a vector of width bytes
//   load(p)                    the width bytes at p, at any alignment
//   bytesEqual(v, byte)        all ones in each byte of v equal to byte, zero elsewhere
//   wordsEqual(v, word)        all ones in each 64-bit lane of v whose bytes, as memcpy reads them, make word
//   slotHints(a, b, c, d, word) set somewhere when a 64-bit lane of a, b, c or d may make word: every lane that
//                              does is caught, others may be too (wordsEqualInAny where comparing whole lanes is
//                              the cheapest way)
//   both(a, b), either(a, b)   bitwise and, or
//   any(v)                     whether any lane of v, a result of the comparisons above, is set
template <typename Lanes>
struct StepSearches {
    using Vector = typename Lanes::Vector;

    // Four vectors per step: enough work between two branches that the branch costs little, and few enough
    // positions that the step holding a hit is soon checked byte by byte. Each test is written out over the four
    // so that the compiler keeps all of them in flight at once rather than looping over them.
    static constexpr std::size_t stepSize = 4 * Lanes::width;
    static_assert(Lanes::width % guidAlignment == 0, "a vector holds whole GUID slots");
    static_assert(stepReadAhead == sizeof biosTag - 1, "a step reads the marker that begins at its last position");
    static_assert(hintLoadOffset == guidAlignment && hintLoadOffset == sizeof biosTag - 1,
                  "the bytes behind each position are a slot's second half and a marker's last byte");

    static std::uint64_t guidHalf(std::size_t half)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, guidTag + half * sizeof word, sizeof word);
        return word;
    }

    // The bytes 8 behind the positions of each of the step's vectors: the second halves of the GUID slots there and
    // the last bytes of markers beginning there, loaded once for both searches.
    struct Behind {
        Vector v0, v1, v2, v3;
    };

    static Behind behind(const unsigned char* p)
    {
        const unsigned char* q = p + hintLoadOffset;
        return {Lanes::load(q), Lanes::load(q + Lanes::width), Lanes::load(q + 2 * Lanes::width),
                Lanes::load(q + 3 * Lanes::width)};
    }

    // The slots whose second half may be the GUID's: in the common case, none, this costs a comparison or two per
    // step, and only a near miss that matches in the bytes compared costs more.
    static Vector guidHints(const Behind& b, std::uint64_t secondHalf)
    {
        return Lanes::slotHints(b.v0, b.v1, b.v2, b.v3, secondHalf);
    }

    // The positions with the marker's second and last byte in place. Leaving the leading dollar sign out keeps
    // runs of dollar signs from being hints at all.
    static Vector markerHints(const unsigned char* q, Vector last)
    {
        return Lanes::both(Lanes::bytesEqual(Lanes::load(q + 1), biosTag[1]), Lanes::bytesEqual(last, biosTag[8]));
    }

    static Vector markerHints(const unsigned char* p, const Behind& b)
    {
        return Lanes::either(
            Lanes::either(markerHints(p, b.v0), markerHints(p + Lanes::width, b.v1)),
            Lanes::either(markerHints(p + 2 * Lanes::width, b.v2), markerHints(p + 3 * Lanes::width, b.v3)));
    }

    // The slots at q, q + 8, ... that hold the whole GUID.
    static Vector guidsAt(const unsigned char* q)
    {
        return Lanes::both(Lanes::wordsEqual(Lanes::load(q), guidHalf(0)),
                           Lanes::wordsEqual(Lanes::load(q + guidAlignment), guidHalf(1)));
    }

    // Whether the step at p holds the whole GUID in one of its slots: asked only where a hint was seen. The first
    // halves are hinted at first, as the second ones were, so that slots that share only the second half with the
    // GUID cost little more than the common case; the rest are turned down in the vector lanes, never byte by byte.
    // The bytes are loaded again rather than kept from the hints, which leaves the registers to the common case.
    [[gnu::noinline]] static bool holdsGuid(const unsigned char* p)
    {
        const Vector firstHalves = Lanes::slotHints(Lanes::load(p), Lanes::load(p + Lanes::width),
                                                    Lanes::load(p + 2 * Lanes::width),
                                                    Lanes::load(p + 3 * Lanes::width), guidHalf(0));
        if (!Lanes::any(firstHalves))
            return false;
        return Lanes::any(Lanes::either(Lanes::either(guidsAt(p), guidsAt(p + Lanes::width)),
                                        Lanes::either(guidsAt(p + 2 * Lanes::width), guidsAt(p + 3 * Lanes::width))));
    }

    // The positions q ... q + width - 1 where a whole marker begins: each of its bytes compared in turn.
    template <std::size_t... later>
    static Vector markersAt(const unsigned char* q, std::index_sequence<later...>)
    {
        Vector hits = Lanes::bytesEqual(Lanes::load(q), biosTag[0]);
        ((hits = Lanes::both(hits, Lanes::bytesEqual(Lanes::load(q + later + 1), biosTag[later + 1]))), ...);
        return hits;
    }

    static Vector markersAt(const unsigned char* q)
    {
        return markersAt(q, std::make_index_sequence<sizeof biosTag - 1>());
    }

    // The positions with the marker's first byte and its E in place: a second hint, as cheap as the first.
    static Vector moreMarkerHints(const unsigned char* q)
    {
        return Lanes::both(Lanes::bytesEqual(Lanes::load(q), biosTag[0]), Lanes::bytesEqual(Lanes::load(q + 5), biosTag[5]));
    }

    // Whether a whole marker begins at one of the step's positions; asked only where a hint was seen. Two more of
    // the marker's bytes are hinted at first, so that positions that share only the first hint's bytes with the
    // marker cost little more than the common case; the rest are compared whole in the vector lanes.
    [[gnu::noinline]] static bool holdsMarker(const unsigned char* p)
    {
        const Vector more = Lanes::either(
            Lanes::either(moreMarkerHints(p), moreMarkerHints(p + Lanes::width)),
            Lanes::either(moreMarkerHints(p + 2 * Lanes::width), moreMarkerHints(p + 3 * Lanes::width)));
        if (!Lanes::any(more))
            return false;
        return Lanes::any(Lanes::either(Lanes::either(markersAt(p), markersAt(p + Lanes::width)),
                                        Lanes::either(markersAt(p + 2 * Lanes::width), markersAt(p + 3 * Lanes::width))));
    }

    static std::size_t firstGuidStep(const unsigned char* bytes, std::size_t stepCount)
    {
        const std::uint64_t secondHalf = guidHalf(1);
        for (std::size_t step = 0; step < stepCount; ++step) {
            const unsigned char* p = bytes + step * stepSize;
            if (Lanes::any(guidHints(behind(p), secondHalf)) && holdsGuid(p))
                return step;
        }
        return stepCount;
    }

    static std::size_t firstMarkerStep(const unsigned char* bytes, std::size_t stepCount)
    {
        for (std::size_t step = 0; step < stepCount; ++step) {
            const unsigned char* p = bytes + step * stepSize;
            if (Lanes::any(markerHints(p, behind(p))) && holdsMarker(p))
                return step;
        }
        return stepCount;
    }

    // Both searches in one pass over memory.
    static std::size_t firstGuidOrMarkerStep(const unsigned char* bytes, std::size_t stepCount)
    {
        const std::uint64_t secondHalf = guidHalf(1);
        for (std::size_t step = 0; step < stepCount; ++step) {
            const unsigned char* p = bytes + step * stepSize;
            const Behind b = behind(p);
            const Vector guids = guidHints(b, secondHalf);
            const Vector markers = markerHints(p, b);
            if (!Lanes::any(Lanes::either(guids, markers)))
                continue;
            if ((Lanes::any(guids) && holdsGuid(p)) || (Lanes::any(markers) && holdsMarker(p)))
                return step;
        }
        return stepCount;
    }

    static constexpr ScanPath path(const char* name) noexcept
    {
        return {name, stepSize, Lanes::width, firstGuidStep, firstMarkerStep, firstGuidOrMarkerStep};
    }
};

// The slot hints of a path that compares 64-bit lanes as cheaply as it could gather parts of them: every lane
// compared whole, so that a hint is a slot whose second half is the GUID's.
template <typename Lanes>
typename Lanes::Vector wordsEqualInAny(typename Lanes::Vector a, typename Lanes::Vector b, typename Lanes::Vector c,
                                       typename Lanes::Vector d, std::uint64_t word)
{
    return Lanes::either(Lanes::either(Lanes::wordsEqual(a, word), Lanes::wordsEqual(b, word)),
                         Lanes::either(Lanes::wordsEqual(c, word), Lanes::wordsEqual(d, word)));
}
