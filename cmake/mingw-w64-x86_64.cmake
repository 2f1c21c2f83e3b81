# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX threads flavour) and runs tests under Wine.
set(mingwProcessor x86_64)
set(mingwLinkerFlags "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
