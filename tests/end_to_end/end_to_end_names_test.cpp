// End-to-end runs for names and paths in any script: folders and capsules named outside ASCII, names that look
// like paths, paths at the platform's limits, and names and stored names that must not reach a terminal raw.
#include "end_to_end.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

using e2e::banner;
using e2e::EndToEnd;
using e2e::FolderState;
using e2e::noCapsule;
using e2e::stateOf;
using fixture::keptNameText;
using fixture::renamedText;

namespace {

#ifdef _WIN32
constexpr bool onWindows = true;
#else
constexpr bool onWindows = false;
#endif

// The length of a path as Windows counts it, in UTF-16 units; the tests count all paths so, on POSIX as well.
std::size_t unitsOf(const fs::path& path)
{
    std::size_t units = 0;
    for (const char c : path.u8string()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// count Cyrillic letters: one UTF-16 unit and two UTF-8 bytes each.
std::string cyrillic(std::size_t count)
{
    std::string letters;
    for (std::size_t i = 0; i < count; ++i)
        letters += "\xD0\xB6";
    return letters;
}

// A folder inside base whose path is exactly units long, made of Cyrillic names short enough for any file system.
fs::path folderOfLength(const fs::path& base, std::size_t units)
{
    fs::path folder = base;
    while (unitsOf(folder) < units) {
        const std::size_t missing = units - unitsOf(folder) - 1;
        folder /= fs::u8path(cyrillic(missing > 100 ? 100 : missing));
    }
    return folder;
}

}  // namespace

TEST_F(EndToEnd, FoldersAndCapsulesNamedInAnyScript)
{
    const std::vector<std::string> folders = {
        "\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8",  // Загрузки
        "\xE4\xB8\x8B\xE8\xBD\xBD",                                          // 下载
        "\xC5\x81\xC3\xB3" "d\xC5\xBA",                                      // Łódź
        "\xF0\x9F\x93\xA5 Downloads",                                        // 📥 Downloads
    };
    const std::vector<std::string> capsules = {
        "\xE6\x9B\xB4\xE6\x96\xB0.CAP",                                                          // 更新.CAP
        "BIOS \xF0\x9F\x94\xA5.CAP",                                                             // BIOS 🔥.CAP
        "\xD0\x9E\xD0\xB1\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5.CAP",  // Обновление.CAP
        "J\xC3\xBCrgen.CAP",                                                                     // Jürgen.CAP
        "A\xEF\xBC\x8F" "B.CAP",                                                                 // A／B.CAP
        "\xC5\x81\xC3\xB3" "d\xC5\xBA.cap",                                                      // Łódź.cap
        "\xF0\x90\x80\x80.CAP",                                                                  // U+10000
        "\xF0\x9F\x8F\xBF.CAP",                                                                  // U+1F3FF
    };
    for (const std::string& folder : folders) {
        placeToolIn(root / "download" / fs::u8path(folder));
        for (const std::string& capsule : capsules) {
            SCOPED_TRACE(folder + "/" + capsule);
            const std::string image = fixture::namedImage("NEW.CAP");
            put(capsule, image);
            EXPECT_EQ(run(), banner + renamedText(capsule, "NEW.CAP"));
            EXPECT_EQ(folderAfter(), (FolderState{{"NEW.CAP", image}}));
            fs::remove(toolFolder / "NEW.CAP");
        }
    }
}

// Windows takes nul, COM1, AUX and the other device names for their devices in any folder and with any extension,
// unless a path is handed over in the form it takes as it stands: a capsule under such a name is a file like any
// other, read and renamed, and no device is ever opened.
TEST_F(EndToEnd, CapsulesNamedLikeDevicesAreReadAndRenamed)
{
    for (const char* name : {"nul.CAP", "COM1.CAP", "AUX.CAP", "CON.CAP", "PRN.CAP", "LPT1.CAP"}) {
        SCOPED_TRACE(name);
        const std::string image = fixture::namedImage("NEW.CAP");
        put(name, image);
        EXPECT_EQ(run(), banner + renamedText(name, "NEW.CAP"));
        EXPECT_EQ(folderAfter(), (FolderState{{"NEW.CAP", image}}));
        fs::remove(toolFolder / "NEW.CAP");
    }
}

TEST_F(EndToEnd, SiblingFolderOfABestFitSpellingIsLeftAlone)
{
#ifdef _WIN32
    // Under code page 1252 the ANSI spelling of Łódź is Lódz: the case shows the fault only there.
    ASSERT_EQ(GetACP(), 1252u);
#endif
    const std::string sibling = fixture::namedImage("SIBLING.CAP");
    const FolderState siblingState = {{"X.CAP", sibling}};
    for (const char* name : {"Lodz", "L\xC3\xB3" "dz"}) {
        fs::create_directories(root / "download" / fs::u8path(name));
        fixture::write(root / "download" / fs::u8path(name) / "X.CAP", sibling);
    }
    placeToolIn(root / "download" / fs::u8path("\xC5\x81\xC3\xB3" "d\xC5\xBA"));
    const std::string own = fixture::namedImage("OWN.CAP");
    put("X.CAP", own);
    EXPECT_EQ(run(), banner + renamedText("X.CAP", "OWN.CAP"));
    EXPECT_EQ(folderAfter(), (FolderState{{"OWN.CAP", own}}));
    EXPECT_EQ(stateOf(root / "download" / "Lodz"), siblingState);
    EXPECT_EQ(stateOf(root / "download" / fs::u8path("L\xC3\xB3" "dz")), siblingState);
}

TEST_F(EndToEnd, NameWithAFullwidthReverseSolidusIsAFileOfItsOwn)
{
    // A best-fit spelling would turn U+FF3C into a backslash and the name into a path to the parent's file.
    const std::string victim = fixture::namedImage("MOVED.CAP");
    fixture::write(root / "download" / "victim.CAP", victim);
    placeToolIn(root / "download" / "inner");
    const std::string name = "..\xEF\xBC\xBCvictim.CAP";
    const std::string image = fixture::namedImage("INSIDE.CAP");
    put(name, image);
    EXPECT_EQ(run(), banner + renamedText(name, "INSIDE.CAP"));
    EXPECT_EQ(folderAfter(), (FolderState{{"INSIDE.CAP", image}}));
    EXPECT_EQ(fixture::contents(root / "download" / "victim.CAP"), victim);
}

TEST_F(EndToEnd, UnixNameWithABackslashNeverReachesAnotherFolder)
{
    const std::string victim = fixture::namedImage("MOVED.CAP");
    fixture::write(root / "download" / "victim.CAP", victim);
    placeToolIn(root / "download" / "inner");
    const std::string image = fixture::namedImage("INSIDE.CAP");
    if (!onWindows) {
        // On POSIX a backslash is an ordinary character of a name.
        put("..\\victim.CAP", image);
        EXPECT_EQ(run(), banner + renamedText("..\\victim.CAP", "INSIDE.CAP"));
        EXPECT_EQ(folderAfter(), (FolderState{{"INSIDE.CAP", image}}));
        EXPECT_EQ(fixture::contents(root / "download" / "victim.CAP"), victim);
        return;
    }
    // Wine lists a Unix name with a literal backslash as it is; only the host can make one.
    fixture::write(workingFolder / "inside.bin", image);
    const std::string unixName = hostPath(toolFolder.u8string()) + "/..\\victim.CAP";
    runHostCommand({"cp", hostPath((workingFolder / "inside.bin").u8string()), unixName});
    const auto entries = [this] {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(toolFolder), fs::directory_iterator()));
    };
    if (!fixture::waitUntil([&] { return entries() == 2; }))
        SKIP_WHERE_UNAVAILABLE("no host system here that makes a file named with a backslash");
    EXPECT_EQ(run(), banner + fixture::notOpenedText("..\\victim.CAP", ""));
    EXPECT_EQ(fixture::contents(root / "download" / "victim.CAP"), victim);
    EXPECT_EQ(entries(), 2u);
    EXPECT_FALSE(fs::exists(toolFolder / "INSIDE.CAP"));
    EXPECT_FALSE(fs::exists(toolFolder / "MOVED.CAP"));
    // Removed through the host before the folder goes: a Windows program would take the name for the parent's file.
    runHostCommand({"rm", "-f", unixName});
    EXPECT_TRUE(fixture::waitUntil([&] { return entries() == 1; }));
    fs::remove(workingFolder / "inside.bin");
}

