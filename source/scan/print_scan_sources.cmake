# Prints the scan's files for one CPU family, for the scripts that compile or read the scan outside the build.
# Usage: cmake -DFAMILY=NAME -P source/scan/print_scan_sources.cmake
# Each line is a file's path from the checkout's top, followed by the instructions it is compiled for, if any.
include(${CMAKE_CURRENT_LIST_DIR}/scan_sources.cmake)
corvantelis_scan_sources("${FAMILY}" files)
set(text "")
foreach(file ${files})
  string(JOIN " " line source/scan/${file} ${CORVANTELIS_SCAN_INSTRUCTIONS_${file}})
  string(APPEND text "${line}\n")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "${text}")
