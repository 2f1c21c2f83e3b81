// End-to-end runs where the listing order matters or a cut-off run left its traces: every capsule gets its turn,
// and the next run finishes or explains what it finds.
#include "end_to_end.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/vfs.h>
#endif

namespace fs = std::filesystem;

using e2e::banner;
using e2e::EndToEnd;
using e2e::FolderState;
using fixture::keptNameText;
using fixture::renamedText;

namespace {

// The entries of folder in the order the platform lists them, which is the order the tool meets them in as long as
// nothing changes in between.
std::vector<std::string> listingOrder(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().u8string());
    return names;
}

// What the run says of each file, joined in the order the listing gives the files; files missing from said are
// not spoken of.
std::string inListingOrder(const fs::path& folder, const std::map<std::string, std::string>& said)
{
    std::string text;
    for (const std::string& name : listingOrder(folder)) {
        const auto found = said.find(name);
        if (found != said.end())
            text += found->second;
    }
    return text;
}

#ifndef _WIN32
constexpr long tmpfsMagic = 0x01021994;
#endif

// The cases whose listing order matters run where that order is known: on a tmpfs (/dev/shm), which lists the
// newest entry first, and under Wine, which lists by name.
class InAKnownOrder : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        if (HasFatalFailure())
            return;
#ifndef _WIN32
        struct statfs shm {};
        if (statfs("/dev/shm", &shm) != 0 || shm.f_type != tmpfsMagic)
            SKIP_WHERE_UNAVAILABLE("no tmpfs at /dev/shm, whose listing order the case needs");
        fixture::removeFolder(root);
        root = fixture::freshFolderIn("/dev/shm", "corvantelis");
        toolFolder = root / "download";
        workingFolder = root / "elsewhere";
        fs::create_directories(toolFolder);
        fs::create_directories(workingFolder);
        fs::copy_file(e2e::toolUnderTest(), toolFolder / toolName);
#endif
    }
};

}  // namespace

// A refused name's owner, listed right after the refused file, is a capsule like any other, and so is every file
// after it. The files come in pairs: a second download, named by the browser, that stores the name of the first.
// Made in this order on a file system that lists newest first (tmpfs) or oldest first, or listed by name (Wine),
// some refused file always comes right before the owner of its stored name.
TEST_F(InAKnownOrder, EveryCapsuleGetsItsTurnWhateverTheListingOrder)
{
    struct File {
        std::string name;
        std::string stored;
    };
    const File files[] = {
        {"B (1).CAP", "B.CAP"}, {"B.CAP", "B.CAP"}, {"zboard.CAP", "ZBOARD"},
        {"E7C37AMS.CAP", "E7C37AMS.CAP"}, {"E7C37AMS (1).CAP", "E7C37AMS.CAP"},
    };
    std::set<std::string> names;
    for (const File& file : files)
        names.insert(file.name);
    FolderState after;
    std::map<std::string, std::string> said;
    for (const File& file : files) {
        const std::string image = fixture::namedImage(file.stored) + file.name;
        put(file.name, image);
        const bool taken = file.name != file.stored && names.count(file.stored) != 0;
        after[taken ? file.name : file.stored] = image;
        said[file.name] = taken ? keptNameText(file.name, file.stored, "a file named " + file.stored + " already exists")
                                : renamedText(file.name, file.stored);
    }
    const std::string expected = banner + inListingOrder(toolFolder, said);
    EXPECT_EQ(run(), expected);
    EXPECT_EQ(folderAfter(), after);
}

// A capsule refused the name of one that the run renames later is taken up again and gets its name: A.CAP stores
// B.CAP, which stores C.CAP, and A.CAP comes first. Its refusal stands as it was said; a later line takes it back.
TEST_F(InAKnownOrder, RefusedCapsuleGetsItsNameOnceTheOwnerMovesOn)
{
    const std::string first = fixture::namedImage("B.CAP") + "first";
    const std::string second = fixture::namedImage("C.CAP") + "second";
    // Made in this order, A.CAP comes first both newest first and by name.
    put("B.CAP", second);
    put("A.CAP", first);
    const std::vector<std::string> order = listingOrder(toolFolder);
    ASSERT_LT(std::find(order.begin(), order.end(), "A.CAP"), std::find(order.begin(), order.end(), "B.CAP"));
    EXPECT_EQ(run(), banner + keptNameText("A.CAP", "B.CAP", "a file named B.CAP already exists") +
                         renamedText("B.CAP", "C.CAP") + renamedText("A.CAP", "B.CAP"));
    EXPECT_EQ(folderAfter(), (FolderState{{"B.CAP", first}, {"C.CAP", second}}));
}