TEST_F(EndToEnd, ExecutablePathCountedInCharacters)
{
    // Windows takes the executable's path up to 255 UTF-16 units; here its UTF-8 form is far longer than 255 bytes,
    // which POSIX does not limit short of PATH_MAX.
    for (const std::size_t units : {255u, 256u}) {
        SCOPED_TRACE(units);
        const fs::path top = root / "download" / std::to_string(units);
        placeToolIn(folderOfLength(top, units - 1 - toolName.size()));
        ASSERT_EQ(unitsOf(toolFolder / fs::u8path(toolName)), units);
        const std::string image = fixture::namedImage("NEW.CAP");
        put("X.CAP", image);
        if (onWindows && units > 255) {
            EXPECT_EQ(run(), banner + noCapsule);
            EXPECT_EQ(folderAfter(), (FolderState{{"X.CAP", image}}));
        } else {
            EXPECT_EQ(run(), banner + renamedText("X.CAP", "NEW.CAP"));
            EXPECT_EQ(folderAfter(), (FolderState{{"NEW.CAP", image}}));
        }
    }
}

TEST_F(EndToEnd, CapsulePathCountedInCharacters)
{
    // Windows takes a path up to 259 UTF-16 units; the capsule's name is Cyrillic, two bytes to a letter.
    placeToolIn(folderOfLength(root / "download", 200 - 1 - toolName.size()));
    for (const std::size_t units : {259u, 260u}) {
        SCOPED_TRACE(units);
        const std::string name = cyrillic(units - unitsOf(toolFolder) - 1 - 4) + ".CAP";
        ASSERT_EQ(unitsOf(toolFolder / fs::u8path(name)), units);
        const std::string image = fixture::namedImage("NEW.CAP");
        put(name, image);
        if (onWindows && units > 259) {
            EXPECT_EQ(run(), banner + fixture::notOpenedText(name, "its path is too long"));
            EXPECT_EQ(folderAfter(), (FolderState{{name, image}}));
            fs::remove(toolFolder / fs::u8path(name));
        } else {
            EXPECT_EQ(run(), banner + renamedText(name, "NEW.CAP"));
            EXPECT_EQ(folderAfter(), (FolderState{{"NEW.CAP", image}}));
            fs::remove(toolFolder / "NEW.CAP");
        }
    }
}

