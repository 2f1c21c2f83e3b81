# What both Windows toolchains share: Debian's mingw-w64 (POSIX threads flavour) for the target triple
# mingwProcessor-w64-mingw32, static programs, and tests under Wine. Included by the toolchain files, which set
# mingwProcessor and mingwLinkerFlags first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${mingwProcessor})

set(CMAKE_C_COMPILER ${mingwProcessor}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingwProcessor}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${mingwProcessor}-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingwProcessor}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs are linked statically too, since Wine cannot find the MinGW runtime DLLs on its own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static ${mingwLinkerFlags}")

# Each build tree keeps a Wine prefix of its own. Test programs are started again where Wine failed to start them.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run-test.sh;${CMAKE_BINARY_DIR}/wineprefix")
