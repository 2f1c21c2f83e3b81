// Tests of the rename run's loop against a scripted platform: the stop rule, failures, and what is printed.
#include "rename_run.h"

#include "capsule_fixture.h"
#include "expected_text.h"
#include "scripted_platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>

using scripted::Reappearance;
using scripted::world;

using fixture::renamedText;
using fixture::noStoredNameText;
using fixture::notOpenedText;

namespace {

const std::string folder = "D:\\Downloads";

std::string pathOf(const std::string& name)
{
    return folder + "\\" + name;
}

class RenameRun : public ::testing::Test {
protected:
    void SetUp() override { world() = scripted::World{}; }

    // Lists name in the folder with the given contents.
    void put(const std::string& name, const std::string& bytes)
    {
        world().listing.push_back(name);
        world().files[pathOf(name)] = bytes;
    }

    // Runs the loop over the folder and hands back what it printed.
    std::string run(int* processed = nullptr)
    {
        ::testing::internal::CaptureStdout();
        const int count = renameCapsulesIn(folder.c_str(), folderLocked);
        std::fflush(stdout);
        if (processed != nullptr)
            *processed = count;
        return ::testing::internal::GetCapturedStdout();
    }

    bool folderLocked = true;  // whether the run holds the folder's lock
};

}  // namespace

TEST_F(RenameRun, RenamedFileComingUpNextIsNotTakenUpAgain)
{
    put("A.CAP", fixture::namedImage("NEWA.CAP"));
    put("B.CAP", fixture::namedImage("NEWB.CAP"));
    world().reappearance = Reappearance::next;
    int processed = 0;
    EXPECT_EQ(run(&processed), renamedText("A.CAP", "NEWA.CAP") + renamedText("B.CAP", "NEWB.CAP"));
    EXPECT_EQ(processed, 2);
    EXPECT_EQ(world().files.count(pathOf("NEWB.CAP")), 1u);
}

// A listing read in batches gives the new names of files renamed meanwhile in a later batch, some entries on or at
// its end; each file still has one turn, and no name given in the run is taken up again.
TEST_F(RenameRun, RenamedFileComingUpLaterIsNotTakenUpAgain)
{
    for (const Reappearance reappearance : {Reappearance::afterOneMore, Reappearance::atTheEnd}) {
        SCOPED_TRACE(static_cast<int>(reappearance));
        SetUp();
        put("A.CAP", fixture::namedImage("NEWA.CAP"));
        put("B.CAP", fixture::namedImage("NEWB.CAP"));
        put("C.CAP", fixture::namedImage("NEWC.CAP"));
        world().reappearance = reappearance;
        int processed = 0;
        EXPECT_EQ(run(&processed), renamedText("A.CAP", "NEWA.CAP") + renamedText("B.CAP", "NEWB.CAP") +
                                       renamedText("C.CAP", "NEWC.CAP"));
        EXPECT_EQ(processed, 3);
        EXPECT_EQ(world().renames.size(), 3u);
        EXPECT_EQ(world().loads.size(), 3u);
    }
}

TEST_F(RenameRun, FailedScanDoesNotEndTheRun)
{
    put("A.CAP", std::string(64, '\0'));
    put("B.CAP", fixture::namedImage("NEWB.CAP"));
    int processed = 0;
    EXPECT_EQ(run(&processed), noStoredNameText("A.CAP") + renamedText("B.CAP", "NEWB.CAP"));
    EXPECT_EQ(processed, 2);
}

TEST_F(RenameRun, UnopenableEntryDoesNotEndTheRun)
{
    world().listing.push_back("GONE.CAP");
    put("B.CAP", fixture::namedImage("NEWB.CAP"));
    EXPECT_EQ(run(), "Open BIOS.CAP Fail !!\nGONE.CAP is no longer in the folder.\n\n\n" +
                         renamedText("B.CAP", "NEWB.CAP"));
}

// An entry that cannot be opened is looked at once more: one that nothing bears any more, as when another copy
// renamed it after the listing, is said to be gone; one that is there is not, nor one never opened by its name.
TEST_F(RenameRun, EntryGoneBeforeItsOpenIsSaidToBeGone)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string printed;
        bool looked;
    };
    const Case cases[] = {
        {"renamed by another copy after the listing",
         [] {
             world().rival = [](const std::string& call, const std::string& path) {
                 if (call == "load" && path == pathOf("X.CAP") && world().files.count(path) != 0) {
                     world().files[pathOf("NEW.CAP")] = world().files[path];
                     world().files.erase(path);
                 }
             };
         },
         "Open BIOS.CAP Fail !!\nX.CAP is no longer in the folder.\n\n\n", true},
        {"held open by another program",
         [] {
             world().unloadable.insert(pathOf("X.CAP"));
             world().openFailures[pathOf("X.CAP")] = OpenFailure::inUse;
         },
         notOpenedText("X.CAP", "another program has it open"), true},
        {"refused for a reason the system does not tell", [] { world().unloadable.insert(pathOf("X.CAP")); },
         notOpenedText("X.CAP", ""), true},
        {"not a regular file",
         [] {
             world().unloadable.insert(pathOf("X.CAP"));
             world().openFailures[pathOf("X.CAP")] = OpenFailure::notRegularFile;
         },
         notOpenedText("X.CAP", "it is not a regular file"), true},
        {"not to be read by this user",
         [] {
             world().unloadable.insert(pathOf("X.CAP"));
             world().openFailures[pathOf("X.CAP")] = OpenFailure::noPermission;
         },
         notOpenedText("X.CAP", "the tool has no permission to read it"), true},
        {"listed with no name it opens by", [] { world().unopenable.insert("X.CAP"); }, notOpenedText("X.CAP", ""),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world() = scripted::World{};
        put("X.CAP", fixture::namedImage("NEW.CAP"));
        c.arrange();
        bool looked = false;
        const auto rival = world().rival;
        world().rival = [&](const std::string& call, const std::string& path) {
            looked = looked || call == "isNameGone";
            if (rival)
                rival(call, path);
        };
        EXPECT_EQ(run(), c.printed);
        EXPECT_EQ(looked, c.looked);
        EXPECT_TRUE(world().renames.empty());
    }
}

