// The byte scan's vector paths: what each offers the scan, which of them a build has, and how the scan is run on one.
#pragma once

#include "capsule_scan.h"

#include <cstddef>
#include <cstdint>

// A step's searches read this many bytes past its last position: those that a marker beginning there covers.
constexpr std::size_t stepReadAhead = 8;

// The step searches load most of all the bytes this far behind each position, where a GUID slot's second half and
// a marker's last byte lie; the scan starts steps where those loads fall on the path's alignment.
constexpr std::size_t hintLoadOffset = 8;

// The step searches ask the CPU for the bytes this far ahead of the step they are at, so that their loads seldom
// wait on memory; the steps this near a search's end ask for none.
constexpr std::size_t prefetchDistance = 8192;

// The instruction sets that a path may need beyond what every CPU of its kind has, each one a bit, with the
// operating system's saving of the registers it uses counted in: a set that the CPU has but the system does not
// save would corrupt the scan of one program whenever another one runs.
using InstructionSets = std::uint32_t;
constexpr InstructionSets sse2 = 1u << 0;      // x86: every x86-64 CPU has it, most 32-bit ones
constexpr InstructionSets avx2 = 1u << 1;      // x86, with the YMM registers saved
constexpr InstructionSets avx512f = 1u << 2;   // x86: AVX-512's foundation, with the ZMM and mask registers saved
constexpr InstructionSets avx512bw = 1u << 3;  // x86: AVX-512's byte and word instructions, likewise
constexpr InstructionSets neon = 1u << 4;      // 64-bit ARM; every such CPU has it

// One way of searching an image, with the vector lanes of one kind of CPU. Each search looks at stepCount whole
// steps of stepSize positions from bytes, which lies a multiple of 8 from the image's start, and returns the index
// of the first step that holds what it looks for, exactly, or stepCount when none does; the scan then finds the
// position inside that step byte by byte. A search reads bytes[0, stepCount * stepSize + stepReadAhead) only.
struct ScanPath {
    const char* name;
    InstructionSets needs;  // what the CPU must have for this path to run at all
    std::size_t stepSize;   // a multiple of 8
    std::size_t alignment;  // of the vector loads, which the scan starts steps on where it can
    std::size_t (*firstGuidStep)(const unsigned char* bytes, std::size_t stepCount);  // the GUID at a multiple of 8
    std::size_t (*firstMarkerStep)(const unsigned char* bytes, std::size_t stepCount);  // the marker anywhere
    std::size_t (*firstGuidOrMarkerStep)(const unsigned char* bytes, std::size_t stepCount);  // either of them
};

// The paths. The portable one is built for every target and needs nothing; each other one only for the CPUs it is
// written for, and only its target's list holds it.
extern const ScanPath portablePath;
extern const ScanPath sse2Path;    // x86
extern const ScanPath avx2Path;    // x86
extern const ScanPath avx512Path;  // x86
extern const ScanPath neonPath;    // 64-bit ARM

// The paths this build has, in the order the scan prefers them: the fastest first, the portable one last.
struct ScanPathList {
    const ScanPath* const* paths;
    std::size_t count;
};

// The build's paths; the build's target decides which are there.
ScanPathList scanPaths();

// What the running CPU and its operating system have of the instruction sets that the build's paths need, asked
// of the CPU each time it is called.
InstructionSets cpuSupport();

// Whether a CPU that has support can run path.
constexpr bool canRun(const ScanPath& path, InstructionSets support)
{
    return (path.needs & ~support) == 0;
}

// The first path of paths that a CPU with support can run; the list's last path, which needs nothing, where none
// of the others can. Pure, so that every CPU's case can be tested on any one.
const ScanPath& chooseScanPath(ScanPathList paths, InstructionSets support);

// The path scanCapImage takes: the choice for this CPU, made once, when it is first asked for.
const ScanPath& scanPathInUse();

// The scan of scanCapImage along the given path. Tests run every path that the CPU can run through it in turn.
ImageLayout scanCapImageAlong(const ScanPath& path, const unsigned char* bytes, std::size_t size);

// Starts the scan of an image in pieces along the given path.
void startPieceScanAlong(const ScanPath& path, PieceScan* scan);

// What the x86 CPUID and XGETBV instructions say, as far as the choice looks at them: the highest basic leaf,
// leaf 1's ECX and EDX (0 where the highest leaf is 0), leaf 7 subleaf 0's EBX (0 where the highest leaf is below 7)
// and XCR0 (0 where leaf 1 says that the operating system has not enabled XGETBV, which would then fault).
struct X86Features {
    std::uint32_t maxLeaf;
    std::uint32_t leaf1Ecx;
    std::uint32_t leaf1Edx;
    std::uint32_t leaf7Ebx;
    std::uint64_t xcr0;
};

// The instruction sets that those values give, for the x86 builds' list, 64-bit and 32-bit; pure, so that every
// CPU and operating system can be tested on any one.
InstructionSets decodeX86Support(const X86Features& features);

// What CPUID gives for a leaf and subleaf, and what XGETBV gives for XCR0: the two instructions that the x86 choice
// asks, handed to readX86Features, so that a test can stand in for a CPU or a system that it is not.
struct CpuidRegisters {
    std::uint32_t eax, ebx, ecx, edx;
};
using AskCpuid = CpuidRegisters (*)(std::uint32_t leaf, std::uint32_t subleaf);
using AskXcr0 = std::uint64_t (*)();

// Asks what X86Features holds: leaves 1 and 7 only where the highest leaf reaches them, and XCR0 only where leaf 1
// says that the operating system has enabled XGETBV, which faults elsewhere (an illegal instruction).
X86Features readX86Features(AskCpuid askCpuid, AskXcr0 askXcr0);
