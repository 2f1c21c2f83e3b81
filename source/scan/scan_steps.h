// The step searches of the byte scan, written once over the vector lanes that each path's file brings along.
//
// Each search, in a few lines:
//
//     for each step of stepSize positions (four vectors) from the start it is given:
//         hints = cheap comparisons of a few of the tag's bytes at every position of the step
//         if no hint:                  the common case, one or two comparisons a vector
//             go on to the next step
//         if the whole tag is there:   compared in the vector lanes
//             return the step
//     return stepCount                 the caller finds the position inside a step byte by byte
//
// Its refinements, each written out below:
// - hints: the GUID is hinted at by its second half in each 8-byte slot, the marker by its second and last byte;
//   both come from the bytes 8 behind each position, loaded once for both searches (Behind);
// - re-hints: where a hint is seen, two more cheap comparisons (the GUID's first half; the marker's first byte and
//   its E) turn most near misses down before the whole tag is compared (holdsGuid, holdsMarker);
// - alignment lead: the caller looks byte by byte up to where the loads behind each position fall on the path's
//   alignment, and starts the steps there (leadToAlignment in capsule_scan.cpp);
// - reading ahead: the searches ask for the bytes two pages ahead a cache line at a time, since the CPU's own
//   prefetcher stops at a page's end; the last steps ask for none (firstStepWhere).
// A search of stepCount steps reads bytes[0, readBound(stepCount)) and nothing else.
#pragma once

#include "capsule_tags.h"
#include "scan_paths.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

// Lanes, as each path's file defines it in its own unnamed namespace (so that nothing built here for one CPU can
// take the place of another's), offers:
//   Vector                     a vector of width bytes
//   Hits                       the lanes that comparisons found equal, in whatever form the CPU combines and tests
//                              most cheaply (a Vector with all ones in each such lane, say)
//   load(p)                    the width bytes at p, at any alignment
//   bytesEqual(v, byte)        the bytes of v equal to byte
//   wordsEqual(v, word)        the 64-bit lanes of v whose bytes, as memcpy reads them, make word
//   slotHints(a, b, c, d, word) some lane when a 64-bit lane of a, b, c or d may make word: every lane that does is
//                              caught, others may be too (wordsEqualInAny where comparing whole lanes is the
//                              cheapest way)
//   both(a, b), either(a, b)   the lanes found in both, in either of two Hits
//   any(h)                     whether h holds any lane
// The searches ask any() of Hits alone, never which lane is found, so one Hits may join byte and word comparisons.
template <typename Lanes>
struct StepSearches {
    using Vector = typename Lanes::Vector;
    using Hits = typename Lanes::Hits;

    // Four vectors per step: enough work between two branches that the branch costs little, and few enough
    // positions that the step holding a hit is soon checked byte by byte. Each test is written out over the four
    // so that the compiler keeps all of them in flight at once rather than looping over them.
    static constexpr std::size_t stepSize = 4 * Lanes::width;
    static_assert(Lanes::width % guidAlignment == 0, "a vector holds whole GUID slots");
    static_assert(stepReadAhead == sizeof biosTag - 1, "a step reads the marker that begins at its last position");
    static_assert(hintLoadOffset == guidAlignment && hintLoadOffset == sizeof biosTag - 1,
                  "the bytes behind each position are a slot's second half and a marker's last byte");

    // The bytes that a search of stepCount steps may read: its steps and the marker that begins at its last position.
    static constexpr std::size_t readBound(std::size_t stepCount) { return stepCount * stepSize + stepReadAhead; }

    // Where assertions are on (the sanitizer build), the last byte of the bound is read before the search, so that
    // the address sanitizer reports a caller that handed over fewer bytes than the search may read, and the tests'
    // buffers that end exactly at the bound report a search that reads past it.
    static bool lastByteReadable(const unsigned char* bytes, std::size_t stepCount)
    {
        if (stepCount != 0)
            static_cast<void>(static_cast<const volatile unsigned char*>(bytes)[readBound(stepCount) - 1]);
        return true;
    }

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
    static Hits guidHints(const Behind& b, std::uint64_t secondHalf)
    {
        return Lanes::slotHints(b.v0, b.v1, b.v2, b.v3, secondHalf);
    }

    // The positions with the marker's second and last byte in place. Leaving the leading dollar sign out keeps
    // runs of dollar signs from being hints at all.
    static Hits markerHints(const unsigned char* q, Vector last)
    {
        return Lanes::both(Lanes::bytesEqual(Lanes::load(q + 1), biosTag[1]), Lanes::bytesEqual(last, biosTag[8]));
    }

    static Hits markerHints(const unsigned char* p, const Behind& b)
    {
        return Lanes::either(
            Lanes::either(markerHints(p, b.v0), markerHints(p + Lanes::width, b.v1)),
            Lanes::either(markerHints(p + 2 * Lanes::width, b.v2), markerHints(p + 3 * Lanes::width, b.v3)));
    }