namespace {

// Capsules C00.CAP, C01.CAP, ... that each store the next one's name, listed from the start of the chain (C00.CAP
// first, the last one's stored name free) or from its free end (C00.CAP first again, storing a free name, and each
// one after it the name of the one before), or a cycle (the last one stores C00.CAP). Made in the reverse of the
// order of their names, they are listed by name both on a tmpfs, newest first, and under Wine.
class Chain : public InAKnownOrder {
protected:
    void expectOneRunFinishes(int length, bool fromStart, bool cycle)
    {
        const auto nameOf = [](int i) { return std::string(i < 10 ? "C0" : "C") + std::to_string(i) + ".CAP"; };
        const auto storedOf = [&](int i) {
            if (cycle)
                return nameOf((i + 1) % length);
            if (fromStart)
                return nameOf(i + 1);
            return i == 0 ? std::string("FREE.CAP") : nameOf(i - 1);
        };
        FolderState after;
        std::string refusals;
        std::string renames;
        for (int i = length - 1; i >= 0; --i) {
            const std::string image = fixture::namedImage(storedOf(i)) + nameOf(i);
            put(nameOf(i), image);
            after[cycle ? nameOf(i) : storedOf(i)] = image;
        }
        for (int i = 0; i < length; ++i) {
            if (cycle || (fromStart && i + 1 < length))
                refusals += keptNameText(nameOf(i), storedOf(i), "a file named " + storedOf(i) + " already exists");
            else if (!fromStart)
                renames += renamedText(nameOf(i), storedOf(i));
        }
        if (fromStart && !cycle) {
            for (int i = length - 1; i >= 0; --i)
                renames += renamedText(nameOf(i), storedOf(i));
        }
        const std::vector<std::string> order = listingOrder(toolFolder);
        ASSERT_TRUE(std::is_sorted(order.begin(), order.end())) << "the folder is not listed by name";
        EXPECT_EQ(run(), banner + refusals + renames);
        EXPECT_EQ(folderAfter(), after);
    }
};

}  // namespace

// A chain longer than any fixed table of refusals, listed from its start, is finished in one run from its free end
// back; listed from its end, each capsule gets its name at once. In a cycle each keeps its name, with a line that
// holds. The fixture checks that every refusal said is taken back by a later line, or still holds.
TEST_F(Chain, OfTwentyListedFromItsStartIsFinishedInOneRun)
{
    expectOneRunFinishes(20, true, false);
}

TEST_F(Chain, OfFortyListedFromItsStartIsFinishedInOneRun)
{
    expectOneRunFinishes(40, true, false);
}

TEST_F(Chain, OfFortyListedFromItsEndIsFinishedInOneRun)
{
    expectOneRunFinishes(40, false, false);
}

TEST_F(Chain, CycleOfTwentyKeepsEveryName)
{
    expectOneRunFinishes(20, true, true);
}

// With several bad files in the folder, every line after the banner names the file it is about: the reader's fixed
// lines are each followed by the run's line that names the file and what becomes of it.
TEST_F(EndToEnd, EveryLineAboutABadFileNamesIt)
{
    const std::string image = fixture::namedImage("HUGE.CAP");
    put("BIG.CAP", image);
    fs::resize_file(toolFolder / "BIG.CAP", (std::uintmax_t{4} << 30) + image.size());
    put("ZEROS.CAP", std::string(4096, '\0'));
    fs::create_directory(toolFolder / "DIR.CAP");
    const std::string folderText = fixture::notOpenedText("DIR.CAP", "it is not a regular file");
    const std::string expected =
        banner + inListingOrder(toolFolder, {{"BIG.CAP", fixture::notReadWholeText("BIG.CAP")},
                                             {"ZEROS.CAP", fixture::noStoredNameText("ZEROS.CAP")},
                                             {"DIR.CAP", folderText}});
    EXPECT_EQ(run(), expected);
    EXPECT_EQ(folderAfter().count("ZEROS.CAP"), 1u);
}

