// Exact conversion between UTF-8 and UTF-16, the reading of one UTF-8 character, and the UTF-8 form of a name that
// a UTF-16 listing hands out.
#include "unicode_text.h"

namespace {

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// Fails the conversion whole: a name that is converted only in part would name another file.
bool refuse(char16_t* out, std::size_t capacity)
{
    if (capacity > 0)
        out[0] = u'\0';
    return false;
}

bool refuse(char* out, std::size_t capacity)
{
    if (capacity > 0)
        out[0] = '\0';
    return false;
}

// The code points of general category Cf in Unicode 17.0, as ranges in ascending order. A later version may add
// some; a character it adds is shown as it is until the table is brought up to date.
struct CodePointRange {
    char32_t first;
    char32_t last;
};
constexpr CodePointRange formatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

}  // namespace

bool isFormatCharacter(char32_t c)
{
    for (const CodePointRange& range : formatCharacters) {
        if (c < range.first)
            return false;
        if (c <= range.last)
            return true;
    }
    return false;
}

std::size_t decodeUtf8(const char* text, char32_t* codePoint)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = bytes[0];
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return 0;
    }
    // The terminator is no continuation byte, so a sequence cut short stops at it without reading past it.
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(bytes[i]))
            return 0;
        value = (value << 6) | (bytes[i] & 0x3Fu);
    }
    if (value < smallest || value > 0x10FFFF || isSurrogate(value))
        return 0;
    *codePoint = value;
    return length;
}

std::size_t encodeUtf8(char32_t c, char bytes[4])
{
    const auto byte = [](char32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
    if (c < 0x80) {
        bytes[0] = byte(c);
        return 1;
    }
    if (c < 0x800) {
        bytes[0] = byte(0xC0 | (c >> 6));
        bytes[1] = byte(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        bytes[0] = byte(0xE0 | (c >> 12));
        bytes[1] = byte(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = byte(0x80 | (c & 0x3F));
        return 3;
    }
    bytes[0] = byte(0xF0 | (c >> 18));
    bytes[1] = byte(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = byte(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = byte(0x80 | (c & 0x3F));
    return 4;
}

std::size_t encodeUtf16(char32_t c, char16_t units[2])
{
    if (c < 0x10000) {
        units[0] = static_cast<char16_t>(c);
        return 1;
    }
    c -= 0x10000;
    units[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return 2;
}

bool utf8ToUtf16(const char* text, char16_t* out, std::size_t capacity)
{
    std::size_t used = 0;
    while (*text != '\0') {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(text, &c);
        if (length == 0)
            return refuse(out, capacity);
        text += length;
        char16_t units[2];
        const std::size_t count = encodeUtf16(c, units);
        if (used + count >= capacity)
            return refuse(out, capacity);
        for (std::size_t i = 0; i < count; ++i)
            out[used++] = units[i];
    }
    if (used >= capacity)
        return refuse(out, capacity);
    out[used] = u'\0';
    return true;
}

bool utf16ToUtf8(const char16_t* text, char* out, std::size_t capacity)
{
    std::size_t used = 0;
    for (const char16_t* p = text; *p != u'\0'; ++p) {
        char32_t c = *p;
        if (c >= 0xDC00 && c <= 0xDFFF)
            return refuse(out, capacity);
        if (c >= 0xD800 && c <= 0xDBFF) {
            const char32_t low = p[1];
            if (low < 0xDC00 || low > 0xDFFF)
                return refuse(out, capacity);
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++p;
        }
        char bytes[4];
        const std::size_t length = encodeUtf8(c, bytes);
        if (used + length >= capacity)
            return refuse(out, capacity);
        for (std::size_t i = 0; i < length; ++i)
            out[used++] = bytes[i];
    }
    if (used >= capacity)
        return refuse(out, capacity);
    out[used] = '\0';
    return true;
}

bool listedNameToUtf8(const char16_t* name, char* out, std::size_t capacity)
{
    char16_t shown[listedNameCapacity];
    bool exact = true;
    std::size_t length = 0;
    for (; name[length] != u'\0'; ++length) {
        if (length + 1 == listedNameCapacity)
            return refuse(out, capacity);
        const char16_t c = name[length];
        shown[length] = c;
        if (c == u'\\' || c == u'/' || c == u':')
            exact = false;
    }
    shown[length] = u'\0';
    // A surrogate is paired when a high one is followed by a low one; any other is replaced for showing only.
    for (std::size_t i = 0; i < length; ++i) {
        const bool high = shown[i] >= 0xD800 && shown[i] <= 0xDBFF;
        const bool low = shown[i] >= 0xDC00 && shown[i] <= 0xDFFF;
        if (high && shown[i + 1] >= 0xDC00 && shown[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low) {
            shown[i] = 0xFFFD;
            exact = false;
        }
    }
    return utf16ToUtf8(shown, out, capacity) && exact;
}

std::size_t nextConsolePiece(const char** text, char16_t* piece, std::size_t capacity)
{
    std::size_t used = 0;
    while (**text != '\0') {
        char32_t c = 0;
        std::size_t length = decodeUtf8(*text, &c);
        if (length == 0) {
            c = 0xFFFD;
            length = 1;
        }
        char16_t units[3];
        std::size_t count = 0;
        if (c == U'\n')
            units[count++] = u'\r';
        count += encodeUtf16(c, units + count);
        if (used + count > capacity)
            break;
        for (std::size_t i = 0; i < count; ++i)
            piece[used++] = units[i];
        *text += length;
    }
    return used;
}