// A change of case goes through the stored name with ".renaming" behind it, which may be over the limit where the
// stored name is not; the file then keeps its name, and the line says that the temporary path is the long one.
TEST_F(EndToEnd, TemporaryPathOfAChangeOfCaseOverTheLimit)
{
    // Windows: the tool's own path may have 255 units, so a short name for it leaves room for a folder of 247,
    // where X.CAP (253 units) fits the limit of 259 and X.CAP.renaming (262) does not. POSIX: the same with
    // PATH_MAX bytes.
    const std::size_t folderLength = onWindows ? 247 : PATH_MAX - 14;
    if (onWindows) {
        fs::rename(toolFolder / fs::u8path(toolName), toolFolder / "c.exe");
        toolName = "c.exe";
    }
    fs::path folder = root / "download";
    while (unitsOf(folder) < folderLength) {
        const std::size_t missing = folderLength - unitsOf(folder) - 1;
        folder /= std::string(missing > 200 ? 200 : missing, 'f');
    }
    placeToolIn(folder);
    ASSERT_EQ(unitsOf(toolFolder), folderLength);
    const std::string image = fixture::namedImage("X.CAP");
    put("x.cap", image);
    EXPECT_EQ(run(),
              banner + keptNameText("x.cap", "X.CAP", "the path of its temporary name X.CAP.renaming is too long"));
    EXPECT_EQ(folderAfter(), (FolderState{{"x.cap", image}}));
}