// As root, the capsule can be bound over its stored name while it has a name outside the folder too: the stored
// name then shows the very file, yet is no second name of it, and the capsule keeps its name in the folder.
TEST_F(EndToEnd, CapsuleMountedOverItsStoredNameKeepsItsName)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine shows a Windows program no trace of a Unix bind mount";
#endif
    const std::string image = fixture::namedImage("NEW.CAP");
    put("X.CAP", image);
    put("NEW.CAP", "");
    fs::create_hard_link(toolFolder / "X.CAP", workingFolder / "outside.CAP");
    const std::string stored = hostPath((toolFolder / "NEW.CAP").string());
    if (!runHostCommand({"mount", "--bind", hostPath((toolFolder / "X.CAP").string()), stored}))
        SKIP_WHERE_UNAVAILABLE("cannot mount a file here (needs root and mount)");
    const std::string text = run();
    runHostCommand({"umount", stored});
    EXPECT_EQ(text, banner + inListingOrder(toolFolder, {{"X.CAP", keptNameText("X.CAP", "NEW.CAP",
                                                                                "a file named NEW.CAP already exists")},
                                                         {"NEW.CAP", renamedText("NEW.CAP", "NEW.CAP")}}));
    EXPECT_EQ(folderAfter(), (FolderState{{"X.CAP", image}, {"NEW.CAP", ""}}));
    fs::remove(workingFolder / "outside.CAP");
}

TEST_F(EndToEnd, EmptyFileInTheWayOfTheStoredNameIsCalledWhatItIs)
{
    // An interrupted run on a file system without hard links leaves such a placeholder.
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    put("downloaded.CAP", image);
    put("ABCDEFGH.CAP", "");
    const std::string expected =
        banner + inListingOrder(toolFolder, {{"downloaded.CAP", fixture::emptyBlockerText("downloaded.CAP", "ABCDEFGH.CAP")},
                                             {"ABCDEFGH.CAP", "Not found guidTag !!!\nNot found biosTag !!!\n"
                                                              "ABCDEFGH.CAP is empty: it holds 0 bytes, as a download "
                                                              "that did not finish leaves it. Download it again.\n"}});
    EXPECT_EQ(run(), expected);
    EXPECT_EQ(folderAfter(), (FolderState{{"downloaded.CAP", image}, {"ABCDEFGH.CAP", ""}}));
}

TEST_F(EndToEnd, CapsuleLeftUnderTheTemporaryNameIsFinished)
{
    const std::string image = fixture::namedImage("X.CAP");
    put("X.CAP.renaming", image);
    // Another file with the ending is not the tool's, and the run says nothing of it.
    const std::string other = fixture::namedImage("OTHER.CAP");
    put("Y.CAP.renaming", other);
    EXPECT_EQ(run(), banner + renamedText("X.CAP.renaming", "X.CAP"));
    EXPECT_EQ(folderAfter(), (FolderState{{"X.CAP", image}, {"Y.CAP.renaming", other}}));
}

TEST_F(EndToEnd, CapsuleLeftUnderTheTemporaryNameWhoseNameIsTakenStays)
{
    const std::string image = fixture::namedImage("X.CAP");
    const FolderState before = {{"X.CAP.renaming", image}, {"X.CAP", "another file"}};
    putAll(before);
    const std::string expected =
        banner + keptNameText("X.CAP.renaming", "X.CAP", "a file named X.CAP already exists") +
        fixture::noStoredNameText("X.CAP");
    EXPECT_EQ(run(), expected);
    EXPECT_EQ(folderAfter(), before);
}

// A change of case cut off between the placeholder of its temporary name and the rename over it (on a file system
// without hard links) leaves an empty file under that name, which the next run names and calls empty.
TEST_F(EndToEnd, EmptyFileUnderTheTemporaryNameIsCalledWhatItIs)
{
    const std::string image = fixture::namedImage("X.CAP");
    const FolderState before = {{"x.cap", image}, {"X.CAP.renaming", ""}};
    putAll(before);
    EXPECT_EQ(run(), banner + fixture::emptyTemporaryText("x.cap", "X.CAP"));
    EXPECT_EQ(folderAfter(), before);
}

