// Judging a name read from an image before it is given to a file, and showing names safely on the console.
#pragma once

#include <cstddef>

// Whether name is a plain file name that Windows accepts and keeps as written, so that it may be applied.
bool isApplicableName(const char* name);

// Room for any entry name shown on the console: each byte may become a four-character escape.
constexpr std::size_t consoleNameCapacity = 4 * 259 + 1;

// Writes name into out with every control byte shown as \xHH, so that no name can drive the terminal;
// a result longer than capacity allows is cut, and always terminated.
void formatForConsole(const char* name, char* out, std::size_t capacity);
