# The compiler warnings that all of the project's code is built with, every one an error, for the build and for the
# scripts that compile outside it (scripts/check-macos), so that a switch that names no case for a new kind fails
# every build rather than passing with a note.
# Usage from a script: cmake -P cmake/warnings.cmake   (prints the options, one a line)
set(CORVANTELIS_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wswitch -Werror)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  list(JOIN CORVANTELIS_WARNINGS "\n" text)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${text}")
endif()
