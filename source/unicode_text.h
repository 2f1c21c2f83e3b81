// Exact conversion between UTF-8 and UTF-16, and the reading of one UTF-8 character, with no replacement.
#pragma once

#include <cstddef>

// The length in bytes (1 to 4) of the well-formed UTF-8 character that starts at text, with its code point; 0 when
// the bytes there are none: a stray continuation byte, an overlong form, a surrogate, a value beyond U+10FFFF,
// or a sequence cut short by the terminator. text is terminated.
std::size_t decodeUtf8(const char* text, char32_t* codePoint);

// Writes the UTF-16 form of the terminated UTF-8 text into out, terminated; false, with out empty, when text is not
// well-formed UTF-8 or the result and its terminator need more than capacity units.
bool utf8ToUtf16(const char* text, char16_t* out, std::size_t capacity);

// Writes the UTF-8 form of the terminated UTF-16 text into out, terminated; false, with out empty, when text holds
// an unpaired surrogate or the result and its terminator need more than capacity bytes.
bool utf16ToUtf8(const char16_t* text, char* out, std::size_t capacity);
