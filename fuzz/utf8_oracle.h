// The fuzz targets' own reading of UTF-8, apart from the core's decoder, so that a fault there is not repeated here.
#pragma once

#include <cstddef>

namespace oracle {

// The well-formed sequences of two to four bytes, as the encoding's table of them lists them: for each range of
// lead bytes, the range its second byte must fall in; every later byte is 80 to BF. Overlong forms, surrogates and
// values beyond U+10FFFF are the second bytes that fall outside.
struct SequenceRow {
    unsigned char leadLow, leadHigh;
    unsigned char secondLow, secondHigh;
    std::size_t length;
};
constexpr SequenceRow wellFormed[] = {
    {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
};

// The length of the well-formed character that starts the terminated text, with its code point; 0 where the bytes
// there are none. The terminator falls outside every byte range, so nothing past it is read.
inline std::size_t readCharacter(const char* text, char32_t* codePoint)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (bytes[0] < 0x80) {
        *codePoint = bytes[0];
        return 1;
    }
    for (const SequenceRow& row : wellFormed) {
        if (bytes[0] < row.leadLow || bytes[0] > row.leadHigh)
            continue;
        if (bytes[1] < row.secondLow || bytes[1] > row.secondHigh)
            return 0;
        char32_t value = bytes[0] & (0xFFu >> (row.length + 1));
        for (std::size_t i = 1; i < row.length; ++i) {
            if (i > 1 && (bytes[i] < 0x80 || bytes[i] > 0xBF))
                return 0;
            value = (value << 6) | (bytes[i] & 0x3Fu);
        }
        *codePoint = value;
        return row.length;
    }
    return 0;
}

}  // namespace oracle
