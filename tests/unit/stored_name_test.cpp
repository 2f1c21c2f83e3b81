// Tests of the rules for applying a stored name and of the console form of names.
#include "stored_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        {".HIDDEN", false},
        {"CONSOLE.CAP", true},
        {"COM10.CAP", true},
        {"LPT0.CAP", false},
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
        // A byte above 0x7E means another character under each code page, in UTF-8 too.
        {"R\xE9SUM\xC9.CAP", false},
        {"\xC3\xA9.CAP", false},
        {"A\xC2\x9B.CAP", false},
        {"A\x9B.CAP", false},
        {"A\xFF", false},
        {"~!#$%&'()+,;=@[]^_`{}.CAP", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isApplicableName(c.name.c_str()), c.applicable) << c.name;
}

// Why a name is refused, where it is: one that is no plain file name gets one line, one that Windows or a shell would
// run, load or read as settings another; the first reason counts.
TEST(JudgeStoredName, Table)
{
    using Refusal = NameRefusal;
    struct Case {
        std::string name;
        Refusal refusal;
    };
    std::vector<Case> cases = {
        {"ABCDEFGH.CAP", Refusal::none},
        {"X570AP.CAP", Refusal::none},
        {"BIOS", Refusal::none},
        {"A.B.CAP", Refusal::none},
        // Only the last extension counts, and only the whole of it.
        {"x.exe.CAP", Refusal::none},
        {"x.CAP.exe", Refusal::programOrSettings},
        {"x.CAP.EXE", Refusal::programOrSettings},
        {"x.Dll", Refusal::programOrSettings},
        {"EXE", Refusal::none},
        {"xdll", Refusal::none},
        {"X.THEME.CAP", Refusal::none},
        {"x.cap", Refusal::none},
        {"X.Cap", Refusal::none},
        // Only a capsule's name is given: any other last extension, however harmless it looks, is refused.
        {"x.exe1", Refusal::notACapsuleName},
        {"x.ex", Refusal::notACapsuleName},
        {"x.dll.bak", Refusal::notACapsuleName},
        {"x.jsx", Refusal::notACapsuleName},
        {"x.s", Refusal::notACapsuleName},
        {"x.lnk2", Refusal::notACapsuleName},
        {"A.ROM", Refusal::notACapsuleName},
        {"X.CAP.theme", Refusal::notACapsuleName},
        {"X.CAPS", Refusal::notACapsuleName},
        {"X.CA", Refusal::notACapsuleName},
        {"a.exe.config", Refusal::notACapsuleName},
        {"a.exe.local", Refusal::notACapsuleName},
        // A name that begins with a dash is an option to a shell's commands (rm *).
        {"-rf", Refusal::notACapsuleName},
        {"-X.CAP", Refusal::notACapsuleName},
        {"X-.CAP", Refusal::none},
        // What a shell reads at login, and any other name that begins with a dot.
        {".profile", Refusal::programOrSettings},
        {".bash_login", Refusal::programOrSettings},
        {".CAP", Refusal::programOrSettings},
        {"..CAP", Refusal::programOrSettings},
        {".", Refusal::notAFileName},
        {"..", Refusal::notAFileName},
        // The reserved devices, 0 among their numbers, with or without an extension.
        {"COM0", Refusal::notAFileName},
        {"LPT0", Refusal::notAFileName},
        {"COM0.CAP", Refusal::notAFileName},
        {"lpt0.txt", Refusal::notAFileName},
        {"COM00.CAP", Refusal::none},
        {"LPT1", Refusal::notAFileName},
        // The console's own devices, on either build.
        {"CONIN$", Refusal::notAFileName},
        {"CONOUT$", Refusal::notAFileName},
        {"conin$.CAP", Refusal::notAFileName},
        {"CONOUT$ .CAP", Refusal::notAFileName},
        {"CONIN$X.CAP", Refusal::none},
        {"CONOUT", Refusal::none},
        // A name that is no plain file name says so first, whatever its extension.
        {"CON.exe", Refusal::notAFileName},
        {"x.exe.", Refusal::notAFileName},
        {"x.exe ", Refusal::notAFileName},
        {"a\\x.dll", Refusal::notAFileName},
        {"x:y.ini", Refusal::notAFileName},
    };
    // Every extension that Windows runs, loads, follows or reads as settings, in three spellings of its case.
    for (const std::string extension :
         {"exe", "com", "bat", "cmd", "ps1", "psm1", "vbs", "vbe", "js", "jse", "wsf", "wsh", "hta", "msi", "msp",
          "scr", "pif", "cpl", "dll", "sys", "drv", "ocx", "lnk", "url", "inf", "ini", "reg", "jar", "scf", "msc"}) {
        std::string upper = extension;
        for (char& c : upper)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        std::string mixed = extension;
        mixed[0] = upper[0];
        for (const std::string& spelling : {extension, upper, mixed})
            cases.push_back({"x." + spelling, Refusal::programOrSettings});
    }
    // What Windows or a shell acts on that no list of programs and settings holds: each keeps its file.
    for (const std::string extension :
         {"theme", "themepack", "gadget", "shb", "shs", "diagcab", "xbap", "msu", "appxbundle", "msixbundle",
          "website", "search-ms", "ws", "vb", "bas", "ins", "isp", "its", "cnt", "hpj", "cer", "crt", "der", "ade",
          "adp", "mde", "mdb", "prf", "pcd", "tmp", "xll", "jnlp", "wsb", "psc1", "ps2", "msh", "mshxml", "vhd",
          "vhdx", "iso", "img", "rdp", "py", "pyw", "mht", "htm", "docm", "xlsm", "desktop", "sh"})
        cases.push_back({"X." + extension, Refusal::notACapsuleName});
    for (const std::string name : {"version.dll", "setup.exe", "update.bat", "run.ps1", "x.lnk", "desktop.ini",
                                   "autorun.inf", "AUTORUN.INF"})
        cases.push_back({name, Refusal::programOrSettings});
    for (const Case& c : cases) {
        EXPECT_EQ(judgeStoredName(c.name.c_str()), c.refusal) << c.name;
        EXPECT_EQ(isApplicableName(c.name.c_str()), c.refusal == Refusal::none) << c.name;
    }
}

