// Tests of the choice of the byte scan's path on x86, 64-bit and 32-bit: every CPU and operating system as CPUID and
// XGETBV describe them, and this machine's own reading against the compiler's.
#include "scan_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// What CPUID and XGETBV give, bit by bit, as the tables of the processor manuals number them.
constexpr std::uint32_t sse2Edx = 1u << 26;  // leaf 1, EDX
constexpr std::uint32_t osxsave = 1u << 27;  // leaf 1, ECX
constexpr std::uint32_t avx = 1u << 28;      // leaf 1, ECX
constexpr std::uint32_t avx2Bit = 1u << 5;   // leaf 7, EBX
constexpr std::uint32_t avx512fBit = 1u << 16;
constexpr std::uint32_t avx512bwBit = 1u << 30;
constexpr std::uint64_t x87AndXmm = 0x3;               // XCR0 bits 0 and 1
constexpr std::uint64_t ymm = x87AndXmm | 0x4;         // bit 2 besides
constexpr std::uint64_t zmm = ymm | 0xE0;              // bits 5, 6 and 7 besides
constexpr std::uint32_t allVectorBits = avx2Bit | avx512fBit | avx512bwBit;

struct ChoiceCase {
    const char* what;
    X86Features features;
    InstructionSets support;
    const ScanPath* chosen;
};

std::string describe(InstructionSets support)
{
    std::string text;
    for (const auto& [set, name] : {std::pair{sse2, "sse2"}, std::pair{avx2, "avx2"}, std::pair{avx512f, "avx512f"},
                                    std::pair{avx512bw, "avx512bw"}, std::pair{neon, "neon"}}) {
        if ((support & set) != 0)
            text += std::string(text.empty() ? "" : "+") + name;
    }
    return text.empty() ? "none" : text;
}

}  // namespace

TEST(ScanChoice, EveryCpuAndSystemGetsThePathItCanRun)
{
    const ChoiceCase cases[] = {
        {"highest leaf below 7: leaf 7 is not asked, whatever it would say",
         {6, osxsave | avx, sse2Edx, allVectorBits, zmm}, sse2, &sse2Path},
        {"no OSXSAVE: the system has not enabled XGETBV, so XCR0 means nothing",
         {13, avx, sse2Edx, allVectorBits, zmm}, sse2, &sse2Path},
        {"OSXSAVE without AVX", {13, osxsave, sse2Edx, allVectorBits, zmm}, sse2, &sse2Path},
        {"AVX2 without the YMM state saved", {13, osxsave | avx, sse2Edx, avx2Bit, x87AndXmm}, sse2, &sse2Path},
        {"AVX2 with the upper YMM halves saved but not the XMM registers",
         {13, osxsave | avx, sse2Edx, avx2Bit, 0x5}, sse2, &sse2Path},
        {"AVX2 with its state", {7, osxsave | avx, sse2Edx, avx2Bit, ymm}, sse2 | avx2, &avx2Path},
        {"AVX-512F without BW", {13, osxsave | avx, sse2Edx, avx2Bit | avx512fBit, zmm}, sse2 | avx2 | avx512f,
         &avx2Path},
        {"AVX-512BW without F", {13, osxsave | avx, sse2Edx, avx2Bit | avx512bwBit, zmm}, sse2 | avx2 | avx512bw,
         &avx2Path},
        {"AVX-512 without the ZMM state, as macOS shows it before a program's first use: AVX2",
         {13, osxsave | avx, sse2Edx, allVectorBits, ymm}, sse2 | avx2, &avx2Path},
        {"AVX-512 with the mask registers and upper ZMM halves saved, but not the further sixteen",
         {13, osxsave | avx, sse2Edx, allVectorBits, ymm | 0x60}, sse2 | avx2, &avx2Path},
        {"full AVX-512", {13, osxsave | avx, sse2Edx, allVectorBits, zmm}, sse2 | avx2 | avx512f | avx512bw,
         &avx512Path},
        {"AVX-512 without AVX2, which the AVX-512 path needs as well",
         {13, osxsave | avx, sse2Edx, avx512fBit | avx512bwBit, zmm}, sse2 | avx512f | avx512bw, &sse2Path},
        {"no SSE2, as on a 32-bit CPU before it: the portable path", {2, 0, 0, 0, 0}, 0, &portablePath},
        {"no SSE2, whatever leaf 7 and XCR0 say of the wider sets", {13, osxsave | avx, 0, allVectorBits, zmm}, 0,
         &portablePath},
        {"highest leaf 0: leaf 1 is not asked either", {0, osxsave | avx, sse2Edx, allVectorBits, zmm}, 0,
         &portablePath},
        {"SSE2 alone, as on a 32-bit CPU of its first years", {2, 0, sse2Edx, 0, 0}, sse2, &sse2Path},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const InstructionSets support = decodeX86Support(c.features);
        EXPECT_EQ(describe(support), describe(c.support));
        EXPECT_STREQ(chooseScanPath(scanPaths(), support).name, c.chosen->name);
    }
}

