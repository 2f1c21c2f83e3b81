// Tests of the exact conversion between UTF-8 and UTF-16 that the Windows layer speaks to the system with, and of
// the judgement of the names a UTF-16 listing hands out.
#include "unicode_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<std::u16string> toUtf16(const std::string& text, std::size_t capacity = 64)
{
    char16_t out[64];
    out[0] = u'X';
    if (!utf8ToUtf16(text.c_str(), out, capacity)) {
        EXPECT_EQ(out[0], capacity > 0 ? u'\0' : u'X') << "a refused conversion leaves its output empty";
        return std::nullopt;
    }
    return std::u16string(out);
}

std::optional<std::string> toUtf8(const std::u16string& text, std::size_t capacity = 64)
{
    char out[64];
    out[0] = 'X';
    if (!utf16ToUtf8(text.c_str(), out, capacity)) {
        EXPECT_EQ(out[0], capacity > 0 ? '\0' : 'X') << "a refused conversion leaves its output empty";
        return std::nullopt;
    }
    return std::string(out);
}

}  // namespace

// Each case gives both forms of a text, or only the one that has no exact counterpart in the other.
TEST(UnicodeText, ConversionTable)
{
    struct Case {
        const char* what;
        std::optional<std::string> utf8;
        std::optional<std::u16string> utf16;
    };
    const Case cases[] = {
        {"empty", "", u""},
        {"ASCII", "BIOS 12:30.CAP", u"BIOS 12:30.CAP"},
        {"Polish", "\xC5\x81\xC3\xB3" "d\xC5\xBA", u"\u0141\u00F3d\u017A"},
        {"Cyrillic", "\xD0\x97\xD0\xB0", u"\u0417\u0430"},
        {"CJK", "\xE6\x9B\xB4\xE6\x96\xB0", u"\u66F4\u65B0"},
        {"emoji, a surrogate pair", "\xF0\x9F\x94\xA5", std::u16string{0xD83D, 0xDD25}},
        {"fullwidth reverse solidus", "\xEF\xBC\xBC", u"\uFF3C"},
        {"U+0080, the smallest of two bytes", "\xC2\x80", u"\u0080"},
        {"U+07FF", "\xDF\xBF", u"\u07FF"},
        {"U+0800, the smallest of three bytes", "\xE0\xA0\x80", u"\u0800"},
        {"U+D7FF, below the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"U+E000, above the surrogates", "\xEE\x80\x80", u"\uE000"},
        {"U+FFFF", "\xEF\xBF\xBF", std::u16string{0xFFFF}},
        {"U+10000, the smallest of four bytes", "\xF0\x90\x80\x80", std::u16string{0xD800, 0xDC00}},
        {"U+10FFFF, the largest", "\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
        {"U+1F3FF, a pair ending in the last low surrogate", "\xF0\x9F\x8F\xBF", std::u16string{0xD83C, 0xDFFF}},
        {"lead 0xF5, beyond any code point", "\xF5\x80\x80\x80", std::nullopt},
        {"lead 0xF7", "\xF7\xBF\xBF\xBF", std::nullopt},
        {"lead 0xF8, of a five-byte form", "\xF8\x88\x80\x80\x80", std::nullopt},
        {"unpaired U+DFFF, the last low surrogate", std::nullopt, std::u16string{u'A', 0xDFFF}},
        {"stray continuation byte", "A\x80", std::nullopt},
        {"byte that never occurs", "\xFF", std::nullopt},
        {"Latin-1 byte", "R\xE9SUM\xC9", std::nullopt},
        {"overlong slash", "\xC0\xAF", std::nullopt},
        {"overlong of three bytes", "\xE0\x80\xAF", std::nullopt},
        {"overlong of four bytes", "\xF0\x8F\xBF\xBF", std::nullopt},
        {"encoded high surrogate", "\xED\xA0\x80", std::nullopt},
        {"encoded low surrogate", "\xED\xBF\xBF", std::nullopt},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
        {"cut short by the end", "\xE6\x9B", std::nullopt},
        {"cut short by ASCII", "\xF0\x9F\x94Z", std::nullopt},
        {"unpaired high surrogate", std::nullopt, std::u16string{u'A', 0xD83D}},
        {"unpaired high surrogate before a letter", std::nullopt, std::u16string{0xD83D, u'A'}},
        {"unpaired low surrogate", std::nullopt, std::u16string{0xDD25, u'A'}},
        {"pair in the wrong order", std::nullopt, std::u16string{0xDD25, 0xD83D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.utf8) {
            EXPECT_EQ(toUtf16(*c.utf8), c.utf16);
        }
        if (c.utf16) {
            EXPECT_EQ(toUtf8(*c.utf16), c.utf8);
        }
    }
}

TEST(UnicodeText, ResultThatDoesNotFitIsRefusedWhole)
{
    // The terminator needs room too; a pair is never split.
    EXPECT_EQ(toUtf16("AB", 3), u"AB");
    EXPECT_EQ(toUtf16("AB", 2), std::nullopt);
    EXPECT_EQ(toUtf16("A\xF0\x9F\x94\xA5", 4), (std::u16string{u'A', 0xD83D, 0xDD25}));
    EXPECT_EQ(toUtf16("A\xF0\x9F\x94\xA5", 3), std::nullopt);
    EXPECT_EQ(toUtf8(u"\u66F4", 4), "\xE6\x9B\xB4");
    EXPECT_EQ(toUtf8(u"\u66F4", 3), std::nullopt);
    EXPECT_EQ(toUtf16("", 0), std::nullopt);
}

TEST(UnicodeText, DecodeGivesTheCodePointAndLength)
{
    struct Case {
        std::string text;
        std::size_t length;
        char32_t codePoint;
    };
    const Case cases[] = {
        {"A", 1, U'A'}, {"\xC5\x81", 2, 0x141}, {"\xE6\x9B\xB4", 3, 0x66F4}, {"\xF0\x9F\x94\xA5", 4, 0x1F525},
        {"\xC2\x9B", 2, 0x9B}, {"\x9B", 0, 0}, {"\xC2", 0, 0},
        {"\xF0\x90\x80\x80", 4, 0x10000}, {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF}, {"\xF5\x80\x80\x80", 0, 0},
        {"\xF0\x9F\x8F\xBF", 4, 0x1F3FF}, {"\xED\xBF\xBF", 0, 0},
    };
    for (const Case& c : cases) {
        char32_t codePoint = 0;
        EXPECT_EQ(decodeUtf8(c.text.c_str(), &codePoint), c.length) << c.text;
        if (c.length > 0) {
            EXPECT_EQ(codePoint, c.codePoint) << c.text;
        }
    }
}

TEST(UnicodeText, ListedNamesThatNameTheirEntryExactly)
{
    struct Case {
        const char* what;
        std::u16string name;
        bool exact;
        std::string shown;
    };
    const Case cases[] = {
        {"ASCII", u"X.CAP", true, "X.CAP"},
        {"CJK", u"\u66F4\u65B0.CAP", true, "\xE6\x9B\xB4\xE6\x96\xB0.CAP"},
        {"emoji", std::u16string{u'B', 0xD83D, 0xDD25, u'.', u'C', u'A', u'P'}, true, "B\xF0\x9F\x94\xA5.CAP"},
        {"fullwidth reverse solidus", u"..\uFF3Cv.CAP", true, "..\xEF\xBC\xBCv.CAP"},
        {"U+10000, the first pair", std::u16string{0xD800, 0xDC00, u'.', u'C', u'A', u'P'}, true,
         "\xF0\x90\x80\x80.CAP"},
        {"U+1F3FF, a pair ending in U+DFFF", std::u16string{0xD83C, 0xDFFF, u'.', u'C', u'A', u'P'}, true,
         "\xF0\x9F\x8F\xBF.CAP"},
        {"unpaired U+DFFF", std::u16string{0xDFFF, u'.', u'C', u'A', u'P'}, false, "\xEF\xBF\xBD.CAP"},
        {"Unix name with a backslash", u"..\\v.CAP", false, "..\\v.CAP"},
        {"slash", u"A/B.CAP", false, "A/B.CAP"},
        {"colon, a stream", u"A:B.CAP", false, "A:B.CAP"},
        {"unpaired high surrogate", std::u16string{u'A', 0xD83D, u'.', u'C', u'A', u'P'}, false,
         "A\xEF\xBF\xBD.CAP"},
        {"unpaired low surrogate", std::u16string{0xDD25, u'.', u'C', u'A', u'P'}, false, "\xEF\xBF\xBD.CAP"},
        {"high surrogate at the end", std::u16string{u'A', 0xD83D}, false, "A\xEF\xBF\xBD"},
        {"longest name", std::u16string(259, u'x'), true, std::string(259, 'x')},
        {"longer than any listing gives", std::u16string(260, u'x'), false, ""},
    };
    for (const Case& c : cases) {
        char out[1024];
        EXPECT_EQ(listedNameToUtf8(c.name.c_str(), out, sizeof out), c.exact) << c.what;
        EXPECT_EQ(std::string(out), c.shown) << c.what;
    }
}

namespace {

// The pieces a console window is given for text, each as UTF-16.
std::vector<std::u16string> consolePieces(const std::string& text)
{
    std::vector<std::u16string> pieces;
    const char* rest = text.c_str();
    char16_t piece[consolePieceCapacity];
    for (std::size_t count = 0; (count = nextConsolePiece(&rest, piece, consolePieceCapacity)) > 0;)
        pieces.emplace_back(piece, count);
    EXPECT_EQ(*rest, '\0') << "text was left over";
    return pieces;
}

}  // namespace

TEST(UnicodeText, ConsolePiecesEndOnAWholeCharacterAndLineEnd)
{
    const std::string fire = "\xF0\x9F\x94\xA5";
    const std::u16string pair = {0xD83D, 0xDD25};
    const std::u16string a256(256, u'a');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::u16string> pieces;
    };
    const Case cases[] = {
        {"nothing", "", {}},
        {"one letter, a piece of one unit", "A", {u"A"}},
        {"a line feed gets its carriage return", "a\n", {u"a\r\n"}},
        {"a full piece", std::string(256, 'a'), {a256}},
        {"one unit more", std::string(257, 'a'), {a256, u"a"}},
        {"a line feed that just fits with its carriage return", std::string(254, 'a') + "\n",
         {std::u16string(254, u'a') + u"\r\n"}},
        {"a line feed on the edge goes whole into the next piece", std::string(255, 'a') + "\n",
         {std::u16string(255, u'a'), u"\r\n"}},
        {"a pair that just fits", std::string(254, 'a') + fire, {std::u16string(254, u'a') + pair}},
        {"a pair on the edge goes whole into the next piece", std::string(255, 'a') + fire + "b",
         {std::u16string(255, u'a'), pair + u"b"}},
        {"a byte that is no character", "x\xFFy", {u"x\uFFFDy"}},
        {"Cyrillic, one unit a letter", "\xD0\x96\xD0\xB6", {u"\u0416\u0436"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(consolePieces(c.text), c.pieces) << c.what;
}
