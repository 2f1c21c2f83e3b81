// Tests of the path helpers: the executable's folder, joined paths that must fit, the capsule extension, the
// temporary name of a change of case.
#include "paths.h"

#include <gtest/gtest.h>

#include <string>

TEST(CutToFolder, Table)
{
    struct Case {
        const char* path;
        char separator;
        const char* folder;
    };
    const Case cases[] = {
        {"C:\\Downloads\\corvantelis.exe", '\\', "C:\\Downloads"},
        {"D:\\corvantelis.exe", '\\', "D:"},
        {"\\\\server\\share\\tool.exe", '\\', "\\\\server\\share"},
        {"corvantelis.exe", '\\', "corvantelis.exe"},
        // Index 0 is never examined, so a path whose only separator leads it stays whole.
        {"\\tool.exe", '\\', "\\tool.exe"},
        {"/home/user/Downloads/corvantelis", '/', "/home/user/Downloads"},
        {"/corvantelis", '/', "/corvantelis"},
        {"a/b\\c", '/', "a"},
        {"", '/', ""},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        cutToFolder(path.data(), c.separator);
        EXPECT_STREQ(path.c_str(), c.folder) << c.path;
    }
}

TEST(JoinPath, FitsUpToTheCapacity)
{
    char out[10];
    EXPECT_TRUE(joinPath(out, sizeof out, "D:", '\\', "X.CAP"));
    EXPECT_STREQ(out, "D:\\X.CAP");
    EXPECT_TRUE(joinPath(out, sizeof out, "D:", '\\', "AB.CAP"));
    EXPECT_STREQ(out, "D:\\AB.CAP");
}

TEST(JoinPath, RefusesWhatWouldBeCut)
{
    char out[10];
    EXPECT_FALSE(joinPath(out, sizeof out, "D:", '\\', "ABC.CAP"));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(joinPath(out, sizeof out, "/a/very/long/folder", '/', "X.CAP"));
    EXPECT_STREQ(out, "");
}

TEST(HasCapExtension, Table)
{
    struct Case {
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"X.CAP", true},      {"x.cap", true},        {"Y.Cap", true},       {".CAP", true},
        {"A.B.CAP", true},    {"CAP", false},         {"XCAP", false},       {"x.CAPX", false},
        {"notes.capsule", false}, {"X.CA", false},    {"", false},           {".", false},
        {"..", false},        {"X.CAP ", false},      {"X.CAP.", false},     {"X.C\xC1P", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasCapExtension(c.name), c.matches) << c.name;
}

TEST(HasZipExtension, Table)
{
    struct Case {
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"a.zip", true},  {"A.ZIP", true},  {"a.Zip", true},   {".zip", true},    {"a.CAP.zip", true},
        {"zip", false},   {"azip", false},  {"a.zipx", false}, {"a.zip ", false}, {"a.CAP", false},
        {"", false},      {"a.z\xC9p", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasZipExtension(c.name), c.matches) << c.name;
}

TEST(DifferOnlyInCase, Table)
{
    struct Case {
        const char* a;
        const char* b;
        bool only;
    };
    const Case cases[] = {
        {"x.cap", "X.CAP", true},     {"Bios.Cap", "BIOS.CAP", true}, {"UPPER.CAP", "upper.cap", true},
        {"X.CAP", "X.CAP", false},    {"X.CAP", "Y.CAP", false},      {"X.CAP", "X.CAPS", false},
        {"x.cap", "X.CA", false},     {"", "", false},                {"\xC3\xA9.CAP", "\xC3\x89.CAP", false},
        {"[.CAP", "{.CAP", false},    {"z.cap", "Z.CAP", true},       {"a.cap", "A.CAP", true},
        {"@.CAP", "`.CAP", false},    {"Z.CAP", "z.cap", true},       {"A.CAP", "a.cap", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(differOnlyInCase(c.a, c.b), c.only) << c.a << " / " << c.b;
}

TEST(CutTemporaryEnding, Table)
{
    struct Case {
        const char* name;
        bool cut;
        const char* base;
    };
    const Case cases[] = {
        {"X.CAP.renaming", true, "X.CAP"},
        {"x.cap.renaming", true, "x.cap"},
        {".CAP.renaming", true, ".CAP"},
        {"A.B.CAP.renaming", true, "A.B.CAP"},
        // Only the ending as the tool writes it, behind a capsule's name.
        {"X.CAP.Renaming", false, ""},
        {"X.CAP.renaminG", false, ""},
        {"X.CAP.renamingX", false, ""},
        {"X.CAP.renaming.renaming", false, ""},
        {"X.BIN.renaming", false, ""},
        {"X.CAP", false, ""},
        {".renaming", false, ""},
        {"renaming", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        char base[pathCapacity] = "";
        EXPECT_EQ(cutTemporaryEnding(c.name, base), c.cut) << c.name;
        if (c.cut) {
            EXPECT_STREQ(base, c.base) << c.name;
        }
    }
}
