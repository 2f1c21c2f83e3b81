# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (POSIX threads flavour) and runs tests under Wine's
# 32-bit loader. The compiler's baseline CPU has no SSE2, as Windows 7 PCs without it exist; the scan takes its SSE2
# path and wider ones only where the CPU has them.
set(mingwProcessor i686)
# Every program may use the whole 4 GiB that a 64-bit Windows gives a 32-bit one, and not only 2 GiB, so that a
# program that needs room, such as a test with large fixtures, finds it.
set(mingwLinkerFlags "-Wl,--large-address-aware")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
