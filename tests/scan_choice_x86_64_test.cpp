// Tests of the choice of the byte scan's path on x86-64, against the compiler's own reading of the CPU.
#include "scan_paths.h"

#include <gtest/gtest.h>

#include <algorithm>

// The tool asks the CPU itself, since the compiler's run-time check does not link on every target it is built
// for; here, where it links, that check is the independent word on whether the CPU and the system have AVX2 and
// AVX-512.
TEST(ScanChoice, Avx2IsRunnableExactlyWhereTheCpuAndTheSystemHaveIt)
{
    const ScanPath* paths[maxScanPaths];
    const std::size_t count = runnableScanPaths(paths);
    const bool avx2Runnable = std::find(paths, paths + count, &avx2Path) != paths + count;
    EXPECT_EQ(avx2Runnable, __builtin_cpu_supports("avx2") != 0);
    EXPECT_NE(std::find(paths, paths + count, &sse2Path), paths + count) << "every x86-64 CPU has SSE2";
}

// The AVX-512 path needs its foundation and its byte and word instructions, and AVX2, which the compiler may use
// beside them.
TEST(ScanChoice, Avx512IsRunnableExactlyWhereTheCpuAndTheSystemHaveIt)
{
    const ScanPath* paths[maxScanPaths];
    const std::size_t count = runnableScanPaths(paths);
    const bool avx512Runnable = std::find(paths, paths + count, &avx512Path) != paths + count;
    EXPECT_EQ(avx512Runnable, __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("avx512f") != 0 &&
                                  __builtin_cpu_supports("avx512bw") != 0);
}