TEST_F(RenameRun, EntryMarkedUnopenableIsReportedAndNeverOpened)
{
    // As Wine lists a Unix name with a literal backslash: joined to the folder it would name the parent's file. A
    // capsule's name is reported as unopenable; one with the temporary ending of a change of case is passed over.
    struct Case {
        const char* what;
        std::string name;
        std::string stored;
        std::string said;
    };
    const Case cases[] = {
        {"a capsule", "..\\victim.CAP", "MOVED.CAP", notOpenedText("..\\victim.CAP", "")},
        {"a leftover of a change of case", "..\\victim.CAP.renaming", "victim.CAP", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world() = scripted::World{};
        world().listing.push_back(c.name);
        world().files[pathOf(c.name)] = fixture::namedImage(c.stored);
        world().unopenable.insert(c.name);
        put("B.CAP", fixture::namedImage("NEWB.CAP"));
        int processed = 0;
        EXPECT_EQ(run(&processed), c.said + renamedText("B.CAP", "NEWB.CAP"));
        EXPECT_EQ(processed, c.said.empty() ? 1 : 2);
        ASSERT_EQ(world().renames.size(), 1u);
        EXPECT_EQ(world().renames[0].first, pathOf("B.CAP"));
        EXPECT_EQ(world().loads, std::vector<std::string>{pathOf("B.CAP")});
    }
}

// A refused name belongs to another file, which is taken up like any other when it comes up next; once it has been
// renamed away, the refused file is taken up again before the run ends, and its first line stands as it was said.
TEST_F(RenameRun, OwnerOfARefusedNameComingUpNextIsTakenUp)
{
    const std::string refusedImage = fixture::namedImage("TAKEN.CAP");
    put("X.CAP", refusedImage);
    put("TAKEN.CAP", fixture::namedImage("OTHER.CAP"));
    put("Z.CAP", fixture::namedImage("NEWZ.CAP"));
    int processed = 0;
    EXPECT_EQ(run(&processed), fixture::keptNameText("X.CAP", "TAKEN.CAP", "a file named TAKEN.CAP already exists") +
                                   renamedText("TAKEN.CAP", "OTHER.CAP") + renamedText("Z.CAP", "NEWZ.CAP") +
                                   renamedText("X.CAP", "TAKEN.CAP"));
    EXPECT_EQ(processed, 3);
    EXPECT_EQ(world().files.count(pathOf("X.CAP")), 0u);
    EXPECT_EQ(world().files.at(pathOf("TAKEN.CAP")), refusedImage);
    EXPECT_EQ(world().files.count(pathOf("OTHER.CAP")), 1u);
    EXPECT_EQ(world().files.count(pathOf("NEWZ.CAP")), 1u);
}

// Where the memory for the table of refused files is short, for the files or for their names alone, the refused file
// keeps its name and waits for the next run, the others go on, and no memory is kept.
TEST_F(RenameRun, RefusedFileWithoutMemoryForTheTableWaitsForTheNextRun)
{
    for (const int refused : {1, 2}) {
        SCOPED_TRACE(refused == 1 ? "no memory for the files" : "no memory for their names");
        world() = scripted::World{};
        world().refusedAllocations = {refused};
        const std::string refusedImage = fixture::namedImage("TAKEN.CAP");
        put("X.CAP", refusedImage);
        put("TAKEN.CAP", fixture::namedImage("OTHER.CAP"));
        EXPECT_EQ(run(), fixture::keptNameText("X.CAP", "TAKEN.CAP", "a file named TAKEN.CAP already exists") +
                             renamedText("TAKEN.CAP", "OTHER.CAP"));
        EXPECT_EQ(world().allocations, 2);
        EXPECT_EQ(world().liveAllocations, 0);
        EXPECT_EQ(world().files.at(pathOf("X.CAP")), refusedImage);
        EXPECT_EQ(world().files.count(pathOf("OTHER.CAP")), 1u);
    }
}

// Every layout of refusals ends, and each refused file is taken up again only once the file that bore its name has
// been renamed away: a chain in the worst order is finished from its end, a file whose name is taken anew is
// refused anew, and files that block each other are left as they are.
TEST_F(RenameRun, RefusedFilesAreTakenUpAgainOnceTheirNameIsFree)
{
    struct File {
        std::string name;
        std::string stored;
    };
    const auto refused = [](const std::string& name, const std::string& stored) {
        return fixture::keptNameText(name, stored, "a file named " + stored + " already exists");
    };
    struct Case {
        const char* what;
        std::vector<File> files;  // in listing order
        std::string printed;
        std::map<std::string, std::string> after;  // name -> the name the file had before the run
        bool ignoresCase = false;                  // b.cap takes the name B.CAP, until b.cap is renamed away
    };
    const Case cases[] = {
        {"a chain listed from its start",
         {{"A.CAP", "B.CAP"}, {"B.CAP", "C.CAP"}, {"C.CAP", "D.CAP"}, {"D.CAP", "E.CAP"}},
         refused("A.CAP", "B.CAP") + refused("B.CAP", "C.CAP") + refused("C.CAP", "D.CAP") +
             renamedText("D.CAP", "E.CAP") + renamedText("C.CAP", "D.CAP") + renamedText("B.CAP", "C.CAP") +
             renamedText("A.CAP", "B.CAP"),
         {{"B.CAP", "A.CAP"}, {"C.CAP", "B.CAP"}, {"D.CAP", "C.CAP"}, {"E.CAP", "D.CAP"}}},
        {"two storing one name whose owner moves on",
         {{"B (1).CAP", "B.CAP"}, {"B (2).CAP", "B.CAP"}, {"B.CAP", "C.CAP"}},
         refused("B (1).CAP", "B.CAP") + refused("B (2).CAP", "B.CAP") + renamedText("B.CAP", "C.CAP") +
             renamedText("B (1).CAP", "B.CAP") + refused("B (2).CAP", "B.CAP"),
         {{"B.CAP", "B (1).CAP"}, {"B (2).CAP", "B (2).CAP"}, {"C.CAP", "B.CAP"}}},
        {"the owner of the name in another case, on a file system that ignores case",
         {{"A.CAP", "B.CAP"}, {"b.cap", "C.CAP"}},
         refused("A.CAP", "B.CAP") + renamedText("b.cap", "C.CAP") + renamedText("A.CAP", "B.CAP"),
         {{"B.CAP", "A.CAP"}, {"C.CAP", "b.cap"}},
         true},
        {"two that store each other's names",
         {{"A.CAP", "B.CAP"}, {"B.CAP", "A.CAP"}, {"Z.CAP", "NEWZ.CAP"}},
         refused("A.CAP", "B.CAP") + refused("B.CAP", "A.CAP") + renamedText("Z.CAP", "NEWZ.CAP"),
         {{"A.CAP", "A.CAP"}, {"B.CAP", "B.CAP"}, {"NEWZ.CAP", "Z.CAP"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world() = scripted::World{};
        std::map<std::string, std::string> images;
        for (const File& file : c.files) {
            images[file.name] = fixture::namedImage(file.stored) + file.name;
            put(file.name, images[file.name]);
        }
        if (c.ignoresCase) {
            world().refusals[pathOf("B.CAP")] = RenameStatus::targetExists;
            world().rival = [&](const std::string& call, const std::string& path) {
                if (call == "rename" && path == pathOf("C.CAP"))
                    world().refusals.clear();
            };
        }
        EXPECT_EQ(run(), c.printed);
        std::map<std::string, std::string> after;
        for (const auto& [name, was] : c.after)
            after[pathOf(name)] = images[was];
        EXPECT_EQ(world().files, after);
    }
}

// A file left under the temporary name that was refused its name is taken up again as well, once that name is free.
TEST_F(RenameRun, RefusedLeftoverIsTakenUpAgainOnceItsNameIsFree)
{
    const std::string leftover = fixture::namedImage("X.CAP");
    put("X.CAP.renaming", leftover);
    put("X.CAP", fixture::namedImage("Y.CAP"));
    EXPECT_EQ(run(), fixture::keptNameText("X.CAP.renaming", "X.CAP", "a file named X.CAP already exists") +
                         renamedText("X.CAP", "Y.CAP") + renamedText("X.CAP.renaming", "X.CAP"));
    EXPECT_EQ(world().files.at(pathOf("X.CAP")), leftover);
    EXPECT_EQ(world().files.size(), 2u);
}

// However many files are refused, each is kept for a later try: seventeen refused first, their owners after them.
TEST_F(RenameRun, EveryRefusedFileIsTakenUpAgainHoweverMany)
{
    constexpr int count = 17;
    std::string printed;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(100 + i);
        put("R" + n + ".CAP", fixture::namedImage("B" + n + ".CAP"));
        world().files[pathOf("B" + n + ".CAP")] = fixture::namedImage("C" + n + ".CAP");
        printed +=
            fixture::keptNameText("R" + n + ".CAP", "B" + n + ".CAP", "a file named B" + n + ".CAP already exists");
    }
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(100 + i);
        world().listing.push_back("B" + n + ".CAP");
        printed += renamedText("B" + n + ".CAP", "C" + n + ".CAP");
    }
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(100 + i);
        printed += renamedText("R" + n + ".CAP", "B" + n + ".CAP");
    }
    EXPECT_EQ(run(), printed);
    EXPECT_EQ(world().files.size(), 2u * count);
    for (const auto& file : world().files)
        EXPECT_EQ(file.first.find("\\R1"), std::string::npos) << file.first;
}

// The walk takes up what the folder listed when it began: capsules that another program adds meanwhile, refused or
// not, wait for the next run, with nothing lost, and the table of refusals holds the files listed.
TEST_F(RenameRun, FileAddedDuringTheRunWaitsForTheNextRun)
{
    const auto refused = [](const std::string& name, const std::string& stored) {
        return fixture::keptNameText(name, stored, "a file named " + stored + " already exists");
    };
    put("A.CAP", fixture::namedImage("B.CAP"));
    put("B.CAP", fixture::namedImage("C.CAP"));
    world().rival = [&](const std::string& call, const std::string& path) {
        if (call != "load" || path != pathOf("B.CAP"))
            return;
        for (const char* name : {"D", "E"}) {
            put(std::string(name) + ".CAP", fixture::namedImage(std::string(name) + "X.CAP"));
            put(std::string(name) + "X.CAP", fixture::namedImage(std::string(name) + "Y.CAP"));
        }
    };
    EXPECT_EQ(run(), refused("A.CAP", "B.CAP") + renamedText("B.CAP", "C.CAP") + renamedText("A.CAP", "B.CAP"));
    for (const char* name : {"D.CAP", "DX.CAP", "E.CAP", "EX.CAP"})
        EXPECT_EQ(world().files.count(pathOf(name)), 1u) << name;
    EXPECT_EQ(world().files.size(), 6u);
}

// The folder is held from before the leftovers until after the last retake, and let go when the run ends.
TEST_F(RenameRun, FolderIsHeldForEveryTurnAndLetGoAtTheEnd)
{
    put("X.CAP.renaming", fixture::namedImage("X.CAP"));
    put("X.CAP", fixture::namedImage("Y.CAP"));
    put("A.CAP", fixture::namedImage("NEWA.CAP"));
    run();
    ASSERT_EQ(world().loads.size(), 4u);
    EXPECT_EQ(world().heldAtLoads, std::vector<std::string>(4, folder));
    EXPECT_EQ(world().heldFolder, "");
}

// Capsules that each store the next one's name, of any length and in either listing order, all bear their stored
// names after one run; in a cycle, each keeps its old name with a line that holds. A chain listed from its start is
// finished from its free end back, each file scanned twice; listed from its end, each is scanned once.
TEST_F(RenameRun, ChainsOfAnyLengthAreFinishedInOneRun)
{
    const auto nameOf = [](int i) { return std::string(i < 10 ? "C0" : "C") + std::to_string(i) + ".CAP"; };
    const auto refused = [](const std::string& name, const std::string& stored) {
        return fixture::keptNameText(name, stored, "a file named " + stored + " already exists");
    };
    struct Case {
        int length;
        bool fromStart;  // listed from the file whose stored name is taken, or from the free end
        bool cycle;      // the last one stores the first one's name
    };
    const Case cases[] = {
        {20, true, false}, {20, false, false}, {40, true, false}, {40, false, false},
        {2, true, true},   {20, true, true},   {20, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.fromStart ? " from its start" : " from its end") +
                     (c.cycle ? ", a cycle" : ""));
        world() = scripted::World{};
        const auto storedOf = [&](int i) { return nameOf(c.cycle ? (i + 1) % c.length : i + 1); };
        std::vector<std::string> images(static_cast<std::size_t>(c.length));
        for (int step = 0; step < c.length; ++step) {
            const int i = c.fromStart ? step : c.length - 1 - step;
            images[static_cast<std::size_t>(i)] = fixture::namedImage(storedOf(i)) + nameOf(i);
            put(nameOf(i), images[static_cast<std::size_t>(i)]);
        }
        std::map<std::string, int> loads;
        world().rival = [&](const std::string& call, const std::string& path) {
            loads[path] += call == "load" ? 1 : 0;
        };
        std::string printed;
        std::map<std::string, std::string> after;
        for (int step = 0; step < c.length; ++step) {
            const int i = c.fromStart ? step : c.length - 1 - step;
            const bool taken = c.cycle || (c.fromStart && i + 1 < c.length);
            printed += taken ? refused(nameOf(i), storedOf(i)) : renamedText(nameOf(i), storedOf(i));
            after[pathOf(c.cycle ? nameOf(i) : storedOf(i))] = images[static_cast<std::size_t>(i)];
        }
        if (c.fromStart && !c.cycle) {
            for (int i = c.length - 2; i >= 0; --i)
                printed += renamedText(nameOf(i), storedOf(i));
        }
        EXPECT_EQ(run(), printed);
        EXPECT_EQ(world().files, after);
        for (const auto& [path, count] : loads)
            EXPECT_LE(count, 2) << path;
    }
}