TEST_F(EndToEnd, StoredNamesOutsidePrintableAsciiAreNotApplied)
{
    // Their bytes mean another character under each code page; the line shows them as escapes on both builds.
    struct Case {
        std::string stored;
        std::string shown;
    };
    const Case cases[] = {
        {"R\xE9SUM\xC9.CAP", "R\\xE9SUM\\xC9.CAP"},
        {"\xE9.CAP", "\\xE9.CAP"},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA.CAP", "\\xC5\\x81\\xC3\\xB3d\\xC5\\xBA.CAP"},
        {"\xC2\x9B" "2J.CAP", "\\xC2\\x9B2J.CAP"},
        {"\x9B" "2J", "\\x9B2J"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C",
         "\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\x09\\x0A\\x0B\\x0C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string image = fixture::namedImage(c.stored);
        put("X.CAP", image);
        const std::string text = run();
        EXPECT_EQ(text, banner + keptNameText("X.CAP", c.shown, "its stored name is not a valid file name"));
        EXPECT_EQ(text.find_first_of("\x80\x9B\xC2\xE9"), std::string::npos);
        EXPECT_EQ(folderAfter(), (FolderState{{"X.CAP", image}}));
    }
}

TEST_F(EndToEnd, FormatCharactersInANameAreShownAsEscapes)
{
    // Each would show nothing of itself while it reorders or hides the text around it, so that "abc", a
    // right-to-left override and "gnp.CAP" would read as abcPAC.png; the file is still renamed.
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"abc\xE2\x80\xAEgnp.CAP", "abc\\xE2\\x80\\xAEgnp.CAP"},
        {"\xE2\x81\xA6" "X" "\xE2\x81\xA9.CAP", "\\xE2\\x81\\xA6X\\xE2\\x81\\xA9.CAP"},
        {"A\xE2\x80\x8B" "B.CAP", "A\\xE2\\x80\\x8BB.CAP"},
        {"\xEF\xBB\xBFX.CAP", "\\xEF\\xBB\\xBFX.CAP"},
        {"BIOS\xF3\xA0\x81\x81.CAP", "BIOS\\xF3\\xA0\\x81\\x81.CAP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string image = fixture::namedImage("NEW.CAP");
        put(c.name, image);
        const std::string text = run();
        EXPECT_EQ(text, banner + renamedText(c.shown, "NEW.CAP"));
        EXPECT_EQ(folderAfter(), (FolderState{{"NEW.CAP", image}}));
        fs::remove(toolFolder / "NEW.CAP");
    }
}

#ifndef _WIN32
// Windows names are UTF-16 and hold no control below 0x20; POSIX names are any bytes.
TEST_F(EndToEnd, EntryNamesAreShownAsTheLocaleAllows)
{
    struct Case {
        const char* locale;
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"C.UTF-8", "\xC5\x81\xC3\xB3" "d\xC5\xBA.CAP", "\xC5\x81\xC3\xB3" "d\xC5\xBA.CAP"},
        {"C.UTF-8", "X\xC2\x9B" "2J.CAP", "X\\xC2\\x9B2J.CAP"},
        {"C.UTF-8", "X\xC2\x85.CAP", "X\\xC2\\x85.CAP"},
        {"C.UTF-8", "X\x9B" "2J.CAP", "X\\x9B2J.CAP"},
        {"C.UTF-8", "R\xE9SUM\xC9.CAP", "R\\xE9SUM\\xC9.CAP"},
        {"C.UTF-8", "\xED\xA0\x80.CAP", "\\xED\\xA0\\x80.CAP"},
        {"C", "\xC5\x81\xC3\xB3" "d\xC5\xBA.CAP", "\\xC5\\x81\\xC3\\xB3d\\xC5\\xBA.CAP"},
        {"C", "X\xC2\x9B" "2J.CAP", "X\\xC2\\x9B2J.CAP"},
        {"C", "R\xE9SUM\xC9.CAP", "R\\xE9SUM\\xC9.CAP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.shown);
        setenv("LC_ALL", c.locale, 1);
        const std::string image = fixture::namedImage("CLEAN.CAP");
        put(c.name, image);
        const std::string text = run();
        EXPECT_EQ(text, banner + renamedText(c.shown, "CLEAN.CAP"));
        EXPECT_EQ(text.find_first_of("\x9B\x85\xE9\xC9"), std::string::npos);
        EXPECT_EQ(folderAfter(), (FolderState{{"CLEAN.CAP", image}}));
        fs::remove(toolFolder / "CLEAN.CAP");
    }
}