TEST(FormatForConsole, Table)
{
    using Charset = ConsoleCharset;
    struct Case {
        const char* what;
        std::string name;
        Charset charset;
        std::string shown;
    };
    const Case cases[] = {
        {"plain ASCII", "ABCDEFGH.CAP", Charset::ascii, "ABCDEFGH.CAP"},
        {"plain ASCII", "ABCDEFGH.CAP", Charset::utf8, "ABCDEFGH.CAP"},
        {"empty", "", Charset::utf8, ""},
        {"separators pass", "A B\\C:D.", Charset::utf8, "A B\\C:D."},
        {"C0 and DEL", "\x1B]0;X\x07", Charset::utf8, "\\x1B]0;X\\x07"},
        {"C0 and DEL", "A\rB\nC\tD", Charset::ascii, "A\\x0DB\\x0AC\\x09D"},
        {"C0 and DEL", "\x01\x1F\x7F", Charset::utf8, "\\x01\\x1F\\x7F"},
        {"Cyrillic", "\xD0\x97\xD0\xB0\xD0\xB3.CAP", Charset::utf8, "\xD0\x97\xD0\xB0\xD0\xB3.CAP"},
        {"CJK", "\xE6\x9B\xB4\xE6\x96\xB0.CAP", Charset::utf8, "\xE6\x9B\xB4\xE6\x96\xB0.CAP"},
        {"emoji", "BIOS \xF0\x9F\x94\xA5.CAP", Charset::utf8, "BIOS \xF0\x9F\x94\xA5.CAP"},
        {"fullwidth reverse solidus", "..\xEF\xBC\xBC" "v.CAP", Charset::utf8, "..\xEF\xBC\xBC" "v.CAP"},
        {"U+00A0, the first character after the C1 controls", "\xC2\xA0", Charset::utf8, "\xC2\xA0"},
        {"U+FFFD", "\xEF\xBF\xBD", Charset::utf8, "\xEF\xBF\xBD"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", Charset::utf8, "\xF4\x8F\xBF\xBF"},
        {"C1 CSI as UTF-8", "X\xC2\x9B" "2J", Charset::utf8, "X\\xC2\\x9B2J"},
        {"C1 U+0080 and U+009F", "\xC2\x80\xC2\x9F", Charset::utf8, "\\xC2\\x80\\xC2\\x9F"},
        {"raw 0x9B", "X\x9B" "2J", Charset::utf8, "X\\x9B2J"},
        {"Latin-1 bytes, not UTF-8", "R\xE9SUM\xC9", Charset::utf8, "R\\xE9SUM\\xC9"},
        {"overlong slash", "\xC0\xAF", Charset::utf8, "\\xC0\\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF", Charset::utf8, "\\xE0\\x80\\xAF"},
        {"encoded surrogate", "\xED\xA0\x80", Charset::utf8, "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", Charset::utf8, "\\xF4\\x90\\x80\\x80"},
        {"cut short by the end", "A\xE6\x9B", Charset::utf8, "A\\xE6\\x9B"},
        {"cut short by ASCII", "\xE6\x9BZ", Charset::utf8, "\\xE6\\x9BZ"},
        {"UTF-8 on an 8-bit console", "\xC5\x81\xC3\xB3" "d\xC5\xBA", Charset::ascii,
         "\\xC5\\x81\\xC3\\xB3d\\xC5\\xBA"},
        {"C1 CSI on an 8-bit console", "\xC2\x9B", Charset::ascii, "\\xC2\\x9B"},
        // Format characters show nothing of themselves, yet reorder or hide what surrounds them.
        {"right-to-left override", "abc\xE2\x80\xAEgnp.CAP", Charset::utf8, "abc\\xE2\\x80\\xAEgnp.CAP"},
        {"embedding U+202A and override U+202D", "\xE2\x80\xAA\xE2\x80\xAD", Charset::utf8,
         "\\xE2\\x80\\xAA\\xE2\\x80\\xAD"},
        {"isolates U+2066 and U+2069", "\xE2\x81\xA6" "A" "\xE2\x81\xA9", Charset::utf8,
         "\\xE2\\x81\\xA6A\\xE2\\x81\\xA9"},
        {"U+2065 between the ranges is none", "\xE2\x81\xA5", Charset::utf8, "\xE2\x81\xA5"},
        {"zero width space U+200B and right-to-left mark U+200F", "\xE2\x80\x8B\xE2\x80\x8F", Charset::utf8,
         "\\xE2\\x80\\x8B\\xE2\\x80\\x8F"},
        {"the hyphen U+2010 after them is none", "\xE2\x80\x90", Charset::utf8, "\xE2\x80\x90"},
        {"Arabic letter mark U+061C", "\xD8\x9C", Charset::utf8, "\\xD8\\x9C"},
        {"Arabic number signs U+0600 and U+0605", "\xD8\x80\xD8\x85", Charset::utf8, "\\xD8\\x80\\xD8\\x85"},
        {"U+0606 after them is none", "\xD8\x86", Charset::utf8, "\xD8\x86"},
        {"byte order mark", "\xEF\xBB\xBF" "X.CAP", Charset::utf8, "\\xEF\\xBB\\xBFX.CAP"},
        {"soft hyphen", "A\xC2\xAD" "B", Charset::utf8, "A\\xC2\\xADB"},
        {"U+00AE after it is none", "\xC2\xAE", Charset::utf8, "\xC2\xAE"},
        {"tag characters U+E0001 and U+E007F", "\xF3\xA0\x80\x81\xF3\xA0\x81\xBF", Charset::utf8,
         "\\xF3\\xA0\\x80\\x81\\xF3\\xA0\\x81\\xBF"},
        {"hieroglyph format controls U+13430 and U+1343F", "\xF0\x93\x90\xB0\xF0\x93\x90\xBF", Charset::utf8,
         "\\xF0\\x93\\x90\\xB0\\xF0\\x93\\x90\\xBF"},
        {"U+13440 after them is none", "\xF0\x93\x91\x80", Charset::utf8, "\xF0\x93\x91\x80"},
        {"emoji joined by the zero width joiner", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x92\xBB", Charset::utf8,
         "\xF0\x9F\x91\xA8\\xE2\\x80\\x8D\xF0\x9F\x92\xBB"},
        {"a format character on an 8-bit console", "\xE2\x80\xAE", Charset::ascii, "\\xE2\\x80\\xAE"},
    };
    for (const Case& c : cases) {
        char out[consoleNameCapacity];
        formatForConsole(c.name.c_str(), c.charset, out, sizeof out);
        EXPECT_EQ(std::string(out), c.shown) << c.what;
    }
}

TEST(FormatForConsole, LongestNameOfControlBytesFits)
{
    const std::string name(pathCapacity - 1, '\x1B');
    char out[consoleNameCapacity];
    formatForConsole(name.c_str(), ConsoleCharset::utf8, out, sizeof out);
    EXPECT_EQ(std::string(out).size(), 4 * name.size());
}

TEST(FormatForConsole, CutsWholeCharactersAndEscapesOnly)
{
    struct Case {
        std::string name;
        std::size_t capacity;
        std::string shown;
    };
    const Case cases[] = {
        {"A\x1B\x1B", 7, "A\\x1B"},
        {"A\xE6\x9B\xB4\xE6\x96\xB0", 7, "A\xE6\x9B\xB4"},
        {"A\xC2\x9B", 9, "A"},
        {"A\xC2\x9B", 10, "A\\xC2\\x9B"},
    };
    for (const Case& c : cases) {
        char out[16];
        formatForConsole(c.name.c_str(), ConsoleCharset::utf8, out, c.capacity);
        EXPECT_EQ(std::string(out), c.shown) << c.capacity;
    }
}