TEST_F(RenameRun, StopRuleComparesCaseAndWholeName)
{
    put("A.CAP", fixture::namedImage("NEW.CAP"));
    world().listing.push_back("new.cap");
    world().listing.push_back("NEW.CAP.CAP");
    int processed = 0;
    run(&processed);
    EXPECT_EQ(processed, 3);
}

TEST_F(RenameRun, OtherEntriesAreSkippedBeforeTheStopRule)
{
    put("A.CAP", fixture::namedImage("A"));
    put("C.CAP", fixture::namedImage("NEWC.CAP"));
    world().reappearance = Reappearance::next;
    int processed = 0;
    EXPECT_EQ(run(&processed), renamedText("A.CAP", "A") + renamedText("C.CAP", "NEWC.CAP"));
    EXPECT_EQ(processed, 2);
}

TEST_F(RenameRun, NameNotAppliedIsNeverRenamed)
{
    struct Case {
        std::string stored;
        std::string shown;
    };
    const Case cases[] = {
        {"..\\X.CAP", "..\\X.CAP"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C",
         "\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\x09\\x0A\\x0B\\x0C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        world() = scripted::World{};
        put("X.CAP", fixture::namedImage(c.stored));
        EXPECT_EQ(run(), fixture::keptNameText("X.CAP", c.shown, "its stored name is not a valid file name"));
        EXPECT_TRUE(world().renames.empty());
    }
}

TEST_F(RenameRun, FolderThatCannotBeListedTakesUpNothing)
{
    world().listable = false;
    int processed = 0;
    EXPECT_EQ(run(&processed), "");
    EXPECT_EQ(processed, 0);
}

TEST_F(RenameRun, PathsThatWouldBeCutAreNeverUsed)
{
    // With a folder of 250 characters the entry's own path still fits, but the new one does not.
    const std::string longFolder = "D:\\" + std::string(247, 'F');
    const std::string entry = "X.CAP";
    world().listing.push_back(entry);
    world().files[longFolder + "\\" + entry] = fixture::namedImage("LONGNAME.CAP");
    ::testing::internal::CaptureStdout();
    renameCapsulesIn(longFolder.c_str(), true);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "X.CAP ===> LONGNAME.CAP\n\nX.CAP keeps its name: the new path is too long.\n\n\n");
    EXPECT_TRUE(world().renames.empty());

    const std::string longEntry = std::string(10, 'E') + ".CAP";
    world().listing = {longEntry};
    ::testing::internal::CaptureStdout();
    renameCapsulesIn(longFolder.c_str(), true);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), notOpenedText(longEntry, "its path is too long"));
}

