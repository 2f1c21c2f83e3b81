// End-to-end runs where the listing order matters or a cut-off run left its traces: every capsule gets its turn,
// and the next run finishes or explains what it finds.
#include "end_to_end.h"

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace

// A refused name's owner, listed right after the refused file, is a capsule like any other, and so is every file
// after it. The files come in pairs: a second download, named by the browser, that stores the name of the first.
// Made in this order on a file system that lists newest first (tmpfs) or oldest first, or listed by name (Wine),
// some refused file always comes right before the owner of its stored name.
TEST_F(EndToEnd, EveryCapsuleGetsItsTurnWhateverTheListingOrder)
{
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
    struct File {
        std::string name;
        std::string stored;
    };
    const File files[] = {
        {"B (1).CAP", "B.CAP"}, {"B.CAP", "B.CAP"}, {"zboard.CAP", "ZBOARD.BIN"},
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

TEST_F(EndToEnd, EmptyFileInTheWayOfTheStoredNameIsCalledWhatItIs)
{
    // An interrupted run on a file system without hard links leaves such a placeholder.
    const std::string image = fixture::namedImage("ABCDEFGH.CAP");
    put("downloaded.CAP", image);
    put("ABCDEFGH.CAP", "");
    const std::string expected =
        banner + inListingOrder(toolFolder, {{"downloaded.CAP", fixture::emptyBlockerText("downloaded.CAP", "ABCDEFGH.CAP")},
                                             {"ABCDEFGH.CAP", "Not found guidTag !!!\nNot found biosTag !!!\n"}});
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
        "Not found guidTag !!!\nNot found biosTag !!!\n";
    EXPECT_EQ(run(), expected);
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
                                             {"X.CAP", "Not found guidTag !!!\nNot found biosTag !!!\n"}});
    EXPECT_EQ(run(), expected);
    EXPECT_EQ(folderAfter(), (FolderState{{"X.CAP.renaming", image}, {"X.CAP", "another file"}}));
    // The next run finds the capsule under its temporary name and says why it cannot be finished yet.
    EXPECT_EQ(run(), banner + keptNameText("X.CAP.renaming", "X.CAP", "a file named X.CAP already exists") +
                         "Not found guidTag !!!\nNot found biosTag !!!\n");
    // Removed through the host: a Windows program would take either name for the other.
    runHostCommand({"rm", "-f", upper});
}
#endif

// Two copies started at once in one folder, as a double double-click does: each may find files that the other has
// just renamed, and neither may lose one or say of one that it could not be renamed because the other moved it.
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
#ifndef _WIN32
        // On Windows the other copy may hold the file open without sharing at that moment, which does refuse the
        // rename; POSIX has no such hold.
        EXPECT_EQ(text.find("could not be renamed"), std::string::npos) << text;
#endif
    }
    EXPECT_EQ(folderAfter(), expected);
    for (const fs::path& output : outputs)
        fs::remove_all(output);
}
