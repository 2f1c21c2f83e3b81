# The scan's source files for each CPU family and the instructions its paths are compiled for.
# The build includes this file, and the scripts that compile or read the scan outside the build print a family's
# list with print_scan_sources.cmake, so that a file listed here reaches all of them.

# Every family's scan has the search's entry and the portable path; each adds its own paths and its CPU choice.
set(CORVANTELIS_SCAN_SOURCES_common capsule_scan.cpp scan_path_portable.cpp)
set(CORVANTELIS_SCAN_SOURCES_x86 scan_path_sse2.cpp scan_path_avx2.cpp scan_path_avx512.cpp scan_choice_x86.cpp)
set(CORVANTELIS_SCAN_SOURCES_arm64 scan_path_neon.cpp scan_choice_arm64.cpp)
set(CORVANTELIS_SCAN_SOURCES_portable scan_choice_portable.cpp)

# The instructions a path is compiled for, beyond its family's baseline: the scan takes it only on CPUs that have them.
set(CORVANTELIS_SCAN_INSTRUCTIONS_scan_path_sse2.cpp -msse2)
set(CORVANTELIS_SCAN_INSTRUCTIONS_scan_path_avx2.cpp -mavx2)
set(CORVANTELIS_SCAN_INSTRUCTIONS_scan_path_avx512.cpp -mavx512f -mavx512bw)

# Sets out to the file names (without folder) of family's scan, in the order they are listed above.
function(corvantelis_scan_sources family out)
  if(NOT DEFINED CORVANTELIS_SCAN_SOURCES_${family})
    message(FATAL_ERROR "no scan sources are listed for the CPU family '${family}'")
  endif()
  set(${out} ${CORVANTELIS_SCAN_SOURCES_common} ${CORVANTELIS_SCAN_SOURCES_${family}} PARENT_SCOPE)
endfunction()
