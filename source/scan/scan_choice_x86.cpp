// The byte scan's paths on an x86 CPU, 64-bit or 32-bit: AVX-512 and AVX2 where the CPU and the operating system
// have them, SSE2, which every x86-64 CPU and most 32-bit ones have, and the portable one; and what the CPU says it
// has, read from CPUID and XGETBV.
#include "scan_paths.h"

#include <cstdint>
#include <iterator>

namespace {

// In the order bench/scan-paths measured (doc/speed.md): read a piece at a time into one buffer, the bytes that the
// scan sees are in the L2 cache, where AVX-512 runs at 1.7 times AVX2; AVX2 is ahead only over whole images of
// 64 MiB and more that come from memory, which a read through one buffer never hands it.
constexpr const ScanPath* pathsByPreference[] = {&avx512Path, &avx2Path, &sse2Path, &portablePath};
static_assert(pathsByPreference[std::size(pathsByPreference) - 1] == &portablePath,
              "the portable path, which every CPU runs, comes last");

constexpr std::uint32_t sse2Bit = 1u << 26;     // leaf 1, EDX
constexpr std::uint32_t osxsaveBit = 1u << 27;   // leaf 1, ECX: the operating system has enabled XGETBV
constexpr std::uint32_t avxBit = 1u << 28;       // leaf 1, ECX
constexpr std::uint32_t avx2Bit = 1u << 5;       // leaf 7, subleaf 0, EBX
constexpr std::uint32_t avx512fBit = 1u << 16;   // leaf 7, subleaf 0, EBX
constexpr std::uint32_t avx512bwBit = 1u << 30;  // leaf 7, subleaf 0, EBX
// XCR0 bits 1 and 2: the XMM registers and the upper halves of the YMM ones.
constexpr std::uint64_t ymmState = 0x6;
// XCR0 bits 5, 6 and 7 besides: the mask registers, the upper halves of the ZMM registers and the sixteen further
// ZMM registers.
constexpr std::uint64_t zmmState = ymmState | 0xE0;

CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf)
{
    CpuidRegisters r{};
    __asm__("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
    return r;
}

// The state components that the operating system saves on a context switch (XCR0); XGETBV faults unless the
// operating system has enabled it, so it is read only where CPUID says so.
std::uint64_t savedStateComponents()
{
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t{high} << 32) | low;
}

}  // namespace

ScanPathList scanPaths()
{
    return {pathsByPreference, std::size(pathsByPreference)};
}

// Each vector set counts only where the operating system saves its registers as well. macOS saves the AVX-512
// registers of a program only once it has used them, so there they show as unsaved and the scan takes AVX2, which
// is the safe reading of what the system says. Every system the tool runs on saves the XMM registers, which SSE2
// uses; and the wider sets build on SSE2, so a CPU that says it lacks SSE2 (a 32-bit one before it) gets none.
InstructionSets decodeX86Support(const X86Features& features)
{
    if (features.maxLeaf < 1 || (features.leaf1Edx & sse2Bit) == 0)
        return 0;
    InstructionSets support = sse2;
    if (features.maxLeaf < 7 || (features.leaf1Ecx & osxsaveBit) == 0 || (features.leaf1Ecx & avxBit) == 0)
        return support;
    const bool ymmSaved = (features.xcr0 & ymmState) == ymmState;
    const bool zmmSaved = (features.xcr0 & zmmState) == zmmState;
    if (ymmSaved && (features.leaf7Ebx & avx2Bit) != 0)
        support |= avx2;
    if (zmmSaved && (features.leaf7Ebx & avx512fBit) != 0)
        support |= avx512f;
    if (zmmSaved && (features.leaf7Ebx & avx512bwBit) != 0)
        support |= avx512bw;
    return support;
}

X86Features readX86Features(AskCpuid askCpuid, AskXcr0 askXcr0)
{
    X86Features features{};
    features.maxLeaf = askCpuid(0, 0).eax;
    const CpuidRegisters leaf1 = features.maxLeaf >= 1 ? askCpuid(1, 0) : CpuidRegisters{};
    features.leaf1Ecx = leaf1.ecx;
    features.leaf1Edx = leaf1.edx;
    features.leaf7Ebx = features.maxLeaf >= 7 ? askCpuid(7, 0).ebx : 0;
    features.xcr0 = (features.leaf1Ecx & osxsaveBit) != 0 ? askXcr0() : 0;
    return features;
}

InstructionSets cpuSupport()
{
    return decodeX86Support(readX86Features(cpuid, savedStateComponents));
}
