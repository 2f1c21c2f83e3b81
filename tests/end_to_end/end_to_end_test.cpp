// End-to-end runs of the real executable: what it prints and what the folder holds afterwards, for capsules,
// names and folders of every kind the tool meets.
#include "capsule_cases.h"
#include "end_to_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;

using e2e::banner;
using e2e::EndToEnd;
using e2e::FolderState;
using e2e::namesIn;
using e2e::noCapsule;
using e2e::stateOf;
using fixture::keptNameText;
using fixture::renamedText;

TEST_F(EndToEnd, FolderWithoutCapsules)
{
    EXPECT_EQ(run(), banner + noCapsule);
    EXPECT_EQ(folderAfter(), FolderState{});
}

TEST_F(EndToEnd, OnlyNamesThatEndInCapCount)
{
    const FolderState before = {{"notes.capsule", fixture::namedImage("A.CAP")},
                                {"x.CAPX", fixture::namedImage("B.CAP")},
                                {"X.CA", fixture::namedImage("C.CAP")},
                                {"README.txt", "read me"}};
    putAll(before);
    EXPECT_EQ(run(), banner + noCapsule);
    EXPECT_EQ(folderAfter(), before);
}

TEST_F(EndToEnd, AnyCaseOfTheExtensionIsProcessed)
{
    for (const std::string name : {"x.cap", "Y.Cap", "z.cAP"}) {
        SCOPED_TRACE(name);
        const std::string image = fixture::namedImage("STORED.CAP");
        put(name, image);
        EXPECT_EQ(run(), banner + renamedText(name, "STORED.CAP"));
        EXPECT_EQ(folderAfter(), (FolderState{{"STORED.CAP", image}}));
        fs::remove(toolFolder / "STORED.CAP");
    }
}

TEST_F(EndToEnd, ArgumentsChangeNothing)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    put("X.CAP", image);
    EXPECT_EQ(run({"--help", "X.CAP", "/?", "..\\other"}), banner + renamedText("X.CAP", "ABCDEFGH.CAP"));
    EXPECT_EQ(folderAfter(), (FolderState{{"ABCDEFGH.CAP", image}}));
}

TEST_F(EndToEnd, CapsulesInTheCurrentFolderAreLeftAlone)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    fixture::write(workingFolder / "OTHER.CAP", image);
    EXPECT_EQ(run(), banner + noCapsule);
    EXPECT_EQ(stateOf(workingFolder), (FolderState{{"OTHER.CAP", image}}));
}

TEST_F(EndToEnd, StoredNameTakenByAnotherFile)
{
    const FolderState before = {{"X.CAP", fixture::namedImage("TAKEN")}, {"TAKEN", "not a capsule"}};
    putAll(before);
    EXPECT_EQ(run(), banner + keptNameText("X.CAP", "TAKEN", "a file named TAKEN already exists"));
    EXPECT_EQ(folderAfter(), before);
}

TEST_F(EndToEnd, StoredNameEqualToThePresentNameCountsAsRenamed)
{
    const std::string image = fixture::namedImage("SAME.CAP");
    put("SAME.CAP", image);
    EXPECT_EQ(run(), banner + renamedText("SAME.CAP", "SAME.CAP"));
    EXPECT_EQ(folderAfter(), (FolderState{{"SAME.CAP", image}}));
}

// The table of capsules that the page's suite runs as well, each case alone in the folder: the whole output, and
// the folder afterwards, where only a file whose stored name is given has a new name.
class CapsuleTable : public EndToEnd {
protected:
    void runCases(fixture::NameOutcome outcome)
    {
        int ran = 0;
        for (const fixture::CapsuleCase& c : fixture::capsuleCases()) {
            if (c.outcome != outcome)
                continue;
            SCOPED_TRACE(c.what);
            ++ran;
            put(c.fileName, c.bytes);
            const std::string text = run();
            EXPECT_EQ(text, banner + fixture::consoleText(c));
            EXPECT_EQ(text.find('\x1B'), std::string::npos);
            const std::string nameAfter = outcome == fixture::NameOutcome::given ? c.shownName : c.fileName;
            EXPECT_EQ(folderAfter(), (FolderState{{nameAfter, c.bytes}}));
            fs::remove(toolFolder / fs::u8path(nameAfter));
        }
        EXPECT_GT(ran, 0);
    }
};