// An interrupted move by hard link leaves the capsule under both names; the next run removes the old one.
TEST_F(EndToEnd, CapsuleUnderBothNamesKeepsOnlyTheStoredOne)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    put("downloaded.CAP", image);
    fs::create_hard_link(toolFolder / "downloaded.CAP", toolFolder / "ABCDEFGH.CAP");
    const std::vector<std::string> order = listingOrder(toolFolder);
    const bool oldNameFirst =
        std::find(order.begin(), order.end(), "downloaded.CAP") < std::find(order.begin(), order.end(), "ABCDEFGH.CAP");
    // Listed after the old name, the stored name is that file coming up again; listed first, it bears its name.
    const std::string expected = banner + (oldNameFirst ? renamedText("downloaded.CAP", "ABCDEFGH.CAP")
                                                        : renamedText("ABCDEFGH.CAP", "ABCDEFGH.CAP") +
                                                              renamedText("downloaded.CAP", "ABCDEFGH.CAP"));
    EXPECT_EQ(run(), expected);
    EXPECT_EQ(folderAfter(), (FolderState{{"ABCDEFGH.CAP", image}}));
}

// A capsule that has a second name of its own, not its stored one (a hard link the user made), is renamed like any
// other, and the other name keeps the same bytes.
TEST_F(EndToEnd, CapsuleWithASecondNameOfItsOwnIsRenamed)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    put("downloaded.CAP", image);
    fs::create_hard_link(toolFolder / "downloaded.CAP", toolFolder / "kept.bin");
    EXPECT_EQ(run(), banner + renamedText("downloaded.CAP", "ABCDEFGH.CAP"));
    EXPECT_EQ(folderAfter(), (FolderState{{"ABCDEFGH.CAP", image}, {"kept.bin", image}}));
}

#ifdef _WIN32
// Two files differing only in case, which only a host that tells case apart can make beside a Windows program:
// Wine then finds the old name taken as well, and the capsule stays under its temporary name, which the line says.
TEST_F(EndToEnd, CapsuleThatCannotBeGivenEitherNameSaysWhereItIs)
{
    if (!underForeignHost())
        GTEST_SKIP() << "only a host beside Windows can hold two names that differ only in case";
    const std::string image = fixture::namedImage("X.CAP");
    put("x.cap", image);
    fixture::write(workingFolder / "upper", "another file");
    // The Unix name is joined on the host's side: Wine would spell X.CAP as the x.cap that is there already.
    const std::string upper = hostPath(toolFolder.u8string()) + "/X.CAP";
    ASSERT_TRUE(runHostCommand({"cp", hostPath((workingFolder / "upper").u8string()), upper}));
    ASSERT_TRUE(fixture::waitUntil([&] { return e2e::namesIn(toolFolder).count("X.CAP") == 1; }))
        << "the host made no second file";
    const std::string expected =
        banner + inListingOrder(toolFolder, {{"x.cap", fixture::leftTemporaryText("x.cap", "X.CAP")},
                                             {"X.CAP", fixture::noStoredNameText("X.CAP")}});
    EXPECT_EQ(run(), expected);
    EXPECT_EQ(folderAfter(), (FolderState{{"X.CAP.renaming", image}, {"X.CAP", "another file"}}));
    // The next run finds the capsule under its temporary name and says why it cannot be finished yet.
    EXPECT_EQ(run(), banner + keptNameText("X.CAP.renaming", "X.CAP", "a file named X.CAP already exists") +
                         fixture::noStoredNameText("X.CAP"));
    // Removed through the host: a Windows program would take either name for the other.
    runHostCommand({"rm", "-f", upper});
}
#endif