TEST(FindOwnFolder, CutsTheExecutablePathAtItsLastSeparator)
{
    struct Case {
        const char* executable;
        bool found;
        const char* folder;
    };
    const Case cases[] = {
        {"D:\\Downloads\\corvantelis.exe", true, "D:\\Downloads"},
        {"D:\\corvantelis.exe", true, "D:"},
        {"corvantelis.exe", true, "corvantelis.exe"},
    };
    for (const Case& c : cases) {
        world() = scripted::World{};
        world().executablePath = c.executable;
        char folderFound[pathCapacity];
        ASSERT_EQ(findOwnFolder(folderFound), c.found);
        EXPECT_STREQ(folderFound, c.folder);
    }
    char folderFound[pathCapacity];
    // 255 characters fit, 256 do not.
    world().executablePath = "D:\\" + std::string(252, 'x');
    EXPECT_TRUE(findOwnFolder(folderFound));
    world().executablePath = "D:\\" + std::string(253, 'x');
    EXPECT_FALSE(findOwnFolder(folderFound));
}

// A change of case only goes through a temporary name and back when it cannot be finished; the steps are seen here
// in full, which no file system shows.
TEST_F(RenameRun, CaseOnlyRenameGoesThroughATemporaryName)
{
    using Renames = std::vector<std::pair<std::string, std::string>>;
    const std::string image = fixture::namedImage("X.CAP");
    const std::string temporary = pathOf("X.CAP.renaming");
    struct Case {
        const char* what;
        const char* takenName;  // another file already there, or null
        std::string printed;
        Renames renames;
        const char* nameAfter;
        std::map<std::string, RenameStatus> refusals = {};
    };
    const Case cases[] = {
        {"free", nullptr, renamedText("x.cap", "X.CAP"),
         {{pathOf("x.cap"), temporary}, {temporary, pathOf("X.CAP")}}, "X.CAP"},
        {"stored name taken", "X.CAP", fixture::keptNameText("x.cap", "X.CAP", "a file named X.CAP already exists"),
         {{pathOf("x.cap"), temporary}, {temporary, pathOf("X.CAP")}, {temporary, pathOf("x.cap")}}, "x.cap"},
        {"temporary name taken", "X.CAP.renaming", fixture::keptNameText("x.cap", "X.CAP", "it could not be renamed"),
         {{pathOf("x.cap"), temporary}}, "x.cap"},
        {"stored name taken and the way back refused", "X.CAP", fixture::leftTemporaryText("x.cap", "X.CAP"),
         {{pathOf("x.cap"), temporary}, {temporary, pathOf("X.CAP")}, {temporary, pathOf("x.cap")}}, "X.CAP.renaming",
         {{pathOf("x.cap"), RenameStatus::failed}}},
        {"second step refused, the way back too", nullptr, fixture::leftTemporaryText("x.cap", "X.CAP"),
         {{pathOf("x.cap"), temporary}, {temporary, pathOf("X.CAP")}, {temporary, pathOf("x.cap")}}, "X.CAP.renaming",
         {{pathOf("X.CAP"), RenameStatus::failed}, {pathOf("x.cap"), RenameStatus::failed}}},
        {"gone before the first step", nullptr, fixture::goneText("x.cap", "X.CAP"), {{pathOf("x.cap"), temporary}},
         "x.cap", {{temporary, RenameStatus::sourceGone}}},
        {"moved on by another copy after the first step", nullptr, fixture::goneText("x.cap", "X.CAP"),
         {{pathOf("x.cap"), temporary}, {temporary, pathOf("X.CAP")}}, "X.CAP.renaming",
         {{pathOf("X.CAP"), RenameStatus::sourceGone}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world() = scripted::World{};
        put("x.cap", image);
        if (c.takenName != nullptr)
            world().files[pathOf(c.takenName)] = "another file";
        world().refusals = c.refusals;
        EXPECT_EQ(run(), c.printed);
        EXPECT_EQ(world().renames, c.renames);
        EXPECT_EQ(world().files.at(pathOf(c.nameAfter)), image);
        EXPECT_EQ(world().files.size(), c.takenName != nullptr ? 2u : 1u);
    }
}

// The traces that a cut-off run leaves are finished or explained by the next run.
TEST_F(RenameRun, SecondNameOfTheCapsuleIsAMoveToFinish)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    for (const bool oldNameFirst : {true, false}) {
        SCOPED_TRACE(oldNameFirst ? "old name listed first" : "new name listed first");
        world() = scripted::World{};
        if (oldNameFirst) {
            put("downloaded.CAP", image);
            put("ABCDEFGH.CAP", image);
        } else {
            put("ABCDEFGH.CAP", image);
            put("downloaded.CAP", image);
        }
        world().fileIds = {{pathOf("downloaded.CAP"), 1}, {pathOf("ABCDEFGH.CAP"), 1}};
        // The new name listed right after the finished move is that file again; listed first, it already bears
        // its stored name.
        EXPECT_EQ(run(), oldNameFirst ? renamedText("downloaded.CAP", "ABCDEFGH.CAP")
                                      : renamedText("ABCDEFGH.CAP", "ABCDEFGH.CAP") +
                                            renamedText("downloaded.CAP", "ABCDEFGH.CAP"));
        EXPECT_EQ(world().removals, std::vector<std::string>{pathOf("downloaded.CAP")});
        EXPECT_TRUE(world().renames.empty());
        EXPECT_EQ(world().files, (std::map<std::string, std::string>{{pathOf("ABCDEFGH.CAP"), image}}));
    }
}

// The stored name of a capsule whose move was cut off, listed after other entries, is that file again once the
// old name is removed: it has had its turn.
TEST_F(RenameRun, SecondNameListedLaterIsNotTakenUpAgain)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    put("downloaded.CAP", image);
    put("OTHER.CAP", fixture::namedImage("NEWO.CAP"));
    put("ABCDEFGH.CAP", image);
    world().fileIds = {{pathOf("downloaded.CAP"), 1}, {pathOf("ABCDEFGH.CAP"), 1}};
    int processed = 0;
    EXPECT_EQ(run(&processed),
              renamedText("downloaded.CAP", "ABCDEFGH.CAP") + renamedText("OTHER.CAP", "NEWO.CAP"));
    EXPECT_EQ(processed, 2);
    EXPECT_EQ(world().removals, std::vector<std::string>{pathOf("downloaded.CAP")});
}

