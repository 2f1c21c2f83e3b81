// Pure helpers for the names and paths of the rename run: folder of a path, joining, the capsule's and the zip's
// extensions, the temporary name of a change of case.
#pragma once

#include <cstddef>

// Room for the UTF-8 form of the longest path either platform allows, terminator included: PATH_MAX bytes on
// Linux, and 259 UTF-16 units of up to three bytes each on Windows. Each platform checks its own limit.
constexpr std::size_t pathCapacity = 4096;

// Cuts path at its last separator, which becomes the terminator; index 0 is never examined, and a path with
// no separator after it stays whole.
void cutToFolder(char* path, char separator);

// Writes folder, separator and name into out; false, with out left empty, when the result would not fit.
bool joinPath(char* out, std::size_t capacity, const char* folder, char separator, const char* name);

// Whether a bare entry name ends in ".CAP", in any case.
bool hasCapExtension(const char* name);

// Whether a bare entry name ends in ".zip", in any case: the page opens such a file as a zip archive.
bool hasZipExtension(const char* name);

// The temporary name of a change of case only is the stored name with this ending.
constexpr char temporaryNameEnding[] = ".renaming";

// Whether name is a capsule's name with temporaryNameEnding behind it, as only the tool names a file: the name that
// a change of case cut off halfway leaves. Where it is, base gets the capsule's name.
bool cutTemporaryEnding(const char* name, char base[pathCapacity]);

// The upper case of an ASCII letter, and any other byte as it is; only ASCII letters are folded, so that no
// comparison of names depends on the locale's notion of case.
char upperAscii(char c);

// Whether two different names are the same but for the case of ASCII letters, which a file system that ignores
// case takes for one name.
bool differOnlyInCase(const char* a, const char* b);