// A copy started while another one is at work in its folder (here the test, holding the folder's lock as that copy
// would) says so once and renames nothing until the other one is done; then it does its work as usual.
TEST_F(EndToEnd, SecondCopyWaitsForTheOneAtWork)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    put("downloaded.CAP", image);
    const std::string waiting =
        "Another copy of the tool is at work in this folder; this one waits until it is done.\n\n";
    std::atomic<bool> locked{false};
    std::atomic<bool> ended{false};
    bool lockHad = false;
    bool saidItWaits = false;
    FolderState whileWaiting;
    // The lock is taken and let go on one thread, since a Windows mutex is its owning thread's.
    std::thread otherCopy([&] {
        FolderLock* lock = nullptr;
        lockHad = lockFolder(toolFolder.u8string().c_str(), false, &lock) == FolderLockStatus::held;
        locked = true;
        if (!lockHad)
            return;
        const auto saysItWaits = [&] {
            return fixture::contents(root / "stdout.txt").find(waiting.substr(0, 40)) != std::string::npos;
        };
        // The run ends by itself or at its own limit, so this wait needs no bound of its own but one on a hang.
        saidItWaits = fixture::waitUntil([&] { return ended || saysItWaits(); }, 2 * runLimit) && !ended;
        whileWaiting = e2e::stateOf(toolFolder);
        whileWaiting.erase(toolName);
        unlockFolder(lock);
    });
    fixture::waitUntil([&] { return locked.load(); });
    const std::string text = lockHad ? run() : "";
    ended = true;
    otherCopy.join();
    ASSERT_TRUE(lockHad) << "the test could not take the folder's lock";
    EXPECT_TRUE(saidItWaits) << "the tool did not say that it waits for the other copy";
    EXPECT_EQ(whileWaiting, (FolderState{{"downloaded.CAP", image}})) << "the tool renamed while the other copy worked";
    EXPECT_EQ(text, banner + waiting + renamedText("downloaded.CAP", "ABCDEFGH.CAP"));
    EXPECT_EQ(folderAfter(), (FolderState{{"ABCDEFGH.CAP", image}}));
}

// A copy that waits at its pause has let go of the folder's lock: a second copy started then does its work at once
// and never says that it waits, where it would otherwise wait for the first one's key.
TEST_F(EndToEnd, CopyAtItsPauseKeepsNoOtherCopyWaiting)
{
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    put("downloaded.CAP", image);
    // The waiting copy's streams go to the folder the tool is started from, which no run looks at.
    HeldRun* held = startToolWithInputHeld((toolFolder / fs::u8path(toolName)).u8string(), workingFolder.u8string(),
                                           workingFolder.u8string());
    ASSERT_NE(held, nullptr);
    const bool paused = fixture::waitUntil(
        [&] { return outputSoFar(held).find("Press any key to continue") != std::string::npos; },
        fixture::hangLimit(std::chrono::milliseconds(30000)));
    const std::string second = paused ? run() : "";
    const ToolRun first = endHeldRun(held);
    ASSERT_TRUE(paused) << "the first copy never came to its pause: " << first.output;
    EXPECT_EQ(second, banner + renamedText("ABCDEFGH.CAP", "ABCDEFGH.CAP"));
    EXPECT_TRUE(first.finished);
    EXPECT_EQ(first.exitStatus, 0);
    EXPECT_EQ(e2e::toolText(first.output), banner + renamedText("downloaded.CAP", "ABCDEFGH.CAP"));
    EXPECT_EQ(folderAfter(), (FolderState{{"ABCDEFGH.CAP", image}}));
}

// Two copies started at once in one folder, as a double double-click does: whichever takes the folder's lock first
// renames every capsule, and the other one, waiting for it, then finds each already bearing its stored name, so
// neither loses one or says of one that it keeps its name or is gone, whatever the order in which they start.
TEST_F(EndToEnd, TwoCopiesAtOnceLoseNothing)
{
    const FolderState expected = putNumberedCapsules(300, ".CAP");
    const std::string tool = (toolFolder / fs::u8path(toolName)).u8string();
    const fs::path outputs[2] = {root / "first", root / "second"};
    ToolRun runs[2];
    {
        std::thread other([&] {
            fs::create_directory(outputs[1]);
            runs[1] = runTool(tool, {}, workingFolder.u8string(), outputs[1].u8string(),
                              fixture::hangLimit(std::chrono::seconds(100)));
        });
        fs::create_directory(outputs[0]);
        runs[0] = runTool(tool, {}, workingFolder.u8string(), outputs[0].u8string(),
                          fixture::hangLimit(std::chrono::seconds(100)));
        other.join();
    }
    for (const ToolRun& result : runs) {
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.errors, "");
        const std::string text = e2e::toolText(result.output);
        EXPECT_EQ(text.find(" keeps its name: "), std::string::npos) << text;
        EXPECT_EQ(text.find(" is no longer in the folder."), std::string::npos) << text;
        EXPECT_EQ(text.find(" is now named "), std::string::npos) << text;
    }
    EXPECT_EQ(folderAfter(), expected);
    for (const fs::path& output : outputs)
        fs::remove_all(output);
}

