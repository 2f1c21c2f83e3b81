// Tests of the platform layer's contracts on the real file system of the platform being built for.
#include "platform.h"

#include "test_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using fixture::contents;

namespace {

class Platform : public ::testing::Test {
protected:
    void SetUp() override { folder = fixture::freshFolder("corvantelis"); }
    void TearDown() override { fs::remove_all(folder); }

    std::string write(const std::string& name, const std::string& bytes)
    {
        fixture::write(folder / name, bytes);
        return (folder / name).string();
    }

    fs::path folder;
};

}  // namespace

TEST_F(Platform, ExecutablePathNamesThisProgram)
{
    char path[pathCapacity];
    ASSERT_TRUE(readExecutablePath(path));
    const std::string text = path;
    EXPECT_NE(text.find("unit_tests"), std::string::npos) << text;
    EXPECT_NE(text.find(pathSeparator), std::string::npos) << text;
}

TEST_F(Platform, LoadsAWholeFile)
{
    std::string bytes(70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    const std::string path = write("X.CAP", bytes);
    const fixture::WholeFile file = fixture::readWhole(path);
    ASSERT_EQ(file.status, LoadStatus::loaded);
    EXPECT_TRUE(file.bytes == bytes);
    EXPECT_EQ(file.nameCount, 1u);
    EXPECT_EQ(file.loadsWhileRead, 1u);
    EXPECT_EQ(liveLoadBufferCount(), 0u);
}

TEST_F(Platform, LoadsAnEmptyFile)
{
    const fixture::WholeFile file = fixture::readWhole(write("EMPTY.CAP", ""));
    ASSERT_EQ(file.status, LoadStatus::loaded);
    EXPECT_TRUE(file.readerReturned);
    EXPECT_EQ(file.bytes, "");
    EXPECT_EQ(liveLoadBufferCount(), 0u);
}

TEST_F(Platform, MissingFileOrFolderDoesNotOpen)
{
    fs::create_directory(folder / "DIR.CAP");
    for (const std::string& path : {(folder / "MISSING.CAP").string(), (folder / "DIR.CAP").string(), std::string()}) {
        SCOPED_TRACE(path);
        const fixture::WholeFile file = fixture::readWhole(path);
        EXPECT_EQ(file.status, LoadStatus::openFailed);
        EXPECT_FALSE(file.readerReturned);
    }
}

TEST_F(Platform, RenamesWithinTheFolder)
{
    const std::string oldPath = write("X.CAP", "capsule");
    const std::string newPath = (folder / "NEW.CAP").string();
    EXPECT_EQ(renameNoReplace(oldPath.c_str(), newPath.c_str()), RenameStatus::renamed);
    EXPECT_FALSE(fs::exists(oldPath));
    EXPECT_EQ(contents(newPath), "capsule");
}

TEST_F(Platform, NeverReplacesAnExistingFile)
{
    const std::string oldPath = write("X.CAP", "capsule");
    const std::string newPath = write("TAKEN.BIN", "someone else's");
    EXPECT_EQ(renameNoReplace(oldPath.c_str(), newPath.c_str()), RenameStatus::targetExists);
    EXPECT_EQ(contents(oldPath), "capsule");
    EXPECT_EQ(contents(newPath), "someone else's");
}

TEST_F(Platform, NeverReplacesAFolder)
{
    const std::string oldPath = write("X.CAP", "capsule");
    fs::create_directory(folder / "TAKEN");
    const std::string newPath = (folder / "TAKEN").string();
    EXPECT_NE(renameNoReplace(oldPath.c_str(), newPath.c_str()), RenameStatus::renamed);
    EXPECT_EQ(contents(oldPath), "capsule");
    EXPECT_TRUE(fs::is_directory(newPath));
}

TEST_F(Platform, RenameOfAFileThatIsGoneSaysSo)
{
    const std::string oldPath = (folder / "MISSING.CAP").string();
    const std::string newPath = (folder / "NEW.CAP").string();
    EXPECT_EQ(renameNoReplace(oldPath.c_str(), newPath.c_str()), RenameStatus::sourceGone);
    EXPECT_FALSE(fs::exists(newPath));
}

namespace {

std::set<std::string> listed(const fs::path& folder, const char* ending)
{
    std::set<std::string> seen;
    CapListing* listing = openCapListing(folder.string().c_str(), ending);
    if (listing == nullptr) {
        ADD_FAILURE() << "the folder could not be listed";
        return seen;
    }
    char name[pathCapacity];
    bool openable = false;
    while (nextCapEntry(listing, name, &openable)) {
        EXPECT_TRUE(openable) << name;
        seen.insert(name);
    }
    closeCapListing(listing);
    return seen;
}

}  // namespace

TEST_F(Platform, ListsTheEntriesWithAnEnding)
{
    for (const char* name : {"A.CAP", "b.cap", "C.Cap", "X.CAP.renaming", "y.cap.renaming", "notes.txt"})
        write(name, "");
    // Other entries may be listed too (POSIX lists every entry); those with the ending must all be there.
    const std::set<std::string> capsules = listed(folder, ".CAP");
    for (const char* expected : {"A.CAP", "b.cap", "C.Cap"})
        EXPECT_EQ(capsules.count(expected), 1u) << expected;
    const std::set<std::string> leftovers = listed(folder, ".renaming");
    for (const char* expected : {"X.CAP.renaming", "y.cap.renaming"})
        EXPECT_EQ(leftovers.count(expected), 1u) << expected;
}

TEST_F(Platform, MissingFolderCannotBeListed)
{
    EXPECT_EQ(openCapListing((folder / "missing").string().c_str(), ".CAP"), nullptr);
}

// A cut-off move leaves one file under two names; only the old name of such a pair is ever removed.
TEST_F(Platform, SecondNameOfOneFileIsRemovedAndNothingElse)
{
    const std::string oldPath = write("X.CAP", "capsule");
    const std::string newPath = (folder / "NEW.CAP").string();
    fs::create_hard_link(oldPath, newPath);
    // The loader sees both names, which tells the run to look for the second one.
    const fixture::WholeFile file = fixture::readWhole(oldPath);
    ASSERT_EQ(file.status, LoadStatus::loaded);
    EXPECT_EQ(file.nameCount, 2u);
    EXPECT_EQ(removeSecondName(oldPath.c_str(), newPath.c_str()), SecondNameStatus::removed);
    EXPECT_FALSE(fs::exists(oldPath));
    EXPECT_EQ(contents(newPath), "capsule");
    // With the old name gone, the new one, now the file's last name, stays.
    EXPECT_EQ(removeSecondName(oldPath.c_str(), newPath.c_str()), SecondNameStatus::oldGone);
    EXPECT_EQ(contents(newPath), "capsule");

    const std::string copy = write("COPY.CAP", "capsule");
    const std::string free = (folder / "FREE.CAP").string();
    EXPECT_EQ(removeSecondName(copy.c_str(), newPath.c_str()), SecondNameStatus::notSecondName);
    EXPECT_EQ(removeSecondName(copy.c_str(), free.c_str()), SecondNameStatus::notSecondName);
    EXPECT_EQ(removeSecondName(newPath.c_str(), newPath.c_str()), SecondNameStatus::notSecondName);
    EXPECT_EQ(contents(copy), "capsule");
    EXPECT_EQ(contents(newPath), "capsule");
}

// A capsule with a second name elsewhere is no cut-off move onto a stored name that another file bears: that file
// is compared by its identity, not merely by there being two names.
TEST_F(Platform, SecondNameOfADifferentFileIsLeftAlone)
{
    const std::string oldPath = write("X.CAP", "capsule");
    fs::create_hard_link(oldPath, folder / "backup.bin");
    const std::string newPath = write("NEW.CAP", "another file");
    EXPECT_EQ(removeSecondName(oldPath.c_str(), newPath.c_str()), SecondNameStatus::notSecondName);
    EXPECT_EQ(contents(oldPath), "capsule");
    EXPECT_EQ(contents(folder / "backup.bin"), "capsule");
    EXPECT_EQ(contents(newPath), "another file");
}

TEST_F(Platform, TellsAnEmptyFileApart)
{
    const std::string empty = write("EMPTY.CAP", "");
    const std::string full = write("FULL.CAP", "x");
    fs::create_directory(folder / "DIR.CAP");
    EXPECT_TRUE(isEmptyFile(empty.c_str()));
    EXPECT_FALSE(isEmptyFile(full.c_str()));
    EXPECT_FALSE(isEmptyFile((folder / "DIR.CAP").string().c_str()));
    EXPECT_FALSE(isEmptyFile((folder / "MISSING.CAP").string().c_str()));
}

TEST_F(Platform, TellsAGoneNameApart)
{
    const std::string file = write("X.CAP", "capsule");
    fs::create_directory(folder / "DIR.CAP");
    EXPECT_FALSE(isNameGone(file.c_str()));
    EXPECT_FALSE(isNameGone((folder / "DIR.CAP").string().c_str()));
    EXPECT_TRUE(isNameGone((folder / "MISSING.CAP").string().c_str()));
    EXPECT_TRUE(isNameGone((folder / "MISSING" / "X.CAP").string().c_str()));
}

// Two looks at a file tell whether it changed in between: its size, and its change time, which a rename of another
// file over its name gives anew.
TEST_F(Platform, FileStateTellsAChangedFileApart)
{
    const std::string empty = write("NEW.CAP", "");
    FileState first{};
    FileState again{};
    ASSERT_TRUE(readFileState(empty.c_str(), &first));
    ASSERT_TRUE(readFileState(empty.c_str(), &again));
    EXPECT_EQ(first.size, 0u);
    EXPECT_EQ(again.size, 0u);
    EXPECT_EQ(again.changeTime, first.changeTime);
    pauseFor(20);
    const std::string capsule = write("X.CAP", "capsule");
    fs::rename(capsule, empty);
    FileState replaced{};
    ASSERT_TRUE(readFileState(empty.c_str(), &replaced));
    EXPECT_EQ(replaced.size, 7u);
    EXPECT_FALSE(readFileState((folder / "MISSING.CAP").string().c_str(), &replaced));
}

TEST_F(Platform, PauseLastsAtLeastItsTime)
{
    const auto start = std::chrono::steady_clock::now();
    pauseFor(50);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

namespace {

// What another copy of the tool finds when it tries the lock on path. It runs on a thread of its own, since a
// Windows mutex is its owning thread's: the thread that has it would merely have it once more.
FolderLockStatus lockTriedElsewhere(const fs::path& path)
{
    FolderLockStatus status = FolderLockStatus::unavailable;
    std::thread([&] {
        FolderLock* theirs = nullptr;
        status = lockFolder(path.string().c_str(), false, &theirs);
        if (status == FolderLockStatus::held)
            unlockFolder(theirs);
    }).join();
    return status;
}

}  // namespace

// Every copy takes the same lock on one folder however its path is spelt, and finds it taken until the copy that
// has it lets go; the lock of another folder is another lock.
TEST_F(Platform, FolderLockKeepsOtherCopiesOut)
{
    fs::create_directory(folder / "inner");
    FolderLock* lock = nullptr;
    ASSERT_EQ(lockFolder(folder.string().c_str(), false, &lock), FolderLockStatus::held);
    std::vector<fs::path> spellings = {folder, folder / "inner" / ".."};
#ifdef _WIN32
    // Windows paths ignore case.
    std::string upper = folder.string();
    for (char& c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    spellings.emplace_back(upper);
#endif
    for (const fs::path& spelling : spellings)
        EXPECT_EQ(lockTriedElsewhere(spelling), FolderLockStatus::busy) << spelling.string();
    EXPECT_EQ(lockTriedElsewhere(folder / "inner"), FolderLockStatus::held);
    unlockFolder(lock);
    EXPECT_EQ(lockTriedElsewhere(folder), FolderLockStatus::held);
    EXPECT_EQ(lockTriedElsewhere(folder / "missing"), FolderLockStatus::unavailable);
}

// A copy that waits has the lock as soon as the one that had it lets go.
TEST_F(Platform, FolderLockIsHadOnceTheOtherCopyLetsGo)
{
    FolderLock* lock = nullptr;
    ASSERT_EQ(lockFolder(folder.string().c_str(), false, &lock), FolderLockStatus::held);
    std::atomic<bool> released{false};
    FolderLockStatus waited = FolderLockStatus::unavailable;
    bool hadItTooEarly = false;
    std::thread other([&] {
        FolderLock* theirs = nullptr;
        waited = lockFolder(folder.string().c_str(), true, &theirs);
        hadItTooEarly = !released;
        if (waited == FolderLockStatus::held)
            unlockFolder(theirs);
    });
    // The other copy is given time to reach its wait, and must still be in it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    released = true;
    unlockFolder(lock);
    other.join();
    EXPECT_EQ(waited, FolderLockStatus::held);
    EXPECT_FALSE(hadItTooEarly) << "the waiting copy had the lock while the other one still had it";
}

TEST(PathLimit, CountsAsThePlatformCounts)
{
    // On Windows a Cyrillic letter is one UTF-16 unit and two UTF-8 bytes; POSIX counts the bytes.
    std::string letters;
    for (int i = 0; i < 256; ++i)
        letters += "\xD0\xB6";
    struct Case {
        std::string path;
        bool within;
    };
#ifdef _WIN32
    const Case cases[] = {
        {"C:\\" + letters, true},
        {"C:\\" + letters + "x", false},
        {"C:\\" + std::string(256, 'x'), true},
        {"C:\\" + std::string(257, 'x'), false},
        {"C:\\R\xE9SUM\xC9", false},
    };
#else
    const Case cases[] = {
        {"/" + letters, true},
        {"/" + std::string(PATH_MAX - 2, 'x'), true},
        {"/" + std::string(PATH_MAX - 1, 'x'), false},
    };
#endif
    for (const Case& c : cases)
        EXPECT_EQ(isWithinPathLimit(c.path.c_str()), c.within) << c.path.size();
}
