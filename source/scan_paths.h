// The byte scan's vector paths: what each offers the scan, which of them a build has, and how the scan is run on one.
#pragma once

#include "capsule_scan.h"

#include <cstddef>

// A step's searches read this many bytes past its last position: those that a marker beginning there covers.
constexpr std::size_t stepReadAhead = 8;

// The step searches load most of all the bytes this far behind each position, where a GUID slot's second half and
// a marker's last byte lie; the scan starts steps where those loads fall on the path's alignment.
constexpr std::size_t hintLoadOffset = 8;

// The step searches ask the CPU for the bytes this far ahead of the step they are at, so that their loads seldom
// wait on memory; the steps this near a search's end ask for none.
constexpr std::size_t prefetchDistance = 8192;

// One way of searching an image, with the vector lanes of one kind of CPU. Each search looks at stepCount whole
// steps of stepSize positions from bytes, which lies a multiple of 8 from the image's start, and returns the index
// of the first step that holds what it looks for, exactly, or stepCount when none does; the scan then finds the
// position inside that step byte by byte. A search reads bytes[0, stepCount * stepSize + stepReadAhead) only.
struct ScanPath {
    const char* name;
    std::size_t stepSize;   // a multiple of 8
    std::size_t alignment;  // of the vector loads, which the scan starts steps on where it can
    std::size_t (*firstGuidStep)(const unsigned char* bytes, std::size_t stepCount);  // the GUID at a multiple of 8
    std::size_t (*firstMarkerStep)(const unsigned char* bytes, std::size_t stepCount);  // the marker anywhere
    std::size_t (*firstGuidOrMarkerStep)(const unsigned char* bytes, std::size_t stepCount);  // either of them
};

// The paths. The portable one is built for every target; each other one only for the CPUs it is written for, and
// only its target's choice uses it.
extern const ScanPath portablePath;
extern const ScanPath sse2Path;  // x86-64
extern const ScanPath avx2Path;  // x86-64, where the CPU and the operating system have AVX2
extern const ScanPath avx512Path;  // x86-64, where the CPU and the operating system have AVX-512
extern const ScanPath neonPath;  // 64-bit ARM

constexpr std::size_t maxScanPaths = 4;

// Writes the paths this build has that the running CPU can run, the portable one first and the fastest last, and
// returns how many; the build's target decides which are there.
std::size_t runnableScanPaths(const ScanPath* paths[maxScanPaths]);

// The scan of scanCapImage along the given path; scanCapImage takes the fastest runnable one, chosen once. Tests
// run every path through it in turn.
ImageLayout scanCapImageAlong(const ScanPath& path, const unsigned char* bytes, std::size_t size);