// A capsule with a second name that is not its stored one (a hard link the user made) is no cut-off move: it is
// renamed, and the other name stays.
TEST_F(RenameRun, CapsuleWithASecondNameOfItsOwnIsRenamed)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    put("downloaded.CAP", image);
    world().files[pathOf("kept.bin")] = image;
    world().fileIds = {{pathOf("downloaded.CAP"), 1}, {pathOf("kept.bin"), 1}};
    EXPECT_EQ(run(), renamedText("downloaded.CAP", "ABCDEFGH.CAP"));
    EXPECT_TRUE(world().removals.empty());
    EXPECT_EQ(world().files,
              (std::map<std::string, std::string>{{pathOf("ABCDEFGH.CAP"), image}, {pathOf("kept.bin"), image}}));
}

// A cut-off move whose old name cannot be removed is no rename: the file keeps both names, and no move onto its own
// second name is tried, which Windows would report as done.
TEST_F(RenameRun, CutOffMoveWhoseOldNameCannotGoIsNotRenamed)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    put("downloaded.CAP", image);
    world().files[pathOf("ABCDEFGH.CAP")] = image;
    world().fileIds = {{pathOf("downloaded.CAP"), 1}, {pathOf("ABCDEFGH.CAP"), 1}};
    world().removalRefusals = {pathOf("downloaded.CAP")};
    EXPECT_EQ(run(), fixture::keptNameText("downloaded.CAP", "ABCDEFGH.CAP", "it could not be renamed"));
    EXPECT_TRUE(world().renames.empty());
    EXPECT_EQ(world().files.size(), 2u);
}