    // The slots at q, q + 8, ... that hold the whole GUID.
    static Hits guidsAt(const unsigned char* q)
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
        const Hits firstHalves = Lanes::slotHints(Lanes::load(p), Lanes::load(p + Lanes::width),
                                                    Lanes::load(p + 2 * Lanes::width),
                                                    Lanes::load(p + 3 * Lanes::width), guidHalf(0));
        if (!Lanes::any(firstHalves))
            return false;
        return Lanes::any(Lanes::either(Lanes::either(guidsAt(p), guidsAt(p + Lanes::width)),
                                        Lanes::either(guidsAt(p + 2 * Lanes::width), guidsAt(p + 3 * Lanes::width))));
    }

    // The positions q ... q + width - 1 where a whole marker begins: each of its bytes compared in turn.
    template <std::size_t... later>
    static Hits markersAt(const unsigned char* q, std::index_sequence<later...>)
    {
        Hits hits = Lanes::bytesEqual(Lanes::load(q), biosTag[0]);
        ((hits = Lanes::both(hits, Lanes::bytesEqual(Lanes::load(q + later + 1), biosTag[later + 1]))), ...);
        return hits;
    }

    static Hits markersAt(const unsigned char* q)
    {
        return markersAt(q, std::make_index_sequence<sizeof biosTag - 1>());
    }

    // The positions with the marker's first byte and its E in place: a second hint, as cheap as the first.
    static Hits moreMarkerHints(const unsigned char* q)
    {
        return Lanes::both(Lanes::bytesEqual(Lanes::load(q), biosTag[0]), Lanes::bytesEqual(Lanes::load(q + 5), biosTag[5]));
    }

    // Whether a whole marker begins at one of the step's positions; asked only where a hint was seen. Two more of
    // the marker's bytes are hinted at first, so that positions that share only the first hint's bytes with the
    // marker cost little more than the common case; the rest are compared whole in the vector lanes.
    [[gnu::noinline]] static bool holdsMarker(const unsigned char* p)
    {
        const Hits more = Lanes::either(
            Lanes::either(moreMarkerHints(p), moreMarkerHints(p + Lanes::width)),
            Lanes::either(moreMarkerHints(p + 2 * Lanes::width), moreMarkerHints(p + 3 * Lanes::width)));
        if (!Lanes::any(more))
            return false;
        return Lanes::any(Lanes::either(Lanes::either(markersAt(p), markersAt(p + Lanes::width)),
                                        Lanes::either(markersAt(p + 2 * Lanes::width), markersAt(p + 3 * Lanes::width))));
    }

    // The CPU's own prefetcher follows a stream of loads within a 4 KiB page only, so each page that the searches
    // come to would begin with loads that wait on memory. The searches ask instead for the bytes two pages ahead of
    // the step they are at, a cache line at a time, which are then on their way when the searches reach them; the
    // last steps ask for none, so that no address outside the bytes is formed.
    static constexpr std::size_t cacheLine = 64;
    static_assert(prefetchDistance % stepSize == 0 && stepSize % cacheLine == 0, "steps ask for whole cache lines");

    // The first of the stepCount steps from bytes for which holds(p), p the step's first position, is true, or
    // stepCount when there is none.
    template <typename Holds>
    static std::size_t firstStepWhere(const unsigned char* bytes, std::size_t stepCount, Holds holds)
    {
        assert(lastByteReadable(bytes, stepCount));
        constexpr std::size_t stepsAhead = prefetchDistance / stepSize;
        const std::size_t prefetchingSteps = stepCount > stepsAhead ? stepCount - stepsAhead : 0;
        std::size_t step = 0;
        for (; step < prefetchingSteps; ++step) {
            const unsigned char* p = bytes + step * stepSize;
            for (std::size_t line = 0; line < stepSize; line += cacheLine)
                __builtin_prefetch(p + prefetchDistance + line);
            if (holds(p))
                return step;
        }
        for (; step < stepCount; ++step) {
            if (holds(bytes + step * stepSize))
                return step;
        }
        return stepCount;
    }

    static std::size_t firstGuidStep(const unsigned char* bytes, std::size_t stepCount)
    {
        return firstStepWhere(bytes, stepCount, [secondHalf = guidHalf(1)](const unsigned char* p) {
            return Lanes::any(guidHints(behind(p), secondHalf)) && holdsGuid(p);
        });
    }

    static std::size_t firstMarkerStep(const unsigned char* bytes, std::size_t stepCount)
    {
        return firstStepWhere(bytes, stepCount, [](const unsigned char* p) {
            return Lanes::any(markerHints(p, behind(p))) && holdsMarker(p);
        });
    }

    // Both searches in one pass over memory.
    static std::size_t firstGuidOrMarkerStep(const unsigned char* bytes, std::size_t stepCount)
    {
        return firstStepWhere(bytes, stepCount, [secondHalf = guidHalf(1)](const unsigned char* p) {
            const Behind b = behind(p);
            const Hits guids = guidHints(b, secondHalf);
            const Hits markers = markerHints(p, b);
            if (!Lanes::any(Lanes::either(guids, markers)))
                return false;
            return (Lanes::any(guids) && holdsGuid(p)) || (Lanes::any(markers) && holdsMarker(p));
        });
    }

    static constexpr ScanPath path(const char* name, InstructionSets needs) noexcept
    {
        return {name, needs, stepSize, Lanes::width, firstGuidStep, firstMarkerStep, firstGuidOrMarkerStep};
    }
};

// The slot hints of a path that compares 64-bit lanes as cheaply as it could gather parts of them: every lane
// compared whole, so that a hint is a slot whose second half is the GUID's.
template <typename Lanes>
typename Lanes::Hits wordsEqualInAny(typename Lanes::Vector a, typename Lanes::Vector b, typename Lanes::Vector c,
                                       typename Lanes::Vector d, std::uint64_t word)
{
    return Lanes::either(Lanes::either(Lanes::wordsEqual(a, word), Lanes::wordsEqual(b, word)),
                         Lanes::either(Lanes::wordsEqual(c, word), Lanes::wordsEqual(d, word)));
}
