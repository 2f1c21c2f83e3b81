# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (POSIX threads flavour) and runs tests under Wine's
# 32-bit loader. The compiler's baseline CPU has no SSE2, as Windows 7 PCs without it exist; the scan takes its SSE2
# path and wider ones only where the CPU has them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs are linked statically too, since Wine cannot find the MinGW runtime DLLs on its own. Every program
# may use the whole 4 GiB that a 64-bit Windows gives a 32-bit one, and not only 2 GiB, so that the mapped view of
# a large capsule finds room.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--large-address-aware")

# Each build tree keeps a Wine prefix of its own. Test programs are started again where Wine failed to start them.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run-test.sh;${CMAKE_BINARY_DIR}/wineprefix")
