// Which of the byte scan's paths an x86-64 CPU runs: SSE2 always, AVX2 and AVX-512 where the CPU and the operating
// system have them, asked of the CPU itself once, when the scan first runs.
#include "scan_paths.h"

#include <cstdint>

namespace {

struct CpuidRegisters {
    std::uint32_t eax, ebx, ecx, edx;
};

CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf)
{
    CpuidRegisters r{};
    __asm__("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
    return r;
}

// The state components that the operating system saves on a context switch (XCR0); read only where CPUID says
// that the operating system has enabled XGETBV.
std::uint64_t savedStateComponents()
{
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t{high} << 32) | low;
}

// What the CPU and the operating system offer of the vector instructions that the scan's paths use. Each needs the
// CPU's instructions and an operating system that saves the registers they use: a CPU that has them under a system
// that does not save them would corrupt the scan of one program whenever another one runs.
struct VectorSupport {
    bool avx2;
    bool avx512;  // its foundation and its byte and word instructions
};

VectorSupport vectorSupport()
{
    constexpr std::uint32_t osxsaveBit = 1u << 27;     // CPUID leaf 1, ECX
    constexpr std::uint32_t avxBit = 1u << 28;         // CPUID leaf 1, ECX
    constexpr std::uint32_t avx2Bit = 1u << 5;         // CPUID leaf 7, subleaf 0, EBX
    constexpr std::uint32_t avx512fBit = 1u << 16;     // CPUID leaf 7, subleaf 0, EBX
    constexpr std::uint32_t avx512bwBit = 1u << 30;    // CPUID leaf 7, subleaf 0, EBX
    constexpr std::uint64_t avxState = 0x6;            // XCR0 bits 1 and 2: the XMM and the upper YMM halves
    // XCR0 bits 5, 6 and 7 besides: the mask registers, the upper ZMM halves and the sixteen further ZMM registers.
    constexpr std::uint64_t avx512State = avxState | 0xE0;
    if (cpuid(0, 0).eax < 7)
        return {};
    const CpuidRegisters features = cpuid(1, 0);
    if ((features.ecx & osxsaveBit) == 0 || (features.ecx & avxBit) == 0)
        return {};
    const std::uint64_t state = savedStateComponents();
    if ((state & avxState) != avxState)
        return {};
    const std::uint32_t extended = cpuid(7, 0).ebx;
    const bool avx2 = (extended & avx2Bit) != 0;
    // The compiler may use AVX2's instructions in the AVX-512 path too, so that path asks for AVX2 as well; every
    // CPU with AVX-512 has it. macOS saves the AVX-512 registers of a program only once it has used them, so there
    // they show as unsaved and the scan takes AVX2, which is the safe reading of what the system says.
    const bool avx512 = avx2 && (extended & avx512fBit) != 0 && (extended & avx512bwBit) != 0 &&
                        (state & avx512State) == avx512State;
    return {avx2, avx512};
}

}  // namespace

std::size_t runnableScanPaths(const ScanPath* paths[maxScanPaths])
{
    const VectorSupport support = vectorSupport();
    std::size_t count = 0;
    paths[count++] = &portablePath;
    paths[count++] = &sse2Path;
    if (support.avx2)
        paths[count++] = &avx2Path;
    if (support.avx512)
        paths[count++] = &avx512Path;
    return count;
}
