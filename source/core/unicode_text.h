// Exact conversion between UTF-8 and UTF-16, the reading of one UTF-8 character, and the UTF-8 form of a name that
// a UTF-16 listing hands out.
#pragma once

#include <cstddef>

// The length in bytes (1 to 4) of the well-formed UTF-8 character that starts at text, with its code point; 0 when
// the bytes there are none: a stray continuation byte, an overlong form, a surrogate, a value beyond U+10FFFF,
// or a sequence cut short by the terminator. text is terminated.
std::size_t decodeUtf8(const char* text, char32_t* codePoint);

// Whether c is a format character (Unicode general category Cf, as of Unicode 17.0): invisible, yet able to reorder
// or hide the text around it, as the bidirectional overrides and isolates do.
bool isFormatCharacter(char32_t c);

// Writes the UTF-8 form of the code point c (at most U+10FFFF, no surrogate) into bytes; how many bytes it took, 1 to 4.
std::size_t encodeUtf8(char32_t c, char bytes[4]);

// Writes the UTF-16 form of the code point c (at most U+10FFFF, no surrogate) into units; how many units it took,
// 1 or 2.
std::size_t encodeUtf16(char32_t c, char16_t units[2]);

// Writes the UTF-16 form of the terminated UTF-8 text into out, terminated; false, with out empty, when text is not
// well-formed UTF-8 or the result and its terminator need more than capacity units.
bool utf8ToUtf16(const char* text, char16_t* out, std::size_t capacity);

// Writes the UTF-8 form of the terminated UTF-16 text into out, terminated; false, with out empty, when text holds
// an unpaired surrogate or the result and its terminator need more than capacity bytes.
bool utf16ToUtf8(const char16_t* text, char* out, std::size_t capacity);

// Room for the longest entry name a UTF-16 listing hands out, in units with the terminator.
constexpr std::size_t listedNameCapacity = 260;

// Writes the UTF-8 form of a listed UTF-16 name into out and tells whether it names that entry exactly once joined
// to its folder: false for an unpaired surrogate (shown in out as U+FFFD), for a backslash, slash or colon, which
// make the name a path or a stream, and for a name that does not fit (out then empty).
bool listedNameToUtf8(const char16_t* name, char* out, std::size_t capacity);

// The most UTF-16 units that one write to a console window is given.
constexpr std::size_t consolePieceCapacity = 256;

// Takes the next piece of the terminated UTF-8 text at *text as a console window is given it: UTF-16, a carriage
// return before each line feed as the C runtime writes one to a file, U+FFFD for each byte that is no part of a
// well-formed character; at most capacity units (at least 2), never half a surrogate pair or a carriage return
// without its line feed. Moves *text past what it took; how many units it wrote, 0 once the text is used up.
std::size_t nextConsolePiece(const char** text, char16_t* piece, std::size_t capacity);
