// Judging a name read from an image before it is given to a file, and showing names safely on the console.
#pragma once

#include "paths.h"

#include <cstddef>

// What the console may be given as it stands: ascii, printable ASCII only; utf8, any well-formed non-control character.
enum class ConsoleCharset { ascii, utf8 };

// Why a stored name may not be given to a file: notAFileName when it is no plain file name of printable ASCII that
// Windows accepts and keeps as written (a device name among them); programOrSettings when it is one, but Windows
// or a shell would run it, load it or read it as settings (its last extension, or a leading dot); notACapsuleName
// when it is none of those but no capsule's name either: its last extension is not CAP in any case, or it begins
// with a dash, which a shell's commands read as an option; none when it may be given (X.CAP, A.B.CAP, BIOS).
enum class NameRefusal { none, notAFileName, programOrSettings, notACapsuleName };

NameRefusal judgeStoredName(const char* name);

// Whether name may be applied: judgeStoredName has nothing against it.
bool isApplicableName(const char* name);

// Room for any name shown on the console: each byte of the longest path may become a four-character escape.
constexpr std::size_t consoleNameCapacity = 4 * (pathCapacity - 1) + 1;

// Writes name into out as a console of the given character set may show it, so that no name can act on the terminal and
// no unseen character can make it pass for another: with utf8 every well-formed UTF-8 character stays as it is except
// the C0 controls, DEL, the C1 controls U+0080 to U+009F and the format characters (category Cf, such as the
// bidirectional overrides); with ascii only the bytes 0x20 to 0x7E stay. Every other byte is shown as \xHH. A letter of
// another script that looks like a Latin one (a Cyrillic A, U+0410, in place of the first letter of ABCDEFGH.CAP) is a
// character like any other and is shown as it is; a stored name is only ever given where it is printable ASCII
// (judgeStoredName). A result longer than capacity allows is cut after a whole character or escape, and always
// terminated.
void formatForConsole(const char* name, ConsoleCharset charset, char* out, std::size_t capacity);