namespace {

// A chain of folders below the open folder at, made and entered relative to one another, so that the whole path
// may be as long as the system allows; hands back the deepest one, open.
int descend(int at, const std::vector<std::string>& names)
{
    int folder = dup(at);
    for (const std::string& name : names) {
        mkdirat(folder, name.c_str(), 0755);
        const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = next;
        if (folder < 0)
            return -1;
    }
    return folder;
}

void writeAt(int folder, const char* name, const std::string& bytes, mode_t mode)
{
    const int file = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(file, 0) << name;
    ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(file);
}

// The names and contents in the open folder, read relative to it.
FolderState stateAt(int folder)
{
    FolderState state;
    // The listing shares its position with folder, so each reading starts again from the first entry.
    DIR* listing = fdopendir(dup(folder));
    rewinddir(listing);
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string bytes;
        const int file = openat(folder, name.c_str(), O_RDONLY);
        char buffer[4096];
        ssize_t got = 0;
        while (file >= 0 && (got = read(file, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        if (file >= 0)
            close(file);
        state[name] = bytes;
    }
    closedir(listing);
    return state;
}

}  // namespace

TEST_F(EndToEnd, ExecutablePathAtThePosixLimit)
{
    // The tool's folder is so deep that only relative steps reach it; it is started as ./ from inside, and its
    // path then ends exactly at PATH_MAX - 1 bytes, or one byte beyond.
    const fs::path top = root / "download" / "deep";
    for (const std::size_t length : {std::size_t{PATH_MAX - 1}, std::size_t{PATH_MAX}}) {
        SCOPED_TRACE(length);
        const std::size_t folderLength = length - 1 - toolName.size();
        std::vector<std::string> names = {"deep"};
        std::size_t reached = top.u8string().size();
        while (reached < folderLength) {
            const std::size_t missing = folderLength - reached - 1;
            names.push_back(std::string(missing > 200 ? 200 : missing, static_cast<char>('a' + names.size() % 26)));
            reached += 1 + names.back().size();
        }
        ASSERT_EQ(reached, folderLength);

        const int download = open((root / "download").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(download, 0);
        const int folder = descend(download, names);
        close(download);
        ASSERT_GE(folder, 0);
        writeAt(folder, toolName.c_str(), toolBytes, 0755);
        const auto runThere = [&] {
            const int here = open(".", O_RDONLY | O_DIRECTORY);
            EXPECT_EQ(fchdir(folder), 0);
            const ToolRun result = runTool("./" + toolName, {}, ".", root.u8string());
            EXPECT_EQ(fchdir(here), 0);
            close(here);
            EXPECT_TRUE(result.finished);
            EXPECT_EQ(result.exitStatus, 0);
            return e2e::toolText(result.output);
        };
        const auto filesThere = [&] {
            FolderState state = stateAt(folder);
            EXPECT_TRUE(state[toolName] == toolBytes) << "the tool changed";
            state.erase(toolName);
            return state;
        };

        // The capsule's own path fits in either case; its new path, one byte longer than its name, does not.
        const std::string longer = fixture::namedImage("ABCDEFGH.CAP");
        writeAt(folder, "X.CAP", longer, 0644);
        if (length < PATH_MAX) {
            EXPECT_EQ(runThere(), banner + keptNameText("X.CAP", "ABCDEFGH.CAP", "the new path is too long"));
            EXPECT_EQ(filesThere(), (FolderState{{"X.CAP", longer}}));
            // A stored name no longer than the present one fits.
            unlinkat(folder, "X.CAP", 0);
            const std::string shorter = fixture::namedImage("AB.CAP");
            writeAt(folder, "X.CAP", shorter, 0644);
            EXPECT_EQ(runThere(), banner + renamedText("X.CAP", "AB.CAP"));
            EXPECT_EQ(filesThere(), (FolderState{{"AB.CAP", shorter}}));
        } else {
            EXPECT_EQ(runThere(), banner + noCapsule);
            EXPECT_EQ(filesThere(), (FolderState{{"X.CAP", longer}}));
        }
        close(folder);
        runHostCommand({"rm", "-rf", top.u8string()});
    }
}
#endif