TEST_F(CapsuleTable, StoredNamesAreGiven)
{
    runCases(fixture::NameOutcome::given);
}

TEST_F(CapsuleTable, ImagesWithoutAUsableName)
{
    runCases(fixture::NameOutcome::none);
}

TEST_F(CapsuleTable, StoredNamesThatAreNotPlainFileNamesAreNotApplied)
{
    runCases(fixture::NameOutcome::notApplicable);
}

TEST_F(CapsuleTable, StoredNamesOfProgramsAndSettingsFilesAreNotApplied)
{
    runCases(fixture::NameOutcome::programOrSettings);
}

TEST_F(CapsuleTable, StoredNamesThatAreNoCapsulesNamesAreNotApplied)
{
    runCases(fixture::NameOutcome::notCapsuleName);
}

// A stick prepared on a Mac: beside each file macOS copied there lies its own data about it, ._ and the file's name,
// which is no capsule and no damaged download. The capsule here already bears its stored name, so that no new entry
// comes up in the listing and the files are met in the order listed.
TEST_F(EndToEnd, MacOSDataBesideACapsuleIsCalledWhatItIs)
{
    const std::string image = fixture::namedImage("E7C37AMS.CAP");
    const std::string data = fixture::appleDoubleFile();
    put("E7C37AMS.CAP", image);
    put("._E7C37AMS.CAP", data);
    const std::map<std::string, std::string> said = {
        {"E7C37AMS.CAP", renamedText("E7C37AMS.CAP", "E7C37AMS.CAP")},
        {"._E7C37AMS.CAP", "Not found guidTag !!!\nNot found biosTag !!!\n._E7C37AMS.CAP is macOS's own data about "
                           "E7C37AMS.CAP, not a capsule: nothing to do.\n"}};
    std::string expected = banner;
    for (const fs::directory_entry& entry : fs::directory_iterator(toolFolder)) {
        const auto found = said.find(entry.path().filename().u8string());
        if (found != said.end())
            expected += found->second;
    }
    EXPECT_EQ(run(), expected);
    EXPECT_EQ(folderAfter(), (FolderState{{"E7C37AMS.CAP", image}, {"._E7C37AMS.CAP", data}}));
}

TEST_F(EndToEnd, FolderNamedLikeACapsuleIsNotOpened)
{
    fs::create_directory(toolFolder / "DIR.CAP");
    EXPECT_EQ(run(), banner + fixture::notOpenedText("DIR.CAP", "it is not a regular file"));
    EXPECT_EQ(folderAfter(), (FolderState{{"DIR.CAP", "<folder>"}}));
}

TEST_F(EndToEnd, FileOf4GiBOrMoreIsNotRenamed)
{
    // A sparse file: its first kilobyte holds a valid name, and the 32-bit size would see only that kilobyte.
    const std::string image = fixture::namedImage("HUGE.CAP");
    put("BIG.CAP", image);
    fs::resize_file(toolFolder / "BIG.CAP", (std::uintmax_t{4} << 30) + image.size());
    EXPECT_EQ(run(), banner + fixture::notReadWholeText("BIG.CAP"));
    const FolderState after = folderAfter();
    ASSERT_EQ(after.count("BIG.CAP"), 1u);
    EXPECT_EQ(after.size(), 1u);
    EXPECT_EQ(after.at("BIG.CAP").find("<4294968320 bytes starting " + image), 0u);
}

