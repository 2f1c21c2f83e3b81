// Tests of the rules for applying a stored name and of the console form of names.
#include "stored_name.h"

#include <gtest/gtest.h>

#include <string>

TEST(IsApplicableName, Table)
{
    struct Case {
        std::string name;
        bool applicable;
    };
    const Case cases[] = {
        {"ABCDEFGH.CAP", true},
        {"X.CAP", true},
        {"AB", true},
        {"A B.CAP", true},
        {".HIDDEN", true},
        {"R\xE9SUM\xC9.CAP", true},  // ANSI letters above 0x7F are ordinary characters
        {"CONSOLE.CAP", true},
        {"COM10.CAP", true},
        {"LPT0.CAP", true},
        {"COM.CAP", true},
        {"", false},
        {".", false},
        {"..", false},
        {"..\\EVIL.CAP", false},
        {"A\\B.CAP", false},
        {"A/B.CAP", false},
        {"/etc/passwd", false},
        {"C:EVIL.CAP", false},
        {"A:STREAM", false},
        {"A<B.CAP", false},
        {"A>B.CAP", false},
        {"A\"B.CAP", false},
        {"A|B.CAP", false},
        {"A?B.CAP", false},
        {"A*.CAP", false},
        {"A\x01.CAP", false},
        {"\x1B[2J.CAP", false},
        {"A\x1F", false},
        {"A\x7F", false},
        {"A\tB", false},
        {"TRAILING.", false},
        {"TRAILING ", false},
        {"CON", false},
        {"con", false},
        {"CON.CAP", false},
        {"Prn.txt", false},
        {"AUX.CAP", false},
        {"NUL", false},
        {"nul.tar.gz", false},
        {"CON .CAP", false},
        {"COM1", false},
        {"com9.cap", false},
        {"LPT1.CAP", false},
        {"lpt9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isApplicableName(c.name.c_str()), c.applicable) << c.name;
}

TEST(FormatForConsole, Table)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"ABCDEFGH.CAP", "ABCDEFGH.CAP"},
        {"", ""},
        {"A B\\C:D.", "A B\\C:D."},
        {"R\xE9SUM\xC9", "R\xE9SUM\xC9"},
        {"\x1B]0;X\x07", "\\x1B]0;X\\x07"},
        {"A\rB\nC\tD", "A\\x0DB\\x0AC\\x09D"},
        {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
    };
    for (const Case& c : cases) {
        char out[consoleNameCapacity];
        formatForConsole(c.name.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), c.shown) << c.name;
    }
}

TEST(FormatForConsole, LongestEntryNameOfControlBytesFits)
{
    const std::string name(259, '\x1B');
    char out[consoleNameCapacity];
    formatForConsole(name.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out).size(), 4u * 259);
}

TEST(FormatForConsole, CutsWholeEscapesOnly)
{
    char out[7];
    formatForConsole("A\x1B\x1B", out, sizeof out);
    EXPECT_STREQ(out, "A\\x1B");
}
