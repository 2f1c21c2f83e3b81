// Judging a name read from an image before it is given to a file, and showing names safely on the console.
#pragma once

#include "paths.h"

#include <cstddef>

// What the console may be given as it stands: ascii, printable ASCII only; utf8, any well-formed non-control character.
enum class ConsoleCharset { ascii, utf8 };

// Whether name is a plain file name of printable ASCII that Windows accepts and keeps as written, so that it may
// be applied.
bool isApplicableName(const char* name);

// Room for any name shown on the console: each byte of the longest path may become a four-character escape.
constexpr std::size_t consoleNameCapacity = 4 * (pathCapacity - 1) + 1;

// Writes name into out as a console of the given character set may show it, so that no name can act on the
// terminal and no name can pass for another: with utf8 every well-formed UTF-8 character stays as it is except the
// C0 controls, DEL, the C1 controls U+0080 to U+009F and the format characters (category Cf, such as the
// bidirectional overrides); with ascii only the bytes 0x20 to 0x7E stay. Every other byte is shown as \xHH.
// A result longer than capacity allows is cut after a whole character or escape, and always terminated.
void formatForConsole(const char* name, ConsoleCharset charset, char* out, std::size_t capacity);