// A file of whole pages ends where its last piece ends, so that a scan reading a byte past the file would read what
// is not the file: each such file is read to its last byte and no further, with the tags at its very end.
TEST_F(EndToEnd, FilesOfWholePagesAreReadToTheirLastByte)
{
    const std::string noGuid = "Not found guidTag !!!\n";
    const std::string noMarker = "Not found biosTag !!!\n";
    struct Case {
        const char* what;
        std::size_t size;
        std::vector<std::pair<std::size_t, std::string>> pieces;  // at offsets from the end
        std::string storedName;                                   // empty when the file keeps its name
        std::string readerLines;
    };
    const std::vector<Case> cases = {
        {"the name field ends with the first page", 4096,
         {{157, fixture::biosTag()}, {12, fixture::nameField("PAGE.CAP")}}, "PAGE.CAP", noGuid},
        {"the GUID in the last aligned place before the marker", 65536,
         {{176, fixture::guidTag()}, {157, fixture::biosTag()}, {12, fixture::nameField("GRANULE.CAP")}},
         "GRANULE.CAP", ""},
        {"the marker cut off by the end", 65536, {{176, fixture::guidTag()}, {9, fixture::biosTag()}}, "", noMarker},
        {"neither tag", 2 << 20, {}, "", noGuid + noMarker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::size_t, std::string>> pieces;
        for (const auto& piece : c.pieces)
            pieces.emplace_back(c.size - piece.first, piece.second);
        const std::string image = fixture::image(c.size, pieces);
        put("X.CAP", image);
        const std::string expected = c.storedName.empty() ? fixture::noStoredNameText("X.CAP", c.readerLines)
                                                          : c.readerLines + fixture::renamedText("X.CAP", c.storedName);
        EXPECT_EQ(run(), banner + expected);
        const std::string nameAfter = c.storedName.empty() ? "X.CAP" : c.storedName;
        EXPECT_EQ(folderAfter(), (FolderState{{nameAfter, image}}));
        fs::remove(toolFolder / nameAfter);
    }
}

TEST_F(EndToEnd, FileHeldOpenWithoutSharingIsNotRenamed)
{
    const std::string image = fixture::namedImage("HELD.CAP");
    put("X.CAP", image);
    #ifndef _WIN32
    GTEST_SKIP() << "POSIX has no share modes that keep other programs out of an open file";
#else
    // Held for reading, as an editor holds it, and with the access a pending move asks for: a share mode that lets
    // either in would let the other program change the file while its name is read.
    for (const bool forRemoval : {false, true}) {
        SCOPED_TRACE(forRemoval ? "held for removal" : "held for reading");
        ExclusiveHold* hold = (forRemoval ? holdForRemoval : holdWithoutSharing)((toolFolder / "X.CAP").string());
        ASSERT_NE(hold, nullptr) << "the helper program could not hold the file";
        const std::string text = run();
        releaseHold(hold);
        EXPECT_EQ(text, banner + fixture::notOpenedText("X.CAP", "another program has it open"));
        EXPECT_EQ(folderAfter(), (FolderState{{"X.CAP", image}}));
    }
#endif
}

TEST_F(EndToEnd, TwoCapsulesStoringTheSameNameGiveItToOneOnly)
{
    const std::string first = fixture::namedImage("SAME.CAP") + "first";
    const std::string second = fixture::namedImage("SAME.CAP") + "second";
    put("A.CAP", first);
    put("B.CAP", second);
    const std::string text = run();
    const FolderState after = folderAfter();
    ASSERT_EQ(after.size(), 2u);
    ASSERT_EQ(after.count("SAME.CAP"), 1u);
    // Whichever came first in the listing got the name; the other keeps its own and its contents.
    const bool firstWon = after.at("SAME.CAP") == first;
    EXPECT_EQ(after, (firstWon ? FolderState{{"SAME.CAP", first}, {"B.CAP", second}}
                               : FolderState{{"SAME.CAP", second}, {"A.CAP", first}}));
    const std::string winner = firstWon ? "A.CAP" : "B.CAP";
    const std::string loser = firstWon ? "B.CAP" : "A.CAP";
    EXPECT_EQ(text.find(banner + renamedText(winner, "SAME.CAP")), 0u) << text;
    // The other one is refused the taken name; the renamed file, should it come up after it, bears its name.
    const std::string refused = keptNameText(loser, "SAME.CAP", "a file named SAME.CAP already exists");
    const std::string rest = text.substr(std::min(text.size(), banner.size() + renamedText(winner, "SAME.CAP").size()));
    EXPECT_TRUE(rest == refused || rest == refused + renamedText("SAME.CAP", "SAME.CAP")) << rest;
}

#ifndef _WIN32
namespace {

// Holds the open-file limit of this process, and so of the tool it starts, at a value, and puts it back after.
struct OpenFileLimit {
    rlimit saved{};
    explicit OpenFileLimit(rlim_t files)
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit held = saved;
        held.rlim_cur = std::min(files, saved.rlim_max);
        setrlimit(RLIMIT_NOFILE, &held);
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
};

}  // namespace
#endif

namespace {

// The text of a run that renamed count numbered capsules, in whatever order the listing gave them: each capsule's
// lines once, whole, and nothing else; every capsule is named in the output once, and as many files are said to be
// renamed as there were.
void expectEachRenamedOnce(const std::string& text, int count)
{
    ASSERT_EQ(text.rfind(e2e::banner, 0), 0u) << text.substr(0, 200);
    std::vector<bool> seen(static_cast<std::size_t>(count), false);
    std::size_t at = e2e::banner.size();
    int renamed = 0;
    while (at < text.size()) {
        // Each block begins with the capsule's old name, C and its number of four digits.
        ASSERT_EQ(text.compare(at, 1, "C"), 0) << text.substr(at, 200);
        const std::string number = text.substr(at + 1, 4);
        const int i = std::stoi(number);
        ASSERT_TRUE(i >= 0 && i < count) << text.substr(at, 200);
        const std::string block = renamedText("C" + number + ".CAP", "N" + number + ".CAP");
        ASSERT_EQ(text.compare(at, block.size(), block), 0) << text.substr(at, 200);
        EXPECT_FALSE(seen[static_cast<std::size_t>(i)]) << "C" << number << ".CAP is named twice";
        seen[static_cast<std::size_t>(i)] = true;
        at += block.size();
        ++renamed;
    }
    EXPECT_EQ(renamed, count);
}

}  // namespace

// A listing that takes many reads of the system gives the files renamed meanwhile again under their new names; each
// file is still taken up once.
class ManyCapsules : public EndToEnd {
protected:
    void renameEachOnce(int count)
    {
        const FolderState expected = putNumberedCapsules(count, ".CAP");
#ifndef _WIN32
        // A descriptor left open for each capsule would run out long before the last one.
        const OpenFileLimit limit(1024);
#endif
        // A run's time grows with the folder: each rename searches a folder of count entries.
        runLimit = fixture::hangLimit(std::chrono::seconds(std::max(100, count / 25)));
        expectEachRenamedOnce(run(), count);
        EXPECT_EQ(folderAfter(), expected);
    }
};

TEST_F(ManyCapsules, TwoThousandAreEachRenamedOnceAndNoneIsLost)
{
    renameEachOnce(2000);
}

TEST_F(ManyCapsules, TenThousandAreEachRenamedOnceAndNoneIsLost)
{
    renameEachOnce(10000);
}

// Undoes a host-side change when the case ends, however it ends: Wine can neither delete a FIFO nor clear a
// folder's flags itself. runHostCommand returns once the host command has finished, so the folder is in its
// plain state again before it is removed.
struct HostUndo {
    std::vector<std::string> command;
    ~HostUndo() { runHostCommand(command); }
};

TEST_F(EndToEnd, FifoNamedLikeACapsuleNeitherBlocksNorIsRenamed)
{
    const std::string fifo = hostPath((toolFolder / "P.CAP").string());
    const HostUndo undo{{"rm", "-f", fifo}};
    if (!runHostCommand({"mkfifo", fifo}))
        SKIP_WHERE_UNAVAILABLE("no host system here that makes FIFOs");
    ASSERT_EQ(namesIn(toolFolder).count("P.CAP"), 1u);
    EXPECT_EQ(run(), banner + fixture::notOpenedText("P.CAP", "it is not a regular file"));
    // Under Wine a FIFO looks like an empty file that never ends, so the folder is checked by its names only.
    EXPECT_EQ(namesIn(toolFolder), (std::set<std::string>{"P.CAP", toolName}));
}

TEST_F(EndToEnd, DanglingLinkNamedLikeACapsuleIsLeftAlone)
{
    const std::string link = hostPath((toolFolder / "L.CAP").string());
    const HostUndo undo{{"rm", "-f", link}};
    if (!runHostCommand({"ln", "-s", "nowhere.CAP", link}))
        SKIP_WHERE_UNAVAILABLE("no host system here that makes symbolic links");
    if (underForeignHost() && namesIn(toolFolder).count("L.CAP") == 0)
        GTEST_SKIP() << "Wine does not list a symbolic link that leads nowhere, so the case cannot arise there";
    ASSERT_EQ(namesIn(toolFolder).count("L.CAP"), 1u);
    EXPECT_EQ(run(), banner + fixture::linkText("L.CAP"));
    EXPECT_EQ(namesIn(toolFolder), (std::set<std::string>{"L.CAP", toolName}));
    EXPECT_EQ(fixture::contents(toolFolder / toolName), toolBytes);
}

// A link named like a capsule is no capsule of the folder, wherever it leads: on another file system, in another
// folder, or in the tool's own folder. It keeps its name, and what it leads to stays where it was with its bytes;
// nothing bears the name its target stores.
TEST_F(EndToEnd, LinkNamedLikeACapsuleIsNeverFollowed)
{
    const std::string image = fixture::namedImage("MOVED.CAP");
    // Wine shows the host's root as drive Z:.
    const fs::path shm = underForeignHost() ? fs::path("Z:/dev/shm") : fs::path("/dev/shm");
    std::error_code missing;
    if (!fs::is_directory(shm, missing))
        SKIP_WHERE_UNAVAILABLE("no /dev/shm here to hold a file on another file system");
    const fs::path otherFileSystem = fixture::freshFolderIn(shm, "corvantelis");
    struct Case {
        const char* what;
        fs::path target;
    };
    const Case cases[] = {
        {"on another file system", otherFileSystem / "TARGET.CAP"},
        {"in another folder of the same file system", workingFolder / "TARGET.CAP"},
        {"in the same folder", toolFolder / "target.bin"},
    };
    const std::string link = hostPath((toolFolder / "L.CAP").string());
    const HostUndo undo{{"rm", "-f", link}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::write(c.target, image);
        const std::string target = hostPath(c.target.string());
        if (!runHostCommand({"ln", "-s", target, link}))
            SKIP_WHERE_UNAVAILABLE("no host system here that makes symbolic links");
        if (c.target.parent_path() == otherFileSystem) {
            ASSERT_TRUE(runHostCommand({"sh", "-c", "test \"$(stat -c %d \"$0\")\" != \"$(stat -c %d \"$1\")\"",
                                        target, hostPath(toolFolder.string())}))
                << "the link's target is on the tool's own file system";
        }
        EXPECT_EQ(run(), banner + fixture::linkText("L.CAP"));
        EXPECT_EQ(fixture::contents(c.target), image);
        EXPECT_TRUE(runHostCommand({"test", "-L", link})) << "L.CAP is no longer the link";
        std::set<std::string> names = {"L.CAP", toolName};
        if (c.target.parent_path() == toolFolder)
            names.insert(c.target.filename().string());
        EXPECT_EQ(namesIn(toolFolder), names);
        EXPECT_EQ(fixture::contents(toolFolder / toolName), toolBytes);
        ASSERT_TRUE(runHostCommand({"rm", "-f", link}));
        fs::remove(c.target);
    }
    fixture::removeFolder(otherFileSystem);
}

TEST_F(EndToEnd, FolderWhereRenamingIsRefused)
{
    const std::string image = fixture::namedImage("NEW.CAP");
    put("X.CAP", image);
    const std::string folder = hostPath(toolFolder.string());
    const HostUndo undo{{"chattr", "-i", folder}};
    if (!runHostCommand({"chattr", "+i", folder}))
        SKIP_WHERE_UNAVAILABLE("cannot make a folder immutable here (needs root, chattr and a file system that has it)");
    // The flag must really hold: a file can no longer be made in the folder.
    fixture::write(toolFolder / "probe", "");
    ASSERT_FALSE(fs::exists(toolFolder / "probe")) << "the folder took no immutable flag";
    const std::string text = run();
    EXPECT_EQ(text, banner + keptNameText("X.CAP", "NEW.CAP",
                                          "it could not be renamed, since the tool may not change the folder"));
    EXPECT_EQ(stateOf(toolFolder), (FolderState{{"X.CAP", image}, {toolName, toolBytes}}));
}

// A folder on a read-only mount (here the folder mounted over itself, read-only) says so.
TEST_F(EndToEnd, ReadOnlyFolderIsSaidToBeReadOnly)
{
    const std::string image = fixture::namedImage("NEW.CAP");
    put("X.CAP", image);
    const std::string folder = hostPath(toolFolder.string());
    if (!runHostCommand({"mount", "--bind", folder, folder}))
        SKIP_WHERE_UNAVAILABLE("cannot mount a folder here (needs root and mount)");
    const HostUndo undo{{"umount", folder}};
    ASSERT_TRUE(runHostCommand({"mount", "-o", "remount,bind,ro", folder}));
    fixture::write(toolFolder / "probe", "");
    ASSERT_FALSE(fs::exists(toolFolder / "probe")) << "the mount is not read-only";
#ifdef _WIN32
    // Wine turns the host's read-only file system into the access denied that a Windows folder's rights give.
    const std::string why = "the tool may not change the folder";
#else
    const std::string why = "the folder or its drive is read-only";
#endif
    EXPECT_EQ(run(), banner + keptNameText("X.CAP", "NEW.CAP", "it could not be renamed, since " + why));
    EXPECT_EQ(stateOf(toolFolder), (FolderState{{"X.CAP", image}, {toolName, toolBytes}}));
}

// A rename that needs a new block of the folder on a full drive is refused for want of room: a small ext2 image,
// its bytes taken up by one file and its folder's blocks by empty files of ever shorter names.
TEST_F(EndToEnd, FullDriveIsSaidToBeFull)
{
    const fs::path image = workingFolder / "drive.img";
    fixture::write(image, "");
    fs::resize_file(image, std::uintmax_t{8} << 20);
    const fs::path drive = toolFolder / "drive";
    fs::create_directories(drive);
    const std::string hostImage = hostPath(image.string());
    const std::string hostDrive = hostPath(drive.string());
    if (!runHostCommand({"mkfs.ext2", "-q", "-F", "-m", "0", "-b", "1024", hostImage}) ||
        !runHostCommand({"mount", "-o", "loop", hostImage, hostDrive}))
        SKIP_WHERE_UNAVAILABLE("cannot make and mount an ext2 image here (needs root, mkfs.ext2 and loop devices)");
    const HostUndo undo{{"umount", hostDrive}};
    const fs::path folder = drive / "update";
    fs::create_directories(folder);
    fs::copy_file(toolFolder / toolName, folder / toolName);
    fs::remove(toolFolder / toolName);
    toolFolder = folder;
    const std::string capsule = fixture::namedImage("NEW.CAP");
    put("X.CAP", capsule);
    // The file system's count of free blocks lags behind a moment, so the drive is filled again until a round of
    // both takes nothing more.
    fixture::write(drive / "filler", "");
    int made = 0;
    for (std::uintmax_t before = 1, after = 0; before != after;) {
        before = fs::file_size(drive / "filler") + static_cast<std::uintmax_t>(made);
        {
            std::ofstream filler(drive / "filler", std::ios::binary | std::ios::app);
            const std::string block(1024, 'f');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
                filler.flush();
        }
        for (std::size_t length = 200; length > 0; --length) {
            for (;;) {
                const std::string name = std::to_string(made) + std::string(length, 'n');
                if (!std::ofstream(folder / name))
                    break;
                ++made;
            }
        }
        runHostCommand({"sync"});
        after = fs::file_size(drive / "filler") + static_cast<std::uintmax_t>(made);
    }
    const std::string text = run();
    EXPECT_EQ(text, banner + keptNameText("X.CAP", "NEW.CAP", "it could not be renamed, since the drive is full"));
    EXPECT_EQ(fixture::contents(folder / "X.CAP"), capsule);
    EXPECT_FALSE(fs::exists(folder / "NEW.CAP"));
    fs::remove_all(folder);
    fs::remove(drive / "filler");
}

#ifndef _WIN32
// Windows file names cannot hold control bytes; POSIX ones can.
TEST_F(EndToEnd, ControlBytesInAnEntryNameAreShownEscaped)
{
    const std::string image = fixture::namedImage("CLEAN.CAP");
    put("\x1B[31mX.CAP", image);
    EXPECT_EQ(run(), banner + renamedText("\\x1B[31mX.CAP", "CLEAN.CAP"));
    EXPECT_EQ(folderAfter(), (FolderState{{"CLEAN.CAP", image}}));
}
#endif
