// Tests of the kinds the report gives its lines, by which the page tells them apart, of the page's own lines, and
// of what every front end reports of a loaded image.
#include "file_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<ReportLine> kinds(const Report& report)
{
    return {report.lines, report.lines + report.lineCount};
}

// The lines of a report that are not empty: one for each kind.
std::size_t lineCount(const Report& report)
{
    std::size_t count = 0;
    std::string line;
    for (const char c : std::string(report.text) + "\n") {
        if (c != '\n') {
            line += c;
            continue;
        }
        count += line.empty() ? 0 : 1;
        line.clear();
    }
    return count;
}

}  // namespace

TEST(ReportLines, EachLineHasItsKindInOrder)
{
    struct Case {
        std::string what;
        void (*write)(Report*);
        std::vector<ReportLine> kinds;
    };
    const Case cases[] = {
        {"nothing found", [](Report* r) { reportScan(ImageLayout{}, r); },
         {ReportLine::guidNotFound, ReportLine::biosNotFound}},
        {"a load that failed", [](Report* r) { reportLoadFailure(LoadStatus::readFailed, r); },
         {ReportLine::readFailed}},
        {"a name not applied",
         [](Report* r) {
             reportStoredName("X.CAP", ConsoleCharset::utf8, "A/B", r);
             reportOutcome(NameOutcome::notApplicable, "X.CAP", ConsoleCharset::utf8, "A/B", r);
         },
         {ReportLine::refusedStoredName, ReportLine::notApplicable}},
        {"a name applied", [](Report* r) { reportStoredName("X.CAP", ConsoleCharset::utf8, "N.CAP", r); },
         {ReportLine::storedName}},
        {"a name that would be a program",
         [](Report* r) {
             reportStoredName("X.CAP", ConsoleCharset::utf8, "version.dll", r);
             reportOutcome(NameOutcome::programOrSettings, "X.CAP", ConsoleCharset::utf8, "version.dll", r);
         },
         {ReportLine::refusedStoredName, ReportLine::programOrSettings}},
        {"each outcome",
         [](Report* r) {
             for (const NameOutcome outcome :
                  {NameOutcome::renamed, NameOutcome::pathTooLong, NameOutcome::temporaryPathTooLong,
                   NameOutcome::targetExists, NameOutcome::targetEmpty, NameOutcome::temporaryNameEmpty,
                   NameOutcome::failed, NameOutcome::gone, NameOutcome::leftTemporaryName, NameOutcome::link,
                   NameOutcome::changedToLink, NameOutcome::changedToOtherFile, NameOutcome::changedToNothing,
                   NameOutcome::notCapsuleStoredName})
                 reportOutcome(outcome, "x.cap", ConsoleCharset::utf8, "X.CAP", r);
         },
         {ReportLine::renamed, ReportLine::pathTooLong, ReportLine::temporaryPathTooLong, ReportLine::targetExists,
          ReportLine::targetEmpty, ReportLine::targetEmpty, ReportLine::renameFailed, ReportLine::gone,
          ReportLine::leftTemporaryName, ReportLine::link, ReportLine::changedToLink, ReportLine::changedToOtherFile,
          ReportLine::changedToNothing, ReportLine::notCapsuleStoredName}},
        {"an entry gone before its open",
         [](Report* r) {
             reportLoadFailure(LoadStatus::openFailed, r);
             reportGoneBeforeOpen("x.cap", ConsoleCharset::utf8, r);
         },
         {ReportLine::openFailed, ReportLine::goneBeforeOpen}},
        {"a copy and its summary",
         [](Report* r) {
             reportCopy(CopyOutcome::takenByFolder, "X.CAP", "N.CAP", "n.cap", 1, r);
             reportCopySummary("STICK", 0, 1, r);
         },
         {ReportLine::copyTakenByFolder, ReportLine::copySummary}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report report;
        startReport(&report);
        c.write(&report);
        EXPECT_EQ(kinds(report), c.kinds);
        EXPECT_EQ(lineCount(report), c.kinds.size()) << report.text;
    }
}

// Which names every front end refuses before any rename, and the line it then says after the "===>" line.
TEST(RefusedNames, Table)
{
    struct Case {
        std::string stored;
        bool refused;
        std::string text;
    };
    const std::string program = "X.CAP keeps its name: its stored name would make it a program or settings file, "
                                "not a capsule.\n\n\n";
    const std::string invalid = "X.CAP keeps its name: its stored name is not a valid file name.\n\n\n";
    const std::string notCapsule = "X.CAP keeps its name: its stored name is not a capsule's name, which ends in .CAP "
                                   "or has no extension. Download the update again from the board's maker.\n\n\n";
    const Case cases[] = {
        {"BIOS", false, ""},
        {"A.B.CAP", false, ""},
        {"X.CAP.theme", true, notCapsule},
        {"-rf", true, notCapsule},
        {"CONOUT$", true, invalid},
        {"ABCDEFGH.CAP", false, ""},
        {"x.exe.CAP", false, ""},
        {"version.dll", true, program},
        {"x.CAP.exe", true, program},
        {".profile", true, program},
        {"A/B", true, invalid},
        {"COM0", true, invalid},
        {"LPT0.CAP", true, invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        NameOutcome outcome = NameOutcome::renamed;
        EXPECT_EQ(isRefusedName(c.stored.c_str(), &outcome), c.refused);
        if (!c.refused) {
            EXPECT_EQ(outcome, NameOutcome::renamed) << "an applied name leaves the outcome alone";
            continue;
        }
        Report report;
        startReport(&report);
        reportOutcome(outcome, "X.CAP", ConsoleCharset::utf8, c.stored.c_str(), &report);
        EXPECT_EQ(report.text, c.text);
    }
}

// A name is filled into its line as it is: a %s in a name is no place for the next one, and a name of many of them
// neither repeats nor drops the line's other words.
TEST(ReportLines, NamesAreFilledInAsTheyAre)
{
    struct Case {
        std::string what;
        void (*write)(Report*);
        std::string text;
    };
    const Case cases[] = {
        {"a %s in the file's name",
         [](Report* r) { reportOutcome(NameOutcome::targetExists, "%s%s.CAP", ConsoleCharset::utf8, "N", r); },
         "%s%s.CAP keeps its name: a file named N already exists.\n\n\n"},
        {"a %s in the stored name",
         [](Report* r) { reportOutcome(NameOutcome::leftTemporaryName, "x.cap", ConsoleCharset::utf8, "%s", r); },
         "x.cap is now named %s.renaming: it could be given neither %s nor its old name. Run the tool again to finish "
         "the rename, once no other file is named %s.\n\n\n"},
        {"an empty stored name", [](Report* r) { reportStoredName("X.CAP", ConsoleCharset::utf8, "", r); },
         "X.CAP ===> \n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report report;
        startReport(&report);
        c.write(&report);
        EXPECT_EQ(report.text, c.text);
    }
}

TEST(ReportLines, EveryKindHasANameOfItsOwn)
{
    std::set<std::string> names;
    for (const ReportLine line : reportLineKinds) {
        const std::string name = reportLineName(line);
        EXPECT_FALSE(name.empty()) << static_cast<int>(line);
        EXPECT_TRUE(names.insert(name).second) << name;
    }
}

TEST(PageLines, Table)
{
    struct Case {
        std::string what;
        void (*write)(Report*);
        std::string text;
    };
    const Case cases[] = {
        {"a name on the stick as the stick spells it, escaped where it could act on a terminal",
         [](Report* r) { reportCopy(CopyOutcome::takenByFile, "\x1B[2J.CAP", "TINY1K.CAP", "tiny1k.cap", 1, r); },
         "\\x1B[2J.CAP was not copied: the stick already holds a file named tiny1k.cap, which the page never "
         "replaces.\n"},
        {"a size in bytes", [](Report* r) { reportCopy(CopyOutcome::noRoom, "X.CAP", "N.CAP", "", 999, r); },
         "X.CAP was not copied: the stick has no room for N.CAP, which takes 999 bytes. Make room on the stick, or "
         "use a larger one.\n"},
        {"a size in MB", [](Report* r) { reportCopy(CopyOutcome::noRoom, "X.CAP", "N.CAP", "", 300000000, r); },
         "X.CAP was not copied: the stick has no room for N.CAP, which takes 300.0 MB. Make room on the stick, or "
         "use a larger one.\n"},
        {"16 MiB in MB", [](Report* r) { reportCopy(CopyOutcome::noRoom, "X.CAP", "N.CAP", "", 16 << 20, r); },
         "X.CAP was not copied: the stick has no room for N.CAP, which takes 16.8 MB. Make room on the stick, or "
         "use a larger one.\n"},
        {"a size of 1 GB", [](Report* r) { reportCopy(CopyOutcome::noRoom, "X.CAP", "N.CAP", "", 1000000000, r); },
         "X.CAP was not copied: the stick has no room for N.CAP, which takes 1.0 GB. Make room on the stick, or "
         "use a larger one.\n"},
        {"a size in GB beyond 32 bits", [](Report* r) { reportCopy(CopyOutcome::noRoom, "X.CAP", "N.CAP", "", std::uint64_t{11} << 29, r); },
         "X.CAP was not copied: the stick has no room for N.CAP, which takes 5.9 GB. Make room on the stick, or "
         "use a larger one.\n"},
        // A size that one decimal rounds up to 1000 of a unit is shown in the next one.
        {"a byte short of 1 GB", [](Report* r) { reportCopy(CopyOutcome::noRoom, "X.CAP", "N.CAP", "", 999999999, r); },
         "X.CAP was not copied: the stick has no room for N.CAP, which takes 1.0 GB. Make room on the stick, or "
         "use a larger one.\n"},
        {"a byte short of 1 MB", [](Report* r) { reportCopy(CopyOutcome::noRoom, "X.CAP", "N.CAP", "", 999999, r); },
         "X.CAP was not copied: the stick has no room for N.CAP, which takes 1.0 MB. Make room on the stick, or "
         "use a larger one.\n"},
        {"just under 999.95 KB", [](Report* r) { reportCopy(CopyOutcome::noRoom, "X.CAP", "N.CAP", "", 999949, r); },
         "X.CAP was not copied: the stick has no room for N.CAP, which takes 999.9 KB. Make room on the stick, or "
         "use a larger one.\n"},
        {"1 KB", [](Report* r) { reportCopy(CopyOutcome::noRoom, "X.CAP", "N.CAP", "", 1000, r); },
         "X.CAP was not copied: the stick has no room for N.CAP, which takes 1.0 KB. Make room on the stick, or "
         "use a larger one.\n"},
        {"two names",
         [](Report* r) {
             const char* names[] = {"A.CAP", "B.CAP"};
             reportSameStoredName(names, 2, "SAME.CAP", r);
         },
         "A.CAP and B.CAP store one name on a USB flash drive, SAME.CAP, where letter case does not count. Only one "
         "of them can bear it there: save or copy only the one you mean to use.\n"},
        {"three names",
         [](Report* r) {
             const char* names[] = {"A.CAP", "B.CAP", "C.CAP"};
             reportSameStoredName(names, 3, "same.cap", r);
         },
         "A.CAP, B.CAP and C.CAP store one name on a USB flash drive, same.cap, where letter case does not count. "
         "Only one of them can bear it there: save or copy only the one you mean to use.\n"},
        {"two copies of one capsule",
         [](Report* r) {
             const char* names[] = {"A.CAP", "B.CAP"};
             reportSameName(SameNameKind::copies, names, 2, "SAME.CAP", r);
         },
         "A.CAP and B.CAP are copies of one capsule: both hold the same bytes and store the name SAME.CAP. Save either "
         "of them; one copy on the USB flash drive is enough.\n"},
        {"three copies of one capsule",
         [](Report* r) {
             const char* names[] = {"A.CAP", "B.CAP", "C.CAP"};
             reportSameName(SameNameKind::copies, names, 3, "SAME.CAP", r);
         },
         "A.CAP, B.CAP and C.CAP are copies of one capsule: all hold the same bytes and store the name SAME.CAP. Save "
         "any one of them; one copy on the USB flash drive is enough.\n"},
        {"one name, other bytes",
         [](Report* r) {
             const char* names[] = {"A.CAP", "B.CAP"};
             reportSameName(SameNameKind::otherBytes, names, 2, "SAME.CAP", r);
         },
         "A.CAP and B.CAP store the same name, SAME.CAP, but their bytes differ: they are not one capsule. Only one of "
         "them can bear the name on a USB flash drive: save or copy only the one you mean to use.\n"},
        {"names that differ in case",
         [](Report* r) {
             const char* names[] = {"A.CAP", "B.CAP"};
             reportSameName(SameNameKind::caseDiffers, names, 2, "same.cap", r);
         },
         "A.CAP and B.CAP store one name on a USB flash drive, same.cap, where letter case does not count. Only one "
         "of them can bear it there: save or copy only the one you mean to use.\n"},
        {"one file written, to a folder without a name", [](Report* r) { reportCopySummary("", 1, 0, r); },
         "In the chosen folder: 1 file written, 0 refused.\n"},
        {"the folder by its name", [](Report* r) { reportCopySummary("KINGSTON", 2, 3, r); },
         "In the folder \xE2\x80\x9CKINGSTON\xE2\x80\x9D: 2 files written, 3 refused.\n"},
        {"a method by its number",
         [](Report* r) { reportZipEntryProblem(ZipEntryProblem::method, "X.CAP", 12, r); },
         "X.CAP is packed in a way the page cannot unpack (method 12): unpack the zip with another program, then "
         "choose the unpacked file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report report;
        startReport(&report);
        c.write(&report);
        EXPECT_EQ(report.text, c.text);
    }
}

// The note on files that store one name, written whole where it fits and cut at the report's capacity where it
// does not: never a byte short of it, never a byte past it, and always terminated.
TEST(PageLines, OverlongNoteIsCutAtTheReportsCapacity)
{
    const std::string stored = "SAME.CAP";
    const auto noteOf = [&](const std::vector<std::string>& names) {
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i)
            text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        return text + " store one name on a USB flash drive, " + stored +
               ", where letter case does not count. Only one of them can bear it there: save or copy only the one "
               "you mean to use.\n";
    };
    // Four names of capital letters, as long as a name may be shown or shorter, that make a note of length bytes.
    const auto namesFor = [&](std::size_t length) {
        std::vector<std::string> names(4, "A");
        std::size_t missing = length - noteOf(names).size();
        for (std::string& name : names) {
            const std::size_t more = std::min(missing, consoleNameCapacity - 1 - name.size());
            name += std::string(more, 'A');
            missing -= more;
        }
        return names;
    };
    for (const std::size_t length : {reportCapacity - 2, reportCapacity - 1, reportCapacity, reportCapacity + 1,
                                     4 * (consoleNameCapacity - 1)}) {
        SCOPED_TRACE(length);
        const std::vector<std::string> names = namesFor(length);
        const std::string whole = noteOf(names);
        ASSERT_EQ(whole.size(), length);
        std::vector<const char*> pointers;
        for (const std::string& name : names)
            pointers.push_back(name.c_str());
        Report report;
        startReport(&report);
        reportSameStoredName(pointers.data(), pointers.size(), stored.c_str(), &report);
        const std::size_t kept = std::min(length, reportCapacity - 1);
        EXPECT_EQ(report.length, kept);
        EXPECT_EQ(std::strlen(report.text), kept);
        EXPECT_EQ(std::string(report.text), whole.substr(0, kept));
        EXPECT_EQ(kinds(report), std::vector<ReportLine>{ReportLine::sameStoredName});
    }
}

// The kinds of a report's lines are kept up to the last place there is for one, never past it: a report of more lines
// keeps their words whole and the first kinds alone.
TEST(PageLines, LineKindsFillTheirCapacityToItsEnd)
{
    for (const std::size_t count : {reportLineCapacity - 1, reportLineCapacity, reportLineCapacity + 1}) {
        SCOPED_TRACE(count);
        Report report;
        startReport(&report);
        std::string words;
        for (std::size_t i = 0; i < count; ++i) {
            const LoadStatus status = i % 2 == 0 ? LoadStatus::openFailed : LoadStatus::readFailed;
            reportLoadFailure(status, &report);
            words += reportLineWords(status == LoadStatus::openFailed ? ReportLine::openFailed : ReportLine::readFailed);
        }
        std::vector<ReportLine> expected;
        for (std::size_t i = 0; i < std::min(count, reportLineCapacity); ++i)
            expected.push_back(i % 2 == 0 ? ReportLine::openFailed : ReportLine::readFailed);
        EXPECT_EQ(kinds(report), expected);
        EXPECT_EQ(std::string(report.text), words);
    }
}

// What every front end says of a file and hands back, from how its load and its scan came out: the scan counts
// only for a file that was loaded, and the name and the name count only where the marker's field was found; a file
// that is empty or macOS's own data gets a line of its own after the scan's.
TEST(CapImageReport, Table)
{
    ImageLayout named{};
    named.guidFound = true;
    named.nameFieldFound = true;
    std::memcpy(named.name, "ABCDEFGH.CAP", sizeof "ABCDEFGH.CAP");
    ImageLayout nameless{};
    nameless.guidFound = true;
    ImageLayout bare{};
    const FileStart plain{};
    const FileStart empty{true, false};
    const FileStart appleDouble{false, true};
    struct Case {
        std::string what;
        std::string entryName;
        LoadStatus load;
        ImageLayout scan;
        FileStart start;
        CapScanStatus status;
        std::string text;
        std::string name;
    };
    const std::string neither = "Not found guidTag !!!\nNot found biosTag !!!\n";
    const std::string macOS = "._X.CAP is macOS's own data about X.CAP, not a capsule: nothing to do.\n";
    const Case cases[] = {
        {"not opened, the scan unlooked at", "X.CAP", LoadStatus::openFailed, named, plain, CapScanStatus::openFailed,
         "Open BIOS.CAP Fail !!\n", ""},
        {"not read whole", "X.CAP", LoadStatus::readFailed, named, plain, CapScanStatus::readFailed,
         "Read file Fail\n", ""},
        {"a link, not opened", "X.CAP", LoadStatus::link, named, plain, CapScanStatus::link, "Open BIOS.CAP Fail !!\n",
         ""},
        {"a name", "X.CAP", LoadStatus::loaded, named, plain, CapScanStatus::nameFound, "", "ABCDEFGH.CAP"},
        {"no marker", "X.CAP", LoadStatus::loaded, nameless, plain, CapScanStatus::biosTagNotFound,
         "Not found biosTag !!!\n", ""},
        {"neither tag", "X.CAP", LoadStatus::loaded, bare, plain, CapScanStatus::biosTagNotFound, neither, ""},
        {"empty", "X.CAP", LoadStatus::loaded, bare, empty, CapScanStatus::biosTagNotFound,
         neither + "X.CAP is empty: it holds 0 bytes, as a download that did not finish leaves it. Download it "
                   "again.\n",
         ""},
        {"an empty file that could not be read", "X.CAP", LoadStatus::readFailed, bare, empty,
         CapScanStatus::readFailed, "Read file Fail\n", ""},
        {"macOS's data", "._X.CAP", LoadStatus::loaded, bare, appleDouble, CapScanStatus::macOSData, neither + macOS,
         ""},
        {"macOS's data that holds a marker", "._X.CAP", LoadStatus::loaded, named, appleDouble,
         CapScanStatus::macOSData, macOS, ""},
        {"a capsule named as macOS's data", "._X.CAP", LoadStatus::loaded, named, plain, CapScanStatus::nameFound, "",
         "ABCDEFGH.CAP"},
        {"the header under another name", "X.CAP", LoadStatus::loaded, bare, appleDouble,
         CapScanStatus::biosTagNotFound, neither, ""},
        {"the header under the bare prefix", "._", LoadStatus::loaded, bare, appleDouble,
         CapScanStatus::biosTagNotFound, neither, ""},
        {"macOS's data shown as the console shows names", "._\x1B.CAP", LoadStatus::loaded, bare, appleDouble,
         CapScanStatus::macOSData, neither + "._\\x1B.CAP is macOS's own data about \\x1B.CAP, not a capsule: "
         "nothing to do.\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Report report;
        startReport(&report);
        const CapScanResult result =
            reportCapImage(c.entryName.c_str(), ConsoleCharset::utf8, c.load, c.scan, c.start, 3, &report);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(report.text, c.text);
        EXPECT_EQ(result.name, c.name);
        if (c.status == CapScanStatus::nameFound) {
            EXPECT_EQ(result.nameCount, 3u);
        }
    }
}

// The header decides whether a file is macOS's own data: all of its 8 bytes, the version among them.
TEST(CapImageReport, AppleDoubleHeader)
{
    struct Case {
        std::string what;
        std::string bytes;
        bool empty;
        bool header;
    };
    const std::string header("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
    const Case cases[] = {
        {"no bytes", "", true, false},
        {"the header alone", header, false, true},
        {"the header and what follows it", header + std::string(4000, '\x01'), false, true},
        {"the header cut short", header.substr(0, 7), false, false},
        {"AppleSingle's magic number", std::string("\x00\x05\x16\x00\x00\x02\x00\x00", 8), false, false},
        {"the first version", std::string("\x00\x05\x16\x07\x00\x01\x00\x00", 8), false, false},
        {"a capsule's GUID", std::string(16, '\xBD'), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileStart start =
            lookAtStart(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(start.empty, c.empty);
        EXPECT_EQ(start.appleDoubleHeader, c.header);
    }
}