#ifndef _WIN32
// A copy whose lock the file system refuses (strace makes flock fail with ENOLCK) beside a copy that holds the lock
// and whose rename over its placeholder is held up for 0.8 s, both on the placeholder route (strace refuses the
// exclusive rename and the hard link): the second copy starts once the first one's empty placeholder is there, and
// whenever it meets it, it never calls it empty, since the first copy's rename lands in its pause.
TEST_F(EndToEnd, CopyWithoutTheLockNeverCallsAnotherCopysPlaceholderEmpty)
{
    const std::string strace = "/usr/bin/strace";
    if (!fs::exists(strace))
        SKIP_WHERE_UNAVAILABLE("no strace, which the case needs to hold up a rename and refuse a lock");
    const std::string image = fixture::namedImage("NEW.CAP");
    put("downloaded.CAP", image);
    const std::string tool = (toolFolder / fs::u8path(toolName)).u8string();
    // The leak check of a sanitizer build cannot work under ptrace, and is left to the cases without strace.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    const std::string withoutLeakCheck =
        "ASAN_OPTIONS=" + std::string(sanitizerOptions != nullptr ? sanitizerOptions : "") + ":detect_leaks=0";
    const std::vector<std::string> placeholderRoute = {"-f", "-qq", "-o", "/dev/null", "-E", withoutLeakCheck, "-e",
                                                       "inject=renameat2:error=EINVAL", "-e",
                                                       "inject=link,linkat:error=EPERM"};
    // strace runs on the host: under a user-mode emulator it traces the emulator, which makes the tool's calls
    // for it, so the emulator goes behind strace rather than before it for these two runs.
    const char* emulatorSet = std::getenv("CORVANTELIS_EMULATOR");
    const std::string emulator = emulatorSet != nullptr ? emulatorSet : "";
    std::vector<std::string> toolWords;
    if (!emulator.empty())
        toolWords.push_back(emulator);
    toolWords.push_back(tool);
    std::vector<std::string> first = placeholderRoute;
    first.insert(first.end(), {"-e", "inject=rename,renameat:delay_enter=800000"});
    first.insert(first.end(), toolWords.begin(), toolWords.end());
    std::vector<std::string> second = placeholderRoute;
    second.insert(second.end(), {"-e", "inject=flock:error=ENOLCK"});
    second.insert(second.end(), toolWords.begin(), toolWords.end());
    unsetenv("CORVANTELIS_EMULATOR");
    const fs::path outputs[2] = {root / "first", root / "second"};
    for (const fs::path& output : outputs)
        fs::create_directory(output);
    ToolRun runs[2];
    std::thread held([&] {
        runs[0] = runTool(strace, first, workingFolder.u8string(), outputs[0].u8string(), runLimit);
    });
    const fs::path placeholder = toolFolder / "NEW.CAP";
    const bool placeholderSeen = fixture::waitUntil([&] {
        std::error_code error;
        return fs::file_size(placeholder, error) == 0 && !error;
    });
    if (placeholderSeen)
        runs[1] = runTool(strace, second, workingFolder.u8string(), outputs[1].u8string(), runLimit);
    held.join();
    if (!emulator.empty())
        setenv("CORVANTELIS_EMULATOR", emulator.c_str(), 1);
    ASSERT_TRUE(placeholderSeen) << "the first copy made no placeholder";
    for (const ToolRun& result : runs) {
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.errors, "");
    }
    EXPECT_EQ(e2e::toolText(runs[0].output), banner + renamedText("downloaded.CAP", "NEW.CAP"));
    const std::string text = e2e::toolText(runs[1].output);
    EXPECT_EQ(text.find("but it is empty"), std::string::npos) << text;
    e2e::expectLinesHold(text, toolFolder);
    EXPECT_EQ(folderAfter(), (FolderState{{"NEW.CAP", image}}));
    for (const fs::path& output : outputs)
        fs::remove_all(output);
}
#endif