// Another copy of the tool, on another computer or one that got no lock, may move the file between the run's
// own steps. A refusal is looked at again before it is said, so that no line blames the file's own new name or
// tells the user to delete an empty file that the other copy has since filled with the capsule.
TEST_F(RenameRun, RivalCopysStepsAreLookedAtAgainBeforeARefusal)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    const std::string oldPath = pathOf("downloaded.CAP");
    const std::string newPath = pathOf("ABCDEFGH.CAP");
    const auto moveAway = [&] {
        if (world().files.count(oldPath) != 0) {
            world().files[newPath] = image;
            world().files.erase(oldPath);
        }
    };
    struct Case {
        const char* what;
        std::function<void(const std::string&, const std::string&)> rival;
        std::map<std::string, RenameStatus> refusals;
        std::string printed;
    };
    bool looked = false;
    const Case cases[] = {
        {"it moved the file by an exclusive rename first",
         [&](const std::string& call, const std::string&) {
             if (call == "rename")
                 moveAway();
         },
         {}, fixture::goneText("downloaded.CAP", "ABCDEFGH.CAP")},
        {"it linked the stored name and has not yet removed the old one",
         [&](const std::string& call, const std::string&) {
             if (call == "rename" && world().files.count(newPath) == 0) {
                 world().files[newPath] = image;
                 world().fileIds = {{oldPath, 1}, {newPath, 1}};
             }
         },
         {}, renamedText("downloaded.CAP", "ABCDEFGH.CAP")},
        {"it made its placeholder, then renamed the file over it right after the look at it",
         [&](const std::string& call, const std::string& path) {
             if (call == "rename" && world().files.count(newPath) == 0)
                 world().files[newPath] = "";
             else if (looked)
                 moveAway();
             looked = looked || (call == "isEmptyFile" && path == newPath);
         },
         {}, fixture::goneText("downloaded.CAP", "ABCDEFGH.CAP")},
        {"it moved the file while the rename was refused",
         [&](const std::string& call, const std::string&) {
             if (call == "rename")
                 moveAway();
         },
         {{newPath, RenameStatus::failed}}, fixture::goneText("downloaded.CAP", "ABCDEFGH.CAP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world() = scripted::World{};
        looked = false;
        put("downloaded.CAP", image);
        // A file after it, so that a step of the other copy that falls after the run's last look still falls in
        // the run.
        put("Z.CAP", fixture::namedImage("NEWZ.CAP"));
        world().rival = c.rival;
        world().refusals = c.refusals;
        EXPECT_EQ(run(), c.printed + renamedText("Z.CAP", "NEWZ.CAP"));
        EXPECT_EQ(world().files.at(newPath), image);
        EXPECT_EQ(world().files.count(oldPath), 0u);
    }
}

// The same for a change of case: a temporary name that another copy has just linked is the file's own, and a
// file that could be given neither name has not stayed under the temporary one when another copy moved it on.
TEST_F(RenameRun, RivalCopysStepsInAChangeOfCaseAreLookedAtAgain)
{
    const std::string image = fixture::namedImage("X.CAP");
    const std::string oldPath = pathOf("x.cap");
    const std::string temporaryPath = pathOf("X.CAP.renaming");
    const std::string newPath = pathOf("X.CAP");
    struct Case {
        const char* what;
        std::function<void(const std::string&, const std::string&)> rival;
        std::map<std::string, RenameStatus> refusals;
        std::string printed;
    };
    const Case cases[] = {
        {"it linked the temporary name and has not yet removed the old one",
         [&](const std::string& call, const std::string& path) {
             if (call == "rename" && path == temporaryPath && world().files.count(temporaryPath) == 0) {
                 world().files[temporaryPath] = image;
                 world().fileIds = {{oldPath, 1}, {temporaryPath, 1}};
             }
         },
         {}, renamedText("x.cap", "X.CAP")},
        {"it finished the move while neither name could be had",
         [&](const std::string& call, const std::string& path) {
             if (call == "rename" && path == oldPath && world().files.count(temporaryPath) != 0) {
                 world().files[newPath] = image;
                 world().files.erase(temporaryPath);
             }
         },
         {{newPath, RenameStatus::failed}, {oldPath, RenameStatus::failed}}, fixture::goneText("x.cap", "X.CAP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world() = scripted::World{};
        put("x.cap", image);
        world().rival = c.rival;
        world().refusals = c.refusals;
        EXPECT_EQ(run(), c.printed);
        EXPECT_EQ(world().files, (std::map<std::string, std::string>{{newPath, image}}));
    }
}

// An empty file in the way is called empty at once where the run holds the folder's lock. Without the lock, it may
// be the placeholder of another copy whose rename over it is held up, so it is called empty only when it is still
// empty and unchanged after a pause; otherwise the line says what the run then finds.
TEST_F(RenameRun, EmptyFileInTheWayIsLookedAtAgainAfterAPauseWithoutTheLock)
{
    const std::string image = fixture::namedImage("NEW.CAP");
    const std::string oldPath = pathOf("downloaded.CAP");
    const std::string newPath = pathOf("NEW.CAP");
    const auto during = [](const char* step, std::function<void()> act) {
        return [step, act](const std::string& call, const std::string&) {
            if (call == step)
                act();
        };
    };
    // The other copy has made its placeholder and renames the capsule over it in the pause.
    const auto otherCopysRename = [&] {
        world().files[newPath] = image;
        world().files.erase(oldPath);
    };
    const std::string taken = fixture::keptNameText("downloaded.CAP", "NEW.CAP", "a file named NEW.CAP already exists");
    struct Case {
        const char* what;
        bool folderLocked;
        std::function<void(const std::string&, const std::string&)> rival;
        std::string printed;
        std::map<std::string, std::string> after;
    };
    const Case cases[] = {
        {"the lock held: an empty file is what it seems", true, nullptr,
         fixture::emptyBlockerText("downloaded.CAP", "NEW.CAP"), {{oldPath, image}, {newPath, ""}}},
        {"another copy's rename lands in the pause", false, during("pause", otherCopysRename),
         fixture::goneText("downloaded.CAP", "NEW.CAP"), {{newPath, image}}},
        {"the empty file stays as it was", false, nullptr, fixture::emptyBlockerText("downloaded.CAP", "NEW.CAP"),
         {{oldPath, image}, {newPath, ""}}},
        {"bytes written into it in the pause", false, during("pause", [&] { world().files[newPath] = "bytes"; }),
         taken, {{oldPath, image}, {newPath, "bytes"}}},
        {"changed in the pause, still empty", false, during("pause", [&] { world().changeTimes[newPath] = 7; }),
         taken, {{oldPath, image}, {newPath, ""}}},
        {"removed in the pause", false, during("pause", [&] { world().files.erase(newPath); }),
         renamedText("downloaded.CAP", "NEW.CAP"), {{newPath, image}}},
        {"linked as a second name of the capsule in the pause", false,
         during("pause",
                [&] {
                    world().files[newPath] = image;
                    world().fileIds = {{oldPath, 1}, {newPath, 1}};
                }),
         renamedText("downloaded.CAP", "NEW.CAP"), {{newPath, image}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world() = scripted::World{};
        put("downloaded.CAP", image);
        world().files[newPath] = "";
        world().rival = c.rival;
        folderLocked = c.folderLocked;
        EXPECT_EQ(run(), c.printed);
        EXPECT_EQ(world().files, c.after);
        EXPECT_EQ(world().pauses, c.folderLocked ? std::vector<unsigned>{} : std::vector<unsigned>{2000});
    }
}

// A listed empty file is another copy's placeholder just as well, where the run holds no lock: it is called empty
// only when it stays empty and unchanged over the same pause, and read afresh otherwise.
TEST_F(RenameRun, EmptyListedFileIsLookedAtAgainAfterAPauseWithoutTheLock)
{
    const std::string image = fixture::namedImage("NEW.CAP");
    const std::string path = pathOf("NEW.CAP");
    const std::string empty = "Not found guidTag !!!\nNot found biosTag !!!\nNEW.CAP is empty: it holds 0 bytes, as "
                              "a download that did not finish leaves it. Download it again.\n";
    const auto inThePause = [](std::function<void()> act) {
        return [act](const std::string& call, const std::string&) {
            if (call == "pause")
                act();
        };
    };
    struct Case {
        const char* what;
        bool folderLocked;
        std::function<void(const std::string&, const std::string&)> rival;
        std::string printed;
        std::map<std::string, std::string> after;
    };
    const Case cases[] = {
        {"the lock held: an empty file is what it seems", true, nullptr, empty, {{path, ""}}},
        {"the empty file stays as it was", false, nullptr, empty, {{path, ""}}},
        {"another copy renames its capsule over it in the pause", false,
         inThePause([&] { world().files[path] = image; }), renamedText("NEW.CAP", "NEW.CAP"), {{path, image}}},
        {"changed in the pause, still empty", false, inThePause([&] { world().changeTimes[path] = 7; }), empty,
         {{path, ""}}},
        {"removed in the pause", false, inThePause([&] { world().files.erase(path); }),
         "Open BIOS.CAP Fail !!\nNEW.CAP is no longer in the folder.\n\n\n", {}},
        {"another copy's capsule in its place after the pause, without its stored name", false,
         inThePause([&] { world().files[path] = std::string(64, '\0'); }), noStoredNameText("NEW.CAP"),
         {{path, std::string(64, '\0')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world() = scripted::World{};
        put("NEW.CAP", "");
        world().rival = c.rival;
        folderLocked = c.folderLocked;
        EXPECT_EQ(run(), c.printed);
        EXPECT_EQ(world().files, c.after);
        EXPECT_EQ(world().pauses, c.folderLocked ? std::vector<unsigned>{} : std::vector<unsigned>{2000});
    }
}

// The same for the temporary name of a change of case, which another copy making the same change fills in turn.
TEST_F(RenameRun, EmptyTemporaryNameIsLookedAtAgainAfterAPauseWithoutTheLock)
{
    const std::string image = fixture::namedImage("X.CAP");
    const std::string oldPath = pathOf("x.cap");
    const std::string temporaryPath = pathOf("X.CAP.renaming");
    struct Case {
        const char* what;
        bool otherCopyFinishes;
        std::string printed;
        std::map<std::string, std::string> after;
    };
    const Case cases[] = {
        {"another copy's change of case lands in the pause", true, fixture::goneText("x.cap", "X.CAP"),
         {{pathOf("X.CAP"), image}}},
        {"the empty file stays as it was", false, fixture::emptyTemporaryText("x.cap", "X.CAP"),
         {{oldPath, image}, {temporaryPath, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world() = scripted::World{};
        put("x.cap", image);
        world().files[temporaryPath] = "";
        world().rival = [&](const std::string& call, const std::string&) {
            if (call == "pause" && c.otherCopyFinishes) {
                world().files.erase(oldPath);
                world().files.erase(temporaryPath);
                world().files[pathOf("X.CAP")] = image;
            }
        };
        folderLocked = false;
        EXPECT_EQ(run(), c.printed);
        EXPECT_EQ(world().files, c.after);
        EXPECT_EQ(world().pauses, std::vector<unsigned>{2000});
    }
}

TEST_F(RenameRun, CopyUnderTheStoredNameIsNotASecondName)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    put("downloaded.CAP", image);
    world().files[pathOf("ABCDEFGH.CAP")] = image;
    world().fileIds = {{pathOf("downloaded.CAP"), 1}, {pathOf("ABCDEFGH.CAP"), 2}};
    EXPECT_EQ(run(), fixture::keptNameText("downloaded.CAP", "ABCDEFGH.CAP", "a file named ABCDEFGH.CAP already exists"));
    EXPECT_TRUE(world().removals.empty());
    EXPECT_EQ(world().files.size(), 2u);
}

TEST_F(RenameRun, EmptyFileUnderTheStoredNameIsNamedAsSuch)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    put("downloaded.CAP", image);
    world().files[pathOf("ABCDEFGH.CAP")] = "";
    EXPECT_EQ(run(), fixture::emptyBlockerText("downloaded.CAP", "ABCDEFGH.CAP"));
    EXPECT_EQ(world().files.at(pathOf("ABCDEFGH.CAP")), "");
    EXPECT_EQ(world().files.at(pathOf("downloaded.CAP")), image);
}

// A change of case cut off between the placeholder of its temporary name and the rename over it leaves an empty
// file under that name, which is named and called empty, as one under the stored name is; nothing is removed.
TEST_F(RenameRun, EmptyFileUnderTheTemporaryNameIsNamedAsSuch)
{
    const std::string image = fixture::namedImage("X.CAP");
    put("x.cap", image);
    world().files[pathOf("X.CAP.renaming")] = "";
    EXPECT_EQ(run(), fixture::emptyTemporaryText("x.cap", "X.CAP"));
    EXPECT_EQ(world().files, (std::map<std::string, std::string>{{pathOf("x.cap"), image},
                                                                 {pathOf("X.CAP.renaming"), ""}}));
}

TEST_F(RenameRun, FileGoneBeforeItsRenameIsNotSaidToKeepItsName)
{
    put("X.CAP", fixture::namedImage("NEW.CAP"));
    world().refusals[pathOf("NEW.CAP")] = RenameStatus::sourceGone;
    EXPECT_EQ(run(), fixture::goneText("X.CAP", "NEW.CAP"));
}

// A refused rename says why, as the system told it: in the tool's words for the refusals it tells apart, in the
// system's own otherwise, and the line of a change of case left under its temporary name too.
TEST_F(RenameRun, RefusedRenameSaysWhy)
{
    const auto kept = [](const std::string& why) {
        return fixture::keptNameText("X.CAP", "NEW.CAP", "it could not be renamed" + why);
    };
    const auto left = [](const std::string& why) {
        return "x.cap ===> X.CAP\n\nx.cap is now named X.CAP.renaming: it could be given neither X.CAP nor its old "
               "name" + why + ". Run the tool again to finish the rename once that is mended.\n\n\n";
    };
    struct Case {
        RenameFault fault;
        std::string printed;
        std::string printedLeft;
    };
    const Case cases[] = {
        {{RenameRefusal::readOnly, "Read-only file system"}, kept(", since the folder or its drive is read-only"),
         left(", since the folder or its drive is read-only")},
        {{RenameRefusal::noPermission, "Permission denied"}, kept(", since the tool may not change the folder"),
         left(", since the tool may not change the folder")},
        {{RenameRefusal::noRoom, "No space left on device"}, kept(", since the drive is full"),
         left(", since the drive is full")},
        {{RenameRefusal::inUse, "Device or resource busy"}, kept(", since another program has it open"),
         left(", since another program has it open")},
        {{RenameRefusal::other, "Input/output error"}, kept(": Input/output error"), left(": Input/output error")},
        {{RenameRefusal::other, "\x1B[2J"}, kept(": \\x1B[2J"), left(": \\x1B[2J")},
        {{RenameRefusal::other, ""}, kept(""), fixture::leftTemporaryText("x.cap", "X.CAP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.systemWords);
        world() = scripted::World{};
        put("X.CAP", fixture::namedImage("NEW.CAP"));
        world().refusals[pathOf("NEW.CAP")] = RenameStatus::failed;
        world().renameFaults[pathOf("NEW.CAP")] = c.fault;
        EXPECT_EQ(run(), c.printed);

        // The second step of a change of case refused, then the way back.
        world() = scripted::World{};
        put("x.cap", fixture::namedImage("X.CAP"));
        world().refusals = {{pathOf("X.CAP"), RenameStatus::failed}, {pathOf("x.cap"), RenameStatus::failed}};
        world().renameFaults[pathOf("X.CAP")] = c.fault;
        EXPECT_EQ(run(), c.printedLeft);
    }
}

// A program that swaps the file for another one (a FIFO, a link) right before the rename has the rename fail on a
// name that no longer bears the file read: that file is gone from the folder, and no refusal is said.
TEST_F(RenameRun, FileSwappedAwayBeforeARefusedRenameIsGone)
{
    for (const bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "a link" : "another file");
        world() = scripted::World{};
        put("X.CAP", fixture::namedImage("NEW.CAP"));
        world().refusals[pathOf("NEW.CAP")] = RenameStatus::failed;
        world().renameFaults[pathOf("NEW.CAP")] = {RenameRefusal::other, "No such file or directory"};
        world().rival = [asLink](const std::string& call, const std::string&) {
            if (call != "rename")
                return;
            world().files[pathOf("X.CAP")] = "a FIFO";
            world().identities[pathOf("X.CAP")] = 99;
            if (asLink)
                world().links.insert(pathOf("X.CAP"));
        };
        EXPECT_EQ(run(), fixture::goneText("X.CAP", "NEW.CAP"));
    }
}

TEST_F(RenameRun, FileLeftUnderTheTemporaryNameIsFinishedFirst)
{
    const std::string leftover = fixture::image(1024, {{68, fixture::guidTag()}, {300, fixture::biosTag()},
                                                       {445, fixture::nameField("X.CAP")}});
    put("B.CAP", fixture::namedImage("NEWB.CAP"));
    put("X.CAP.renaming", leftover);
    // The listing of the capsules then shows the finished file, which is not taken up again.
    world().listing.push_back("X.CAP");
    int processed = 0;
    EXPECT_EQ(run(&processed), "Not found guidTag !!!\n" + renamedText("X.CAP.renaming", "X.CAP") +
                                   renamedText("B.CAP", "NEWB.CAP"));
    EXPECT_EQ(processed, 2);
    EXPECT_EQ(world().files.at(pathOf("X.CAP")), leftover);
    // The leftovers are listed before any capsule is renamed, so no temporary name of this run is among them.
    EXPECT_EQ(world().listingEndings, (std::vector<std::string>{".renaming", ".CAP"}));
}

TEST_F(RenameRun, OtherFilesWithTheTemporaryEndingAreLeftInSilence)
{
    struct Case {
        const char* name;
        const char* stored;
    };
    const Case cases[] = {
        {"FOO.CAP.renaming", "BAR.CAP"},
        {"X.BIN.renaming", "X.BIN"},
        {".renaming", ""},
        {"X.CAP.renamingX", "X.CAP"},
        // Endings as long as the temporary one that are not it: that ending in another case, or a copy the user made.
        {"X.CAP.Renaming", "X.CAP"},
        {"X.CAP.renaminG", "X.CAP"},
        {"X.CAP.original", "X.CAP"},
        {"X.CAP.unpacked", "X.CAP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world() = scripted::World{};
        put(c.name, fixture::namedImage(c.stored));
        int processed = 0;
        EXPECT_EQ(run(&processed), "");
        EXPECT_EQ(processed, 0);
        EXPECT_TRUE(world().renames.empty());
    }
}

// More leftovers than the run notes as finished: each is finished, and one beyond the note, when the listing of
// the capsules gives it again, is merely looked at once more, bearing its name.
TEST_F(RenameRun, MoreLeftoversThanTheRunNotesAreEachFinished)
{
    constexpr int count = 10;
    std::string printed;
    for (int i = 0; i < count; ++i) {
        const std::string name = "X" + std::to_string(i) + ".CAP";
        put(name + ".renaming", fixture::namedImage(name));
        printed += renamedText(name + ".renaming", name);
    }
    for (int i = 0; i < count; ++i)
        world().listing.push_back("X" + std::to_string(i) + ".CAP");
    // The note holds eight; the ninth and tenth come up as capsules that bear their names.
    printed += renamedText("X8.CAP", "X8.CAP") + renamedText("X9.CAP", "X9.CAP");
    int processed = 0;
    EXPECT_EQ(run(&processed), printed);
    EXPECT_EQ(processed, count + 2);
    EXPECT_EQ(world().files.size(), static_cast<std::size_t>(count));
}

// An entry whose scan failed between a rename and the new name's coming up changes nothing: the renamed file is not
// looked at again.
TEST_F(RenameRun, RenamedFileComingUpAfterAFailedScanIsNotLookedAtAgain)
{
    put("A.CAP", fixture::namedImage("NEWA.CAP"));
    put("E.CAP", std::string(64, '\0'));
    world().reappearance = Reappearance::afterOneMore;
    EXPECT_EQ(run(), renamedText("A.CAP", "NEWA.CAP") + noStoredNameText("E.CAP"));
}

TEST_F(RenameRun, LeftoverWhoseNameIsTakenKeepsItsName)
{
    put("X.CAP.renaming", fixture::namedImage("X.CAP"));
    world().files[pathOf("X.CAP")] = "another file";
    EXPECT_EQ(run(), fixture::keptNameText("X.CAP.renaming", "X.CAP", "a file named X.CAP already exists"));
}

TEST_F(RenameRun, TemporaryPathOverTheLimitIsSaidToBeSo)
{
    // The folder and the stored name fit the limit of 259; with the temporary ending they would not.
    const std::string longFolder = "D:\\" + std::string(250, 'F');
    world().listing.push_back("x.cap");
    world().files[longFolder + "\\x.cap"] = fixture::namedImage("X.CAP");
    ASSERT_LE((longFolder + "\\X.CAP").size(), 259u);
    ASSERT_GT((longFolder + "\\X.CAP.renaming").size(), 259u);
    ::testing::internal::CaptureStdout();
    renameCapsulesIn(longFolder.c_str(), true);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              fixture::keptNameText("x.cap", "X.CAP", "the path of its temporary name X.CAP.renaming is too long"));
    EXPECT_TRUE(world().renames.empty());
}

// A copy that finds another at work in its folder says so once and waits for it; where no lock can be had, the
// run goes on as it would without one, and says nothing of it.
TEST_F(RenameRun, OtherCopyAtWorkIsWaitedForAndSaidOnce)
{
    const std::string said = "Another copy of the tool is at work in this folder; this one waits until it is done.\n\n";
    struct Case {
        const char* what;
        std::vector<FolderLockStatus> answers;
        std::string printed;
        bool held;
        std::vector<bool> waits;
    };
    const Case cases[] = {
        {"free", {FolderLockStatus::held}, "", true, {false}},
        {"no lock here", {FolderLockStatus::unavailable}, "", false, {false}},
        {"another copy at work", {FolderLockStatus::busy, FolderLockStatus::held}, said, true, {false, true}},
        {"another copy at work, then no lock", {FolderLockStatus::busy, FolderLockStatus::unavailable}, said, false,
         {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world() = scripted::World{};
        world().lockAnswers = c.answers;
        ::testing::internal::CaptureStdout();
        FolderLock* lock = keepOtherCopiesOut(folder.c_str());
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(lock != nullptr, c.held);
        EXPECT_EQ(world().lockWaits, c.waits);
        unlockFolder(lock);
    }
}

// A link is no capsule of the folder: the reader's line for a file it does not open, then the line that says why it
// keeps its name; it is never renamed, and the run goes on.
TEST_F(RenameRun, LinkKeepsItsNameAndTheRunGoesOn)
{
    put("L.CAP", fixture::namedImage("MOVED.CAP"));
    world().links.insert(pathOf("L.CAP"));
    put("B.CAP", fixture::namedImage("NEWB.CAP"));
    EXPECT_EQ(run(), fixture::linkText("L.CAP") + renamedText("B.CAP", "NEWB.CAP"));
    ASSERT_EQ(world().renames.size(), 1u);
    EXPECT_EQ(world().renames[0].first, pathOf("B.CAP"));
}

namespace {

// Swaps what two paths bear, as renameat2 with RENAME_EXCHANGE does: the bytes, the file and whether it is a link.
void exchange(const std::string& a, const std::string& b)
{
    auto& w = world();
    std::swap(w.files[a], w.files[b]);
    const std::uint64_t fileA = w.identities.count(a) != 0 ? w.identities[a] : 1000;
    const std::uint64_t fileB = w.identities.count(b) != 0 ? w.identities[b] : 1001;
    w.identities[a] = fileB;
    w.identities[b] = fileA;
    const bool linkA = w.links.erase(a) != 0;
    const bool linkB = w.links.erase(b) != 0;
    if (linkB)
        w.links.insert(a);
    if (linkA)
        w.links.insert(b);
}

}  // namespace

// A program that swaps the entry for another one between the read and the rename has that other one renamed: the
// line then says that the file changed and what its new name now bears, never that the file read was renamed, on
// every route, a change of case included. A new name that bears the file read stands as renamed.
TEST_F(RenameRun, FileSwappedBeforeItsRenameIsSaidToHaveChanged)
{
    struct Case {
        const char* what;
        std::string entry;
        std::string stored;
        std::string rivalCall;  // the call before which the other program acts
        bool swapWithLink;      // it swaps the entry with a link (else with another file) or, on whatNameBears,
                                // moves the new name away
        std::string printed;
    };
    const Case cases[] = {
        {"nothing swapped", "X.CAP", "NEW.CAP", "", false, renamedText("X.CAP", "NEW.CAP")},
        {"a link swapped in", "X.CAP", "NEW.CAP", "rename", true, fixture::changedText("X.CAP", "NEW.CAP", "a link")},
        {"another file swapped in", "X.CAP", "NEW.CAP", "rename", false,
         fixture::changedText("X.CAP", "NEW.CAP", "another file")},
        {"the new name moved away", "X.CAP", "NEW.CAP", "whatNameBears", false,
         fixture::changedText("X.CAP", "NEW.CAP", "")},
        {"a link swapped in, a change of case", "x.cap", "X.CAP", "rename", true,
         fixture::changedText("x.cap", "X.CAP", "a link")},
        {"a link swapped in for a file that bears its name", "X.CAP", "X.CAP", "whatNameBears", true,
         fixture::changedText("X.CAP", "X.CAP", "a link")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world() = scripted::World{};
        const std::string image = fixture::namedImage(c.stored);
        put(c.entry, image);
        world().files[pathOf("OTHER.BIN")] = "another file";
        bool acted = false;
        world().rival = [&](const std::string& call, const std::string&) {
            if (acted || call != c.rivalCall)
                return;
            acted = true;
            if (call == "whatNameBears" && !c.swapWithLink) {
                world().files.erase(pathOf(c.stored));
                return;
            }
            if (c.swapWithLink)
                world().links.insert(pathOf("OTHER.BIN"));
            exchange(pathOf(c.entry), pathOf("OTHER.BIN"));
        };
        EXPECT_EQ(run(), c.printed);
        EXPECT_EQ(acted, !c.rivalCall.empty());
    }
}