// The tool asks the CPU itself, since the compiler's run-time check does not link on every target it is built
// for; here, where it links, that check is the independent word on whether the CPU and the system have AVX2 and
// AVX-512.
TEST(ScanChoice, Avx2IsRunnableExactlyWhereTheCpuAndTheSystemHaveIt)
{
    EXPECT_EQ(canRun(avx2Path, cpuSupport()), __builtin_cpu_supports("avx2") != 0);
}

// Every x86-64 CPU has SSE2, and the 32-bit build asks for it as for the wider sets.
TEST(ScanChoice, Sse2IsRunnableExactlyWhereTheCpuHasIt)
{
    EXPECT_EQ(canRun(sse2Path, cpuSupport()), __builtin_cpu_supports("sse2") != 0);
}

// The AVX-512 path needs its foundation and its byte and word instructions, and AVX2, which the compiler may use
// beside them.
TEST(ScanChoice, Avx512IsRunnableExactlyWhereTheCpuAndTheSystemHaveIt)
{
    EXPECT_EQ(canRun(avx512Path, cpuSupport()), __builtin_cpu_supports("avx2") != 0 &&
                                                    __builtin_cpu_supports("avx512f") != 0 &&
                                                    __builtin_cpu_supports("avx512bw") != 0);
}

TEST(ScanChoice, TheScanTakesTheFastestPathThisCpuRuns)
{
    const bool avx512 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                        __builtin_cpu_supports("avx512bw");
    EXPECT_STREQ(scanPathInUse().name, avx512                           ? "avx512"
                                       : __builtin_cpu_supports("avx2") ? "avx2"
                                       : __builtin_cpu_supports("sse2") ? "sse2"
                                                                        : "portable");
}

namespace {

// A CPU as the stand-ins for CPUID and XGETBV describe it, and how often XGETBV was asked.
std::uint32_t givenMaxLeaf = 0;
std::uint32_t givenLeaf1Ecx = 0;
int xcr0Asked = 0;

CpuidRegisters givenCpuid(std::uint32_t leaf, std::uint32_t /*subleaf*/)
{
    if (leaf == 0)
        return {givenMaxLeaf, 0, 0, 0};
    if (leaf == 1)
        return {0, 0, givenLeaf1Ecx, sse2Edx};
    if (leaf == 7)
        return {0, allVectorBits, 0, 0};
    ADD_FAILURE() << "leaf " << leaf << " asked";
    return {};
}

std::uint64_t givenXcr0()
{
    ++xcr0Asked;
    return zmm;
}

}  // namespace

// XGETBV is an illegal instruction where the operating system has not enabled it: it is asked only where leaf 1
// says OSXSAVE, and leaf 1 and 7 only where the highest leaf reaches them.
TEST(ScanChoice, XgetbvIsAskedOnlyWhereTheSystemHasEnabledIt)
{
    struct Case {
        const char* what;
        std::uint32_t maxLeaf;
        std::uint32_t leaf1Ecx;
        int xcr0Asked;
        std::uint64_t xcr0;
    };
    const Case cases[] = {
        {"OSXSAVE and AVX", 13, osxsave | avx, 1, zmm},
        {"OSXSAVE alone", 13, osxsave, 1, zmm},
        {"AVX without OSXSAVE, as a hypervisor may show it", 13, avx, 0, 0},
        {"neither", 13, 0, 0, 0},
        {"no leaf 1 at all", 0, osxsave | avx, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        givenMaxLeaf = c.maxLeaf;
        givenLeaf1Ecx = c.leaf1Ecx;
        xcr0Asked = 0;
        const X86Features features = readX86Features(givenCpuid, givenXcr0);
        EXPECT_EQ(xcr0Asked, c.xcr0Asked);
        EXPECT_EQ(features.xcr0, c.xcr0);
        EXPECT_EQ(features.leaf7Ebx, c.maxLeaf >= 7 ? allVectorBits : 0u);
    }
}
