// Which of the byte scan's paths an x86-64 CPU runs: SSE2 always, AVX2 where the CPU and the operating system have
// it, asked of the CPU itself once, when the scan first runs.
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

// AVX2 needs the CPU's instructions and an operating system that saves the 256-bit registers: a CPU that has AVX2
// under a system that does not save them would corrupt the scan of one program whenever another one runs.
bool hasAvx2()
{
    constexpr std::uint32_t osxsaveBit = 1u << 27;  // CPUID leaf 1, ECX
    constexpr std::uint32_t avxBit = 1u << 28;      // CPUID leaf 1, ECX
    constexpr std::uint32_t avx2Bit = 1u << 5;      // CPUID leaf 7, subleaf 0, EBX
    constexpr std::uint64_t sseAndAvxState = 0x6;   // XCR0 bits 1 and 2: the XMM and the upper YMM halves
    if (cpuid(0, 0).eax < 7)
        return false;
    const CpuidRegisters features = cpuid(1, 0);
    if ((features.ecx & osxsaveBit) == 0 || (features.ecx & avxBit) == 0)
        return false;
    if ((savedStateComponents() & sseAndAvxState) != sseAndAvxState)
        return false;
    return (cpuid(7, 0).ebx & avx2Bit) != 0;
}

}  // namespace

std::size_t runnableScanPaths(const ScanPath* paths[maxScanPaths])
{
    std::size_t count = 0;
    paths[count++] = &portablePath;
    paths[count++] = &sse2Path;
    if (hasAvx2())
        paths[count++] = &avx2Path;
    return count;
}
