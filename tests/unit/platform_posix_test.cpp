// Tests of the POSIX platform layer: faults reached by standing in for its system calls, and the pause on a real
// pseudo-terminal.
#include "capsule_reader.h"
#include "loaded_file.h"
#include "platform.h"
#include "platform_posix_calls.h"
#include "rename_run.h"

#include "capsule_fixture.h"
#include "expected_text.h"
#include "test_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using fixture::contents;

namespace {

// What the stand-ins below do and count; each test starts from the defaults.
struct FaultPlan {
    int exclusiveRenameError = 0;  // the exclusive rename fails with this, when not 0
    int linkError = 0;             // link fails with this, when not 0
    int renameError = 0;           // the plain rename fails with this, when not 0
    int readError = 0;             // every read fails with this, when not 0
    std::size_t readLimit = 0;     // each read gives at most this many bytes, when not 0
    std::size_t bytesBeforeEnd = SIZE_MAX;  // the file seems to end after this many bytes
    bool interruptFirstRead = false;
    std::int64_t reportedSize = -1;  // fstat reports this size, when not negative
    std::string rivalWrite;           // before the plain rename fails, another program writes this at its target
    bool rivalReplaces = false;      // ... as a new file in place of the placeholder rather than into it
    bool readsWithoutBytes = false;  // each read reports its bytes as read without writing any, for huge sizes
    std::function<void(int fd)> afterRead;  // runs right after each real read of a file's bytes
    int signalCalls = 0;                    // sigaction calls made
    std::string unlinkRefusedFor;   // unlink of this path fails with unlinkError ...
    int unlinkError = 0;
    bool unlinkRemovesFirst = false;  // ... after the name really went, as when another program removed it
    int opens = 0;        // opens tried
    int readingOpens = 0;  // opens tried of a file itself, for reading or writing: those without O_PATH
    std::set<int> pathDescriptors;  // descriptors of a name alone (O_PATH) that are open
    bool pathDescriptorsUnseen = false;  // fstat refuses descriptors of a name alone, as kernels before 3.6 do
    bool noProc = false;                 // /proc is missing, so a descriptor's own name opens nothing
    int pathOpenError = 0;     // the open of a name alone (O_PATH) fails with this, when not 0
    int readingOpenError = 0;  // the open of a file itself fails with this, when not 0
    int folderOpenError = 0;             // every open of a folder fails with this, when not 0
    std::function<void(const char* path)> beforeOpen;  // runs right before each open, of a name or for reading
    std::function<void(const char* path)> afterOpen;   // runs right after each real open
    std::function<void(const char* path)> afterLook;  // runs right after each real lstat
    int descriptors = 0;  // descriptors that opens gave
    int closes = 0;
    int reads = 0;
    std::size_t delivered = 0;
    std::vector<std::string> events;  // the reads, the pieces taken and the closes, in the order they happened
    std::string folderPath;           // the test's folder
    int callsByFolder = 0;            // calls on a name given relative to a folder's descriptor
    int callsByJoinedPath = 0;        // calls on a name in the test's folder given as a path joined to it
};

FaultPlan plan;

// Where the loads of the tests below put the file's count of names.
unsigned nameCountOut = 0;
FileIdentity identityOut{};

// Bytes that differ from their neighbours, so that a piece read twice or left out shows.
std::string patterned(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 13 + 1);
    return bytes;
}

// The path that a call on a name means: the name itself, or the name inside the folder of folderFd. Each call on
// a name inside the test's folder counts as given by its folder's descriptor or by a path joined to the folder.
std::string pathMeant(int folderFd, const char* path)
{
    if (folderFd == AT_FDCWD) {
        if (!plan.folderPath.empty() && std::strncmp(path, plan.folderPath.c_str(), plan.folderPath.size()) == 0 &&
            path[plan.folderPath.size()] == '/')
            ++plan.callsByJoinedPath;
        return path;
    }
    ++plan.callsByFolder;
    return (fs::read_symlink("/proc/self/fd/" + std::to_string(folderFd)) / path).string();
}

int fakeRenameExclusive(int oldFolderFd, const char* oldPath, int newFolderFd, const char* newPath)
{
    pathMeant(oldFolderFd, oldPath);
    pathMeant(newFolderFd, newPath);
    if (plan.exclusiveRenameError != 0) {
        errno = plan.exclusiveRenameError;
        return -1;
    }
    return realPosixCalls().renameExclusive(oldFolderFd, oldPath, newFolderFd, newPath);
}

int fakeLinkat(int oldFolderFd, const char* oldPath, int newFolderFd, const char* newPath, int flags)
{
    pathMeant(oldFolderFd, oldPath);
    pathMeant(newFolderFd, newPath);
    if (plan.linkError != 0) {
        errno = plan.linkError;
        return -1;
    }
    return realPosixCalls().linkat(oldFolderFd, oldPath, newFolderFd, newPath, flags);
}

int fakeRenameat(int oldFolderFd, const char* oldPath, int newFolderFd, const char* newPath)
{
    pathMeant(oldFolderFd, oldPath);
    const std::string target = pathMeant(newFolderFd, newPath);
    if (!plan.rivalWrite.empty()) {
        if (plan.rivalReplaces)
            fs::remove(target);
        std::ofstream(target, std::ios::binary | std::ios::app) << plan.rivalWrite;
    }
    if (plan.renameError != 0) {
        errno = plan.renameError;
        return -1;
    }
    return realPosixCalls().renameat(oldFolderFd, oldPath, newFolderFd, newPath);
}

int countingOpenat(int folderFd, const char* path, int flags, mode_t mode)
{
    ++plan.opens;
    const std::string meant = pathMeant(folderFd, path);
    if (plan.beforeOpen)
        plan.beforeOpen(meant.c_str());
    if ((flags & O_PATH) == 0 && (flags & O_DIRECTORY) == 0)
        ++plan.readingOpens;
    if (plan.noProc && std::strncmp(path, "/proc/", 6) == 0) {
        errno = ENOENT;
        return -1;
    }
    if (plan.folderOpenError != 0 && (flags & O_DIRECTORY) != 0) {
        errno = plan.folderOpenError;
        return -1;
    }
    const int error = (flags & O_DIRECTORY) != 0 ? 0 : (flags & O_PATH) != 0 ? plan.pathOpenError : plan.readingOpenError;
    if (error != 0) {
        errno = error;
        return -1;
    }
    const int fd = realPosixCalls().openat(folderFd, path, flags, mode);
    if (fd >= 0) {
        ++plan.descriptors;
        if ((flags & O_PATH) != 0)
            plan.pathDescriptors.insert(fd);
    }
    if (plan.afterOpen)
        plan.afterOpen(meant.c_str());
    return fd;
}

int fakeFstatat(int folderFd, const char* path, struct stat* info, int flags)
{
    const std::string meant = pathMeant(folderFd, path);
    const int result = realPosixCalls().fstatat(folderFd, path, info, flags);
    if (plan.afterLook)
        plan.afterLook(meant.c_str());
    return result;
}

int countingClose(int fd)
{
    ++plan.closes;
    plan.pathDescriptors.erase(fd);
    plan.events.push_back("close");
    return realPosixCalls().close(fd);
}

int countingSigaction(int signalNumber, const struct sigaction* action, struct sigaction* previous)
{
    ++plan.signalCalls;
    return realPosixCalls().sigaction(signalNumber, action, previous);
}

int fakeUnlinkat(int folderFd, const char* path, int flags)
{
    if (plan.unlinkRefusedFor == pathMeant(folderFd, path)) {
        if (plan.unlinkRemovesFirst)
            realPosixCalls().unlinkat(folderFd, path, flags);
        errno = plan.unlinkError;
        return -1;
    }
    return realPosixCalls().unlinkat(folderFd, path, flags);
}

ssize_t fakeRead(int fd, void* bytes, size_t count)
{
    ++plan.reads;
    if (plan.interruptFirstRead && plan.reads == 1) {
        errno = EINTR;
        return -1;
    }
    if (plan.readError != 0) {
        errno = plan.readError;
        return -1;
    }
    if (plan.readLimit != 0 && count > plan.readLimit)
        count = plan.readLimit;
    if (plan.readsWithoutBytes) {
        plan.delivered += count;
        return static_cast<ssize_t>(count);
    }
    if (plan.bytesBeforeEnd != SIZE_MAX)
        count = std::min(count, plan.bytesBeforeEnd - plan.delivered);
    const ssize_t got = realPosixCalls().read(fd, bytes, count);
    if (got > 0)
        plan.delivered += static_cast<std::size_t>(got);
    plan.events.push_back("read of " + std::to_string(got));
    if (plan.afterRead)
        plan.afterRead(fd);
    return got;
}

int fakeFstat(int fd, struct stat* info)
{
    if (plan.pathDescriptorsUnseen && plan.pathDescriptors.count(fd) != 0) {
        errno = EBADF;
        return -1;
    }
    const int result = realPosixCalls().fstat(fd, info);
    if (result == 0 && plan.reportedSize >= 0)
        info->st_size = static_cast<off_t>(plan.reportedSize);
    return result;
}

class PosixFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        plan = FaultPlan{};
        posixCalls.renameExclusive = fakeRenameExclusive;
        posixCalls.linkat = fakeLinkat;
        posixCalls.renameat = fakeRenameat;
        posixCalls.openat = countingOpenat;
        posixCalls.close = countingClose;
        posixCalls.unlinkat = fakeUnlinkat;
        posixCalls.read = fakeRead;
        posixCalls.fstat = fakeFstat;
        posixCalls.fstatat = fakeFstatat;
        posixCalls.sigaction = countingSigaction;
        folder = fixture::freshFolder("corvantelis");
        plan.folderPath = folder.string();
    }

    void TearDown() override
    {
        posixCalls = realPosixCalls();
        fixture::removeFolder(folder);
    }

    std::string write(const std::string& name, const std::string& bytes)
    {
        fixture::write(folder / name, bytes);
        return (folder / name).string();
    }

    std::string pathOf(const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
};

const char* describe(RenameStatus status)
{
    switch (status) {
    case RenameStatus::renamed:
        return "renamed";
    case RenameStatus::targetExists:
        return "targetExists";
    case RenameStatus::sourceGone:
        return "sourceGone";
    case RenameStatus::failed:
        return "failed";
    }
    return "?";
}

}  // namespace

// Every way down the chain, each with the new name free and taken: the file arrives whole, or nothing changes.
TEST_F(PosixFaults, EveryRouteRenamesAndNoneReplacesOrLoses)
{
    struct Route {
        const char* what;
        int exclusiveRenameError;
        int linkError;
    };
    const Route routes[] = {
        {"exclusive rename", 0, 0},
        {"flag refused (EINVAL), hard link", EINVAL, 0},
        {"no such call (ENOSYS), hard link", ENOSYS, 0},
        {"flag refused, hard links refused (EPERM), placeholder", EINVAL, EPERM},
        {"no such call, links unsupported (EOPNOTSUPP), placeholder", ENOSYS, EOPNOTSUPP},
        {"flag refused, no more links allowed (EMLINK), placeholder", EINVAL, EMLINK},
        // One value on Linux, two on macOS, where a volume may answer with either.
        {"flag not supported (ENOTSUP), hard link", ENOTSUP, 0},
        {"flag not supported (EOPNOTSUPP), hard link", EOPNOTSUPP, 0},
    };
    for (const Route& route : routes) {
        for (const bool taken : {false, true}) {
            for (const bool held : {false, true}) {
                SCOPED_TRACE(std::string(route.what) + (taken ? ", name taken" : ", name free") +
                             (held ? ", folder held" : ", by path"));
                fs::remove_all(folder);
                fs::create_directory(folder);
                plan.exclusiveRenameError = route.exclusiveRenameError;
                plan.linkError = route.linkError;
                const std::string oldPath = write("X.CAP", "capsule");
                if (taken)
                    write("NEW.CAP", "someone else's");
                plan.descriptors = 0;
                plan.closes = 0;
                plan.callsByFolder = 0;
                plan.callsByJoinedPath = 0;
                if (held)
                    holdFolder(folder.c_str());
                const RenameStatus status = renameNoReplace(oldPath.c_str(), pathOf("NEW.CAP").c_str());
                releaseFolder();
                EXPECT_STREQ(describe(status), taken ? "targetExists" : "renamed");
                EXPECT_EQ(plan.descriptors, plan.closes) << "a descriptor was left open";
                // Held, the folder is found once, and every call on a name in it goes by its descriptor.
                EXPECT_EQ(plan.callsByJoinedPath == 0, held);
                EXPECT_EQ(plan.callsByFolder > 0, held);
                EXPECT_EQ(contents(pathOf("NEW.CAP")), taken ? "someone else's" : "capsule");
                EXPECT_EQ(fs::exists(oldPath), taken);
                if (taken) {
                    EXPECT_EQ(contents(oldPath), "capsule");
                }
                std::size_t entries = 0;
                for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
                    ++entries;
                EXPECT_EQ(entries, taken ? 2u : 1u);
            }
        }
    }
}

// A refusal for another reason ends the rename; one that names a missing file while the file is still there (a
// folder of the path gone and back, a file system that says so for other faults) is no file gone.
TEST_F(PosixFaults, RenameRefusedForAnotherReasonIsNotRetriedOtherwise)
{
    for (const int error : {EACCES, ENOENT}) {
        SCOPED_TRACE(error);
        plan.exclusiveRenameError = error;
        const std::string oldPath = write("X.CAP", "capsule");
        EXPECT_STREQ(describe(renameNoReplace(oldPath.c_str(), pathOf("NEW.CAP").c_str())), "failed");
        EXPECT_EQ(contents(oldPath), "capsule");
        EXPECT_FALSE(fs::exists(pathOf("NEW.CAP")));
    }
}

// A refused rename says why on every route, in the system's own words where it is none of the refusals told apart:
// a read-only file system, no permission, a full drive or quota, a file in use.
TEST_F(PosixFaults, RenameRefusalsAreToldApartOnEveryRoute)
{
    struct Refusal {
        int error;
        RenameRefusal refusal;
    };
    const Refusal refusals[] = {
        {EROFS, RenameRefusal::readOnly},   {EACCES, RenameRefusal::noPermission},
        {ENOSPC, RenameRefusal::noRoom},    {EDQUOT, RenameRefusal::noRoom},
        {EBUSY, RenameRefusal::inUse},      {EIO, RenameRefusal::other},
    };
    enum class Route { exclusive, link, placeholder, renameOverPlaceholder };
    for (const Route route : {Route::exclusive, Route::link, Route::placeholder, Route::renameOverPlaceholder}) {
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(std::to_string(static_cast<int>(route)) + ": " + std::strerror(r.error));
            fs::remove_all(folder);
            fs::create_directory(folder);
            const std::string oldPath = write("X.CAP", "capsule");
            plan = FaultPlan{};
            plan.exclusiveRenameError = route == Route::exclusive ? r.error : EINVAL;
            plan.linkError = route == Route::link ? r.error : EPERM;
            plan.readingOpenError = route == Route::placeholder ? r.error : 0;
            plan.renameError = route == Route::renameOverPlaceholder ? r.error : 0;
            RenameFault fault{RenameRefusal::inUse, "stale"};
            EXPECT_STREQ(describe(renameNoReplace(oldPath.c_str(), pathOf("NEW.CAP").c_str(), &fault)), "failed");
            EXPECT_EQ(fault.refusal, r.refusal);
            EXPECT_STREQ(fault.systemWords, std::strerror(r.error));
            EXPECT_EQ(contents(oldPath), "capsule");
            EXPECT_FALSE(fs::exists(pathOf("NEW.CAP")));
        }
    }
}

#if defined(__linux__)
namespace {

// The name that the stand-in for statx calls a mount point, and whether it answers at all.
std::string mountedName;
bool statxAnswers = true;

int fakeStatx(int folderFd, const char* path, int flags, unsigned int mask, struct statx* info)
{
    if (!statxAnswers) {
        errno = ENOSYS;
        return -1;
    }
    const int result = realPosixCalls().statx(folderFd, path, flags, mask, info);
    if (result == 0) {
        info->stx_attributes_mask |= STATX_ATTR_MOUNT_ROOT;
        if (fs::path(path).filename() == mountedName)
            info->stx_attributes |= STATX_ATTR_MOUNT_ROOT;
    }
    return result;
}

}  // namespace

// A name that something is mounted on (as root can bind the capsule itself over its stored name) is never taken for
// the file's second name, whichever of the two it is: removing the other would take the capsule out of the folder.
TEST_F(PosixFaults, MountedNameIsNoSecondName)
{
    struct Case {
        const char* what;
        const char* mounted;
        bool answers;
        SecondNameStatus status;
    };
    const Case cases[] = {
        {"no name mounted on", "", true, SecondNameStatus::removed},
        {"the stored name mounted on", "NEW.CAP", true, SecondNameStatus::notSecondName},
        {"the old name mounted on", "X.CAP", true, SecondNameStatus::notSecondName},
        {"no answer: both on the folder's own device", "", false, SecondNameStatus::removed},
    };
    posixCalls.statx = fakeStatx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directory(folder);
        const std::string oldPath = write("X.CAP", "capsule");
        fs::create_hard_link(oldPath, folder / "NEW.CAP");
        mountedName = c.mounted;
        statxAnswers = c.answers;
        EXPECT_EQ(removeSecondName(oldPath.c_str(), pathOf("NEW.CAP").c_str()), c.status);
        EXPECT_EQ(fs::exists(oldPath), c.status != SecondNameStatus::removed);
        EXPECT_EQ(contents(pathOf("NEW.CAP")), "capsule");
    }
}
#endif

// When the rename over the placeholder fails, the placeholder goes, unless it is no longer the tool's empty file.
TEST_F(PosixFaults, FailedRenameOverThePlaceholder)
{
    struct Case {
        const char* what;
        std::string rivalWrite;
        bool rivalReplaces;
        bool newNameLeft;
    };
    const Case cases[] = {
        {"placeholder untouched: removed", "", false, false},
        {"another program wrote into it: kept", "theirs", false, true},
        {"another program put its own file there: kept", "theirs", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directory(folder);
        plan.exclusiveRenameError = EINVAL;
        plan.linkError = EPERM;
        plan.renameError = EIO;
        plan.rivalWrite = c.rivalWrite;
        plan.rivalReplaces = c.rivalReplaces;
        const std::string oldPath = write("X.CAP", "capsule");
        plan.descriptors = 0;
        plan.closes = 0;
        EXPECT_STREQ(describe(renameNoReplace(oldPath.c_str(), pathOf("NEW.CAP").c_str())), "failed");
        EXPECT_EQ(plan.descriptors, 1);
        EXPECT_EQ(plan.closes, 1) << "the placeholder was left open";
        EXPECT_EQ(contents(oldPath), "capsule");
        EXPECT_EQ(fs::exists(pathOf("NEW.CAP")), c.newNameLeft);
        if (c.newNameLeft) {
            EXPECT_EQ(contents(pathOf("NEW.CAP")), "theirs");
        }
    }
}

// A file is read through the one buffer, a piece of at most its size at a time, each piece handed over as it comes
// and the descriptor closed after the last; the same buffer serves every file.
TEST_F(PosixFaults, FileIsReadThroughOneBufferInPieces)
{
    const std::string bytes = patterned(2 * loadPieceSize + 5);
    const std::string path = write("X.CAP", bytes);
    struct Seen {
        std::string bytes;
        std::vector<const unsigned char*> places;
    } seen;
    const auto take = [](const unsigned char* at, std::size_t size, void* context) {
        plan.events.push_back("piece of " + std::to_string(size) + ", " + std::to_string(liveLoadBufferCount()) +
                              " load in use");
        auto* into = static_cast<Seen*>(context);
        into->bytes.append(reinterpret_cast<const char*>(at), size);
        into->places.push_back(at);
        return true;
    };
    ASSERT_EQ(readFilePieces(path.c_str(), take, &seen, &nameCountOut, &identityOut), LoadStatus::loaded);
    const std::string whole = std::to_string(loadPieceSize);
    // The descriptor of the name alone goes once the file is open for reading, before anything is read.
    EXPECT_EQ(plan.events,
              (std::vector<std::string>{"close", "read of " + whole, "piece of " + whole + ", 1 load in use",
                                        "read of " + whole, "piece of " + whole + ", 1 load in use", "read of 5",
                                        "piece of 5, 1 load in use", "close"}));
    EXPECT_TRUE(seen.bytes == bytes);
    ASSERT_EQ(seen.places.size(), 3u);
    EXPECT_EQ(seen.places[0], seen.places[1]);
    EXPECT_EQ(seen.places[1], seen.places[2]);
    Seen again;
    ASSERT_EQ(readFilePieces(write("Y.CAP", "another").c_str(), take, &again, &nameCountOut, &identityOut),
              LoadStatus::loaded);
    EXPECT_EQ(again.places, std::vector<const unsigned char*>{seen.places[0]});
    EXPECT_EQ(liveLoadBufferCount(), 0u);
}

// A file of any size is read whole, with no read beyond its size, and an empty one with no read at all.
TEST_F(PosixFaults, FilesOfEverySizeAreReadWhole)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, loadPieceSize - 1, loadPieceSize,
                                   loadPieceSize + 1, 3 * loadPieceSize}) {
        SCOPED_TRACE(size);
        plan.reads = 0;
        const std::string bytes = patterned(size);
        const fixture::WholeFile file = fixture::readWhole(write("X.CAP", bytes));
        ASSERT_EQ(file.status, LoadStatus::loaded);
        EXPECT_TRUE(file.bytes == bytes);
        EXPECT_EQ(file.loadsWhileRead, size > 0 ? 1u : 0u);
        EXPECT_EQ(static_cast<std::size_t>(plan.reads), (size + loadPieceSize - 1) / loadPieceSize);
        EXPECT_LE(file.largestPiece, loadPieceSize);
        EXPECT_EQ(liveLoadBufferCount(), 0u);
    }
}

// A load that reads no further once the taker has what it needs: the rest of the file is never read.
TEST_F(PosixFaults, LoadEndsOnceTheTakerWantsNoMore)
{
    const std::string path = write("X.CAP", patterned(3 * loadPieceSize));
    std::size_t pieces = 0;
    const auto takeOne = [](const unsigned char*, std::size_t, void* context) {
        ++*static_cast<std::size_t*>(context);
        return false;
    };
    EXPECT_EQ(readFilePieces(path.c_str(), takeOne, &pieces, &nameCountOut, &identityOut), LoadStatus::loaded);
    EXPECT_EQ(pieces, 1u);
    EXPECT_EQ(plan.reads, 1);
    EXPECT_EQ(plan.closes, plan.descriptors);
    EXPECT_EQ(liveLoadBufferCount(), 0u);
}

namespace {

// Another program shortens the file at path to size bytes: a child process of the test, waited for; false when it
// could not.
bool shortenInAnotherProcess(const std::string& path, off_t size)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(truncate(path.c_str(), size) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An image without the GUID whose marker and name field end at its last byte, so that the scan reads every piece.
std::string imageNamedAtItsEnd(std::size_t size, const std::string& name)
{
    return fixture::image(size, {{size - 157, fixture::biosTag()}, {size - 12, fixture::nameField(name)}});
}

// The name of the file that descriptor fd reads.
std::string fileNameOf(int fd)
{
    char link[64];
    char target[PATH_MAX] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    return length > 0 ? fs::path(std::string(target, static_cast<std::size_t>(length))).filename().string() : "";
}

}  // namespace

// Another program may shorten a file between two reads of it: the read that finds the file ended early fails the
// load, which says so and goes on, whatever pieces the scan had; one that grows it is read as it was opened.
TEST_F(PosixFaults, FileShortenedWhileReadIsAReadFailure)
{
    const std::size_t size = 2 * loadPieceSize + 100;
    struct Case {
        const char* what;
        off_t shortenedTo;
    };
    const Case cases[] = {
        {"shortened to nothing", 0},
        {"shortened within the piece read", 4096},
        {"shortened within the next piece", static_cast<off_t>(loadPieceSize + 10)},
        {"shortened by one byte", static_cast<off_t>(size - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write("X.CAP", imageNamedAtItsEnd(size, "LATE.CAP"));
        bool shortened = false;
        plan.afterRead = [&](int) {
            if (!shortened)
                shortened = shortenInAnotherProcess(path, c.shortenedTo);
        };
        ::testing::internal::CaptureStdout();
        const CapScanResult result = scanCapFile(path.c_str());
        std::fflush(stdout);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(shortened);
        EXPECT_EQ(printed, "Read file Fail\n");
        EXPECT_EQ(result.status, CapScanStatus::readFailed);
        EXPECT_EQ(liveLoadBufferCount(), 0u);
        EXPECT_EQ(plan.closes, plan.descriptors);
        EXPECT_EQ(fs::file_size(path), static_cast<std::uintmax_t>(c.shortenedTo));
    }
}

TEST_F(PosixFaults, FileGrownWhileReadIsReadAsItWasOpened)
{
    const std::size_t size = 2 * loadPieceSize + 100;
    const std::string path = write("X.CAP", imageNamedAtItsEnd(size, "LATE.CAP"));
    bool grown = false;
    plan.afterRead = [&](int) {
        if (grown)
            return;
        grown = true;
        fixture::write(path, imageNamedAtItsEnd(size, "LATE.CAP") +
                                 fixture::image(400, {{0, fixture::biosTag()}, {145, fixture::nameField("GROWN.CAP")}}));
    };
    ::testing::internal::CaptureStdout();
    const CapScanResult result = scanCapFile(path.c_str());
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(grown);
    EXPECT_EQ(result.status, CapScanStatus::nameFound);
    EXPECT_STREQ(result.name, "LATE.CAP");
    EXPECT_EQ(plan.delivered, size);
}

// The run that meets a capsule shortened while it is read reports it, leaves it alone and renames the next one.
TEST_F(PosixFaults, RunGoesOnAfterAFileShortenedWhileRead)
{
    const std::size_t size = 2 * loadPieceSize;
    const std::string first = imageNamedAtItsEnd(size, "FIRST.CAP");
    const std::string second = imageNamedAtItsEnd(size, "SECOND.CAP");
    write("A.CAP", first);
    write("B.CAP", second);
    // Whichever capsule the listing hands out first is shortened as soon as its first piece is read.
    bool shortened = false;
    plan.afterRead = [&](int fd) {
        if (!shortened)
            shortened = shortenInAnotherProcess(pathOf(fileNameOf(fd)), 0);
    };
    ::testing::internal::CaptureStdout();
    const int taken = renameCapsulesIn(folder.c_str(), true);
    std::fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(taken, 2);
    const bool aShortened = printed.find("A.CAP ===>") == std::string::npos;
    const std::string shortenedName = aShortened ? "A.CAP" : "B.CAP";
    const std::string renamed = aShortened ? "B.CAP" : "A.CAP";
    const std::string storedName = aShortened ? "SECOND.CAP" : "FIRST.CAP";
    EXPECT_EQ(printed, fixture::notReadWholeText(shortenedName) + "Not found guidTag !!!\n" +
                           fixture::renamedText(renamed, storedName));
    EXPECT_EQ(fs::file_size(pathOf(shortenedName)), 0u);
    EXPECT_EQ(contents(pathOf(storedName)), aShortened ? second : first);
    EXPECT_FALSE(fs::exists(pathOf(renamed)));
    EXPECT_EQ(liveLoadBufferCount(), 0u);
}

// A run finds its folder once: every call on a capsule's name goes by the folder's descriptor, whichever way the
// rename takes, and that descriptor is open for the whole run and closed at its end. A folder that cannot be held
// is worked in by paths.
TEST_F(PosixFaults, RunCallsEveryNameByTheFolderItHolds)
{
    struct Case {
        const char* what;
        int exclusiveRenameError;
        int linkError;
        bool folderUnopenable;
    };
    const Case cases[] = {
        {"exclusive rename", 0, 0, false},
        {"hard link", EINVAL, 0, false},
        {"placeholder", EINVAL, EPERM, false},
        {"folder that cannot be held", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directory(folder);
        plan.exclusiveRenameError = c.exclusiveRenameError;
        plan.linkError = c.linkError;
        plan.descriptors = 0;
        plan.closes = 0;
        plan.callsByFolder = 0;
        plan.callsByJoinedPath = 0;
        write("A.CAP", fixture::namedImage("NEWA.CAP"));
        write("B.CAP", fixture::namedImage("B.CAP"));
        write("C.CAP", fixture::namedImage("A.CAP"));
        write("D.CAP.renaming", fixture::namedImage("D.CAP"));
        // The folder's own descriptor and the file's are open while a file is read.
        std::vector<int> openWhileRead;
        plan.afterRead = [&](int) { openWhileRead.push_back(plan.descriptors - plan.closes); };
        plan.folderOpenError = c.folderUnopenable ? EACCES : 0;
        ::testing::internal::CaptureStdout();
        const int taken = renameCapsulesIn(folder.c_str(), true);
        std::fflush(stdout);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(taken, 4);
        EXPECT_EQ(printed.find("Fail"), std::string::npos) << printed;
        for (const char* name : {"NEWA.CAP", "B.CAP", "D.CAP"})
            EXPECT_TRUE(fs::exists(folder / name)) << name;
        EXPECT_EQ(plan.descriptors, plan.closes) << "a descriptor was left open";
        ASSERT_FALSE(openWhileRead.empty());
        for (const int open : openWhileRead)
            EXPECT_EQ(open, c.folderUnopenable ? 1 : 2);
        EXPECT_EQ(plan.callsByJoinedPath == 0, !c.folderUnopenable);
        EXPECT_EQ(plan.callsByFolder > 0, !c.folderUnopenable);
    }
}

// Reading a file asks nothing of the signals: no handler is set or put back for a file.
TEST_F(PosixFaults, LoadMakesNoSignalCalls)
{
    const std::string path = write("X.CAP", imageNamedAtItsEnd(3 * loadPieceSize, "LATE.CAP"));
    ::testing::internal::CaptureStdout();
    const CapScanResult result = scanCapFile(path.c_str());
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.status, CapScanStatus::nameFound);
    EXPECT_EQ(plan.signalCalls, 0);
}

TEST_F(PosixFaults, LoadSurvivesInterruptedAndPiecemealReads)
{
    const std::string bytes = patterned(100000);
    const std::string path = write("X.CAP", bytes);
    plan.interruptFirstRead = true;
    plan.readLimit = 4096;
    const fixture::WholeFile file = fixture::readWhole(path);
    ASSERT_EQ(file.status, LoadStatus::loaded);
    EXPECT_TRUE(file.bytes == bytes);
}

TEST_F(PosixFaults, LoadFailsOnAReadErrorOrAFileThatEndsEarly)
{
    struct Case {
        const char* what;
        int readError;
        std::size_t bytesBeforeEnd;
    };
    const Case cases[] = {
        {"read error", EIO, SIZE_MAX},
        {"ends after half", 0, 500},
        {"ends one byte short", 0, 999},
        {"ends at once", 0, 0},
    };
    const std::string path = write("X.CAP", std::string(1000, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plan.readError = c.readError;
        plan.bytesBeforeEnd = c.bytesBeforeEnd;
        plan.delivered = 0;
        const fixture::WholeFile file = fixture::readWhole(path);
        EXPECT_EQ(file.status, LoadStatus::readFailed);
        EXPECT_EQ(file.bytes.size(), std::min<std::size_t>(c.bytesBeforeEnd, c.readError != 0 ? 0 : 1000));
        EXPECT_EQ(liveLoadBufferCount(), 0u);
    }
}

// After the link, the old name goes; when it cannot, the file goes back to its old name alone, unless the old name
// is gone already (another copy finished the move): the new name is then its last one and must stay.
TEST_F(PosixFaults, OldNameThatCannotBeRemovedAfterTheLink)
{
    struct Case {
        const char* what;
        int error;
        bool removedFirst;
        const char* status;
        bool oldLeft;
        bool newLeft;
    };
    const Case cases[] = {
        {"refused (EACCES): the new link goes again", EACCES, false, "failed", true, false},
        {"refused (EROFS): the new link goes again", EROFS, false, "failed", true, false},
        {"gone already (ENOENT): the new link stays", ENOENT, true, "renamed", false, true},
        {"said to be gone (ENOENT) but there: the new link goes again", ENOENT, false, "failed", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directory(folder);
        plan.exclusiveRenameError = EINVAL;
        const std::string oldPath = write("X.CAP", "capsule");
        plan.unlinkRefusedFor = oldPath;
        plan.unlinkError = c.error;
        plan.unlinkRemovesFirst = c.removedFirst;
        EXPECT_STREQ(describe(renameNoReplace(oldPath.c_str(), pathOf("NEW.CAP").c_str())), c.status);
        EXPECT_EQ(fs::exists(oldPath), c.oldLeft);
        EXPECT_EQ(fs::exists(pathOf("NEW.CAP")), c.newLeft);
        EXPECT_EQ(contents(c.oldLeft ? oldPath : pathOf("NEW.CAP")), "capsule");
    }
}

// A file gone before its rename is told apart on every route, so that the run does not say it keeps its name.
TEST_F(PosixFaults, RenameOfAFileThatIsGoneSaysSoOnEveryRoute)
{
    for (const int exclusiveError : {0, EINVAL}) {
        for (const int linkError : {0, EPERM}) {
            SCOPED_TRACE(std::to_string(exclusiveError) + " " + std::to_string(linkError));
            plan.exclusiveRenameError = exclusiveError;
            plan.linkError = linkError;
            EXPECT_STREQ(describe(renameNoReplace(pathOf("GONE.CAP").c_str(), pathOf("NEW.CAP").c_str())),
                         "sourceGone");
            EXPECT_FALSE(fs::exists(pathOf("NEW.CAP"))) << "a placeholder was left";
        }
    }
}

// A capsule below 4 GiB is read whole however large, here 2.5 GiB as the stand-ins report it, a buffer at a time;
// no byte of it is really read or written.
TEST_F(PosixFaults, FileOfTwoAndAHalfGiBIsRead)
{
    const std::string path = write("X.CAP", std::string(1000, 'x'));
    const std::int64_t size = (std::int64_t{5} << 30) / 2;
    plan.reportedSize = size;
    plan.readsWithoutBytes = true;
    std::uint64_t handedSize = 0;
    const LoadStatus status = readFilePieces(
        path.c_str(),
        [](const unsigned char*, std::size_t handed, void* context) {
            *static_cast<std::uint64_t*>(context) += handed;
            return true;
        },
        &handedSize, &nameCountOut, &identityOut);
    ASSERT_EQ(status, LoadStatus::loaded);
    EXPECT_EQ(handedSize, static_cast<std::uint64_t>(size));
    EXPECT_EQ(static_cast<std::uint64_t>(plan.reads), static_cast<std::uint64_t>(size) / loadPieceSize);
    EXPECT_EQ(liveLoadBufferCount(), 0u);
}

// Every load ends and gives its descriptor back, whatever becomes of it.
TEST_F(PosixFaults, EveryLoadGivesBackItsMemoryAndDescriptor)
{
    const std::string path = write("X.CAP", std::string(10000, 'x'));
    struct Case {
        const char* what;
        int readError;
        std::int64_t reportedSize;
        LoadStatus status;
    };
    const Case cases[] = {
        {"read", 0, -1, LoadStatus::loaded},
        {"read error", EIO, -1, LoadStatus::readFailed},
        {"4 GiB", 0, std::int64_t{1} << 32, LoadStatus::readFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plan.readError = c.readError;
        plan.reportedSize = c.reportedSize;
        plan.descriptors = 0;
        plan.closes = 0;
        const fixture::WholeFile file = fixture::readWhole(path);
        EXPECT_EQ(file.status, c.status);
        EXPECT_EQ(file.readerReturned, c.status == LoadStatus::loaded);
        EXPECT_EQ(file.loadsWhileRead, file.readerReturned ? 1u : 0u);
        EXPECT_EQ(liveLoadBufferCount(), 0u);
        EXPECT_GE(plan.descriptors, 1);
        EXPECT_EQ(plan.closes, plan.descriptors);
    }
}

// A size of 4 GiB no longer fits the 32-bit count: the file is turned away before any memory or read is spent.
TEST_F(PosixFaults, FileOfExactly4GiBIsNotRead)
{
    const std::string path = write("X.CAP", std::string(1000, 'x'));
    for (const std::int64_t size : {std::int64_t{1} << 32, (std::int64_t{1} << 32) + 1, std::int64_t{1} << 40}) {
        SCOPED_TRACE(size);
        plan.reportedSize = size;
        plan.reads = 0;
        EXPECT_EQ(fixture::readWhole(path).status, LoadStatus::readFailed);
        EXPECT_EQ(plan.reads, 0);
    }
}

// Only a regular file is ever opened for reading: a FIFO, a folder or a link is opened as a name alone, which acts
// on nothing, and turned away by what that descriptor is.
TEST_F(PosixFaults, SpecialFilesAreNeverOpened)
{
    ASSERT_EQ(mkfifo(pathOf("P.CAP").c_str(), 0600), 0);
    fs::create_symlink(pathOf("P.CAP"), folder / "L.CAP");
    fs::create_directory(folder / "D.CAP");
    const std::pair<const char*, LoadStatus> cases[] = {{"P.CAP", LoadStatus::openFailed},
                                                       {"L.CAP", LoadStatus::link},
                                                       {"D.CAP", LoadStatus::openFailed},
                                                       {"MISSING.CAP", LoadStatus::openFailed}};
    for (const bool held : {false, true}) {
        for (const bool pathDescriptorsUnseen : {false, true}) {
            for (const auto& [name, status] : cases) {
                SCOPED_TRACE(std::string(name) + (held ? ", folder held" : ", by path") +
                             (pathDescriptorsUnseen ? ", looked at first" : ", through O_PATH"));
                plan.pathDescriptorsUnseen = pathDescriptorsUnseen;
                if (held)
                    holdFolder(folder.c_str());
                plan.readingOpens = 0;
                EXPECT_EQ(fixture::readWhole(pathOf(name)).status, status);
                EXPECT_EQ(plan.readingOpens, 0);
                releaseFolder();
            }
        }
    }
}

// Why a file could not be opened is told apart, on the way through a descriptor of the name and on the way that
// looks at the name first: the errors the run names, and a file that is no regular file.
TEST_F(PosixFaults, OpenRefusalsAreToldApart)
{
    ASSERT_EQ(mkfifo(pathOf("P.CAP").c_str(), 0600), 0);
    fs::create_directory(folder / "D.CAP");
    write("X.CAP", fixture::namedImage("N.CAP"));
    struct Case {
        const char* what;
        const char* name;
        int pathOpenError;
        int readingOpenError;
        OpenFailure why;
    };
    const Case cases[] = {
        {"a FIFO", "P.CAP", 0, 0, OpenFailure::notRegularFile},
        {"a folder", "D.CAP", 0, 0, OpenFailure::notRegularFile},
        {"no permission to read", "X.CAP", 0, EACCES, OpenFailure::noPermission},
        {"no permission to look", "X.CAP", EACCES, EACCES, OpenFailure::noPermission},
        {"a path over the limit", "X.CAP", ENAMETOOLONG, ENAMETOOLONG, OpenFailure::pathTooLong},
        {"busy", "X.CAP", 0, EBUSY, OpenFailure::inUse},
        {"a fault of the drive", "X.CAP", 0, EIO, OpenFailure::other},
    };
    for (const bool noProc : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (noProc ? ", without /proc" : ""));
            plan.noProc = noProc;
            plan.pathOpenError = c.pathOpenError;
            plan.readingOpenError = c.readingOpenError;
            unsigned nameCount = 0;
            FileIdentity identity{};
            OpenFailure why = OpenFailure::other;
            if (c.why == OpenFailure::other)
                why = OpenFailure::inUse;
            const LoadStatus status = readFilePieces(
                pathOf(c.name).c_str(), [](const unsigned char*, std::size_t, void*) { return true; }, nullptr,
                &nameCount, &identity, &why);
            EXPECT_EQ(status, LoadStatus::openFailed);
            EXPECT_EQ(why, c.why);
        }
    }
}

namespace {

int refusedFstatat(int /*folderFd*/, const char* /*path*/, struct stat* /*info*/, int /*flags*/)
{
    errno = EACCES;
    return -1;
}

}  // namespace

// A link is there whatever its target is, and a look that fails for another reason than a missing name says nothing
// of the name.
TEST_F(PosixFaults, NameIsGoneOnlyWhereNothingBearsIt)
{
    fs::create_symlink(folder / "MISSING.BIN", folder / "L.CAP");
    EXPECT_FALSE(isNameGone(pathOf("L.CAP").c_str()));
    EXPECT_TRUE(isNameGone(pathOf("MISSING.BIN").c_str()));
    posixCalls.fstatat = refusedFstatat;
    EXPECT_FALSE(isNameGone(pathOf("MISSING.BIN").c_str()));
}

namespace {

std::vector<long> asked;  // the nanoseconds of every sleep asked for

// Interrupted by a signal halfway through each sleep but the last of three.
int interruptedNanosleep(const timespec* duration, timespec* remaining)
{
    asked.push_back(duration->tv_sec * 1000000000L + duration->tv_nsec);
    if (asked.size() == 3)
        return 0;
    const long left = asked.back() / 2;
    *remaining = timespec{left / 1000000000L, left % 1000000000L};
    errno = EINTR;
    return -1;
}

}  // namespace

// A pause that a signal interrupts goes on for the time left; a link's own state is read, not its target's.
TEST_F(PosixFaults, PauseGoesOnWhenInterruptedAndLinksAreNotFollowed)
{
    asked.clear();
    posixCalls.nanosleep = interruptedNanosleep;
    pauseFor(2000);
    EXPECT_EQ(asked, (std::vector<long>{2000000000L, 1000000000L, 500000000L}));
    posixCalls.nanosleep = realPosixCalls().nanosleep;
    write("TARGET.BIN", "a longer target");
    fs::create_symlink("TARGET.BIN", folder / "L.CAP");
    FileState state{};
    ASSERT_TRUE(readFileState(pathOf("L.CAP").c_str(), &state));
    EXPECT_EQ(state.size, std::string("TARGET.BIN").size());
}

// A link is not a file of the folder, wherever it leads: nothing of what it leads to is opened or read.
TEST_F(PosixFaults, LinkIsNeverFollowed)
{
    write("REAL.BIN", "in the same folder");
    const fs::path elsewhere = fixture::freshFolder("corvantelis-elsewhere");
    fixture::write(elsewhere / "REAL.CAP", "in another folder");
    const std::pair<fs::path, std::string> cases[] = {{folder / "REAL.BIN", "in the same folder"},
                                                      {elsewhere / "REAL.CAP", "in another folder"},
                                                      {folder / "NOWHERE.CAP", ""}};
    for (const auto& [target, bytes] : cases) {
        SCOPED_TRACE(target.string());
        fs::remove(folder / "L.CAP");
        fs::create_symlink(target, folder / "L.CAP");
        plan.readingOpens = 0;
        const fixture::WholeFile file = fixture::readWhole(pathOf("L.CAP"));
        EXPECT_EQ(file.status, LoadStatus::link);
        EXPECT_FALSE(file.readerReturned);
        EXPECT_EQ(plan.readingOpens, 0);
        EXPECT_EQ(contents(target), bytes);
    }
    fixture::removeFolder(elsewhere);
}

namespace {

// The device and inode of what path bears, a link not followed.
FileIdentity identityAt(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool operator==(const FileIdentity& a, const FileIdentity& b)
{
    return a.volume == b.volume && a.file == b.file;
}

// What another program puts in place of a capsule's entry, having moved the capsule to NAME.old: a file, a FIFO,
// or a link to a FIFO.
struct Swap {
    const char* what;
    std::function<void(const std::string& path)> putInPlace;
};

const Swap swaps[] = {
    {"another file", [](const std::string& path) { fixture::write(path, "another file"); }},
    {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    {"a link to a FIFO",
     [](const std::string& path) {
         ASSERT_EQ(mkfifo((path + ".fifo").c_str(), 0600), 0);
         fs::create_symlink(path + ".fifo", path);
     }},
};

void swapEntry(const std::string& path, const Swap& swap)
{
    fs::rename(path, path + ".old");
    swap.putInPlace(path);
}

}  // namespace

// The file judged is the file read, whenever another program swaps the entry: swapped right before the open, what
// took its place is judged by its own descriptor, and a FIFO or a link is never opened for reading; swapped right
// after it, the opened file is read through its own descriptor. The identity handed back is the file read.
TEST_F(PosixFaults, EntrySwappedAroundItsOpenIsJudgedByWhatWasOpened)
{
    struct Case {
        bool beforeTheOpen;
        const Swap& swap;
        LoadStatus status;
        const char* bytes;
        int readingOpens;
    };
    const Case cases[] = {
        {true, swaps[0], LoadStatus::loaded, "another file", 1},
        {true, swaps[1], LoadStatus::openFailed, "", 0},
        {true, swaps[2], LoadStatus::link, "", 0},
        {false, swaps[0], LoadStatus::loaded, "the file opened", 1},
        {false, swaps[1], LoadStatus::loaded, "the file opened", 1},
        {false, swaps[2], LoadStatus::loaded, "the file opened", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.swap.what) + (c.beforeTheOpen ? " before the open" : " after the open"));
        fs::remove_all(folder);
        fs::create_directory(folder);
        const std::string path = write("X.CAP", "the file opened");
        bool swapped = false;
        const auto swapOnce = [&](const char* opened) {
            if (!swapped && opened == path) {
                swapped = true;
                swapEntry(path, c.swap);
            }
        };
        (c.beforeTheOpen ? plan.beforeOpen : plan.afterOpen) = swapOnce;
        plan.readingOpens = 0;
        const fixture::WholeFile file = fixture::readWhole(path);
        plan.beforeOpen = nullptr;
        plan.afterOpen = nullptr;
        ASSERT_TRUE(swapped);
        EXPECT_EQ(file.status, c.status);
        EXPECT_EQ(file.bytes, c.bytes);
        if (c.status == LoadStatus::loaded) {
            EXPECT_TRUE(file.identity == identityAt(c.beforeTheOpen ? path : path + ".old"));
        }
        EXPECT_EQ(plan.readingOpens, c.readingOpens);
        EXPECT_EQ(plan.closes, plan.descriptors) << "a descriptor was left open";
    }
}

// Where a descriptor of the name alone cannot be looked at (a kernel before 3.6) or reopened (no /proc), the name
// is looked at and then opened without following a link and without blocking: a capsule is still read, and what
// another program swaps in between the look and the open is turned away, a link before it is opened, a FIFO once
// opened and never read, another file by its identity.
TEST_F(PosixFaults, WithoutAPathDescriptorTheLookedAtFileIsTheOneRead)
{
    struct Way {
        const char* what;
        bool pathDescriptorsUnseen;
        bool noProc;
    };
    const Way ways[] = {{"a kernel before 3.6", true, false}, {"no /proc", false, true}};
    const std::pair<const Swap*, LoadStatus> swapped[] = {
        {nullptr, LoadStatus::loaded},
        {&swaps[0], LoadStatus::openFailed},
        {&swaps[1], LoadStatus::openFailed},
        {&swaps[2], LoadStatus::link},
    };
    for (const Way& way : ways) {
        for (const auto& entry : swapped) {
            // Named variables, not a structured binding: a lambda below captures the swap, which C++17 allows only
            // for a variable.
            const Swap* const swap = entry.first;
            const LoadStatus status = entry.second;
            SCOPED_TRACE(std::string(way.what) + ", " + (swap != nullptr ? swap->what : "nothing swapped in"));
            fs::remove_all(folder);
            fs::create_directory(folder);
            const std::string path = write("X.CAP", "the file looked at");
            const FileIdentity before = identityAt(path);
            plan.pathDescriptorsUnseen = way.pathDescriptorsUnseen;
            plan.noProc = way.noProc;
            bool looked = false;
            plan.afterLook = [&](const char* at) {
                if (!looked && swap != nullptr && at == path) {
                    looked = true;
                    swapEntry(path, *swap);
                }
            };
            plan.reads = 0;
            const fixture::WholeFile file = fixture::readWhole(path);
            plan.afterLook = nullptr;
            EXPECT_EQ(file.status, status);
            EXPECT_EQ(file.readerReturned, status == LoadStatus::loaded);
            if (status == LoadStatus::loaded) {
                EXPECT_EQ(file.bytes, "the file looked at");
                EXPECT_TRUE(file.identity == before);
            } else {
                EXPECT_EQ(plan.reads, 0);
            }
            EXPECT_EQ(plan.closes, plan.descriptors) << "a descriptor was left open";
        }
    }
}

// What a name bears after a rename, a link not followed: the file read, another file, a link, or nothing.
TEST_F(PosixFaults, NameIsComparedWithTheFileRead)
{
    const std::string path = write("X.CAP", "the file read");
    const fixture::WholeFile file = fixture::readWhole(path);
    ASSERT_EQ(file.status, LoadStatus::loaded);
    fs::rename(path, pathOf("NEW.CAP"));
    write("OTHER.CAP", "another file");
    fs::create_symlink(pathOf("NEW.CAP"), folder / "LINK.CAP");
    const std::pair<const char*, NameBears> cases[] = {{"NEW.CAP", NameBears::sameFile},
                                                      {"OTHER.CAP", NameBears::otherFile},
                                                      {"LINK.CAP", NameBears::link},
                                                      {"X.CAP", NameBears::nothing}};
    for (const auto& [name, bears] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(whatNameBears(pathOf(name).c_str(), file.identity), bears);
    }
}

namespace {

// What the stand-ins for the folder lock and the listings do and count, for the cases below.
struct HandlePlan {
    std::vector<int> flockErrors;  // the next calls of flock fail with these, one after the other
    std::set<int> openDescriptors;  // descriptors that open gave and close has not taken back
    std::vector<int> descriptorsGiven;
    int openDirectories = 0;  // listings that opendir gave and closedir has not taken back
    int directoriesGiven = 0;
};

HandlePlan handles;

int fakeFlock(int fd, int operation)
{
    if (!handles.flockErrors.empty()) {
        errno = handles.flockErrors.front();
        handles.flockErrors.erase(handles.flockErrors.begin());
        return -1;
    }
    return realPosixCalls().flock(fd, operation);
}

int trackingOpenat(int folderFd, const char* path, int flags, mode_t mode)
{
    const int fd = realPosixCalls().openat(folderFd, path, flags, mode);
    if (fd >= 0) {
        handles.openDescriptors.insert(fd);
        handles.descriptorsGiven.push_back(fd);
    }
    return fd;
}

int trackingClose(int fd)
{
    handles.openDescriptors.erase(fd);
    return realPosixCalls().close(fd);
}

DIR* trackingOpendir(const char* path)
{
    DIR* directory = realPosixCalls().opendir(path);
    if (directory != nullptr) {
        ++handles.openDirectories;
        ++handles.directoriesGiven;
    }
    return directory;
}

int trackingClosedir(DIR* directory)
{
    --handles.openDirectories;
    return realPosixCalls().closedir(directory);
}

// The layer with stand-ins that keep count of every descriptor and listing it opens.
class PosixHandles : public PosixFaults {
protected:
    void SetUp() override
    {
        PosixFaults::SetUp();
        handles = HandlePlan{};
        posixCalls.openat = trackingOpenat;
        posixCalls.close = trackingClose;
        posixCalls.opendir = trackingOpendir;
        posixCalls.closedir = trackingClosedir;
        posixCalls.flock = fakeFlock;
    }
};

const char* describe(FolderLockStatus status)
{
    switch (status) {
    case FolderLockStatus::held:
        return "held";
    case FolderLockStatus::busy:
        return "busy";
    case FolderLockStatus::unavailable:
        return "unavailable";
    }
    return "?";
}

}  // namespace

// Every copy locks the folder by flock on a descriptor of the folder itself, so the lock is kept out by any other
// holder of that lock, such as another copy of this very version or of an earlier one, here the test.
TEST_F(PosixHandles, FolderIsLockedByFlockOnItsOwnDescriptor)
{
    const int theirs = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(theirs, 0);
    ASSERT_EQ(flock(theirs, LOCK_EX), 0);
    FolderLock* lock = nullptr;
    EXPECT_STREQ(describe(lockFolder(folder.c_str(), false, &lock)), "busy");
    EXPECT_TRUE(handles.openDescriptors.empty()) << "a refused lock kept its descriptor";
    close(theirs);
    ASSERT_STREQ(describe(lockFolder(folder.c_str(), false, &lock)), "held");
    EXPECT_EQ(handles.openDescriptors.size(), 1u);
    // Held by the tool, the lock keeps the test out in turn, until the tool lets go.
    const int again = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(again, 0);
    EXPECT_NE(flock(again, LOCK_EX | LOCK_NB), 0);
    unlockFolder(lock);
    EXPECT_TRUE(handles.openDescriptors.empty());
    EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0);
    close(again);
}

// Where the file system keeps no such locks, the run goes on without one; a wait interrupted by a signal waits on.
TEST_F(PosixHandles, FolderLockRefusedByTheFileSystemIsUnavailable)
{
    struct Case {
        const char* what;
        std::vector<int> errors;
        bool wait;
        const char* status;
    };
    const Case cases[] = {
        {"no locks here (ENOLCK)", {ENOLCK}, false, "unavailable"},
        {"not supported (EOPNOTSUPP)", {EOPNOTSUPP}, false, "unavailable"},
        {"refused (EINVAL)", {EINVAL}, true, "unavailable"},
        {"interrupted, then had", {EINTR, EINTR}, true, "held"},
        {"interrupted, then busy", {EINTR, EWOULDBLOCK}, false, "busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handles.flockErrors = c.errors;
        FolderLock* lock = nullptr;
        EXPECT_STREQ(describe(lockFolder(folder.c_str(), c.wait, &lock)), c.status);
        EXPECT_TRUE(handles.flockErrors.empty());
        EXPECT_EQ(handles.openDescriptors.size(), std::strcmp(c.status, "held") == 0 ? 1u : 0u);
        if (std::strcmp(c.status, "held") == 0)
            unlockFolder(lock);
        EXPECT_TRUE(handles.openDescriptors.empty());
    }
    FolderLock* lock = nullptr;
    EXPECT_STREQ(describe(lockFolder(pathOf("missing").c_str(), false, &lock)), "unavailable");
    write("file", "not a folder");
    EXPECT_STREQ(describe(lockFolder(pathOf("file").c_str(), false, &lock)), "unavailable");
    EXPECT_TRUE(handles.openDescriptors.empty());
}

// A tool started with standard input closed is given descriptor 0 by its first open, which is then as good as any.
TEST_F(PosixHandles, DescriptorZeroIsAsGoodAsAnyOther)
{
    const std::string oldPath = pathOf("X.CAP");
    struct Case {
        const char* what;
        std::function<bool()> done;  // whether the operation did its work
    };
    const Case cases[] = {
        {"the placeholder of a rename",
         [&] {
             plan.exclusiveRenameError = EINVAL;
             plan.linkError = EPERM;
             return renameNoReplace(oldPath.c_str(), pathOf("NEW.CAP").c_str()) == RenameStatus::renamed &&
                    contents(pathOf("NEW.CAP")) == "capsule" && !fs::exists(oldPath);
         }},
        {"the load of a file",
         [&] {
             const fixture::WholeFile file = fixture::readWhole(oldPath);
             return file.status == LoadStatus::loaded && file.bytes == "capsule";
         }},
        {"the folder's lock",
         [&] {
             FolderLock* lock = nullptr;
             const bool held = lockFolder(folder.c_str(), false, &lock) == FolderLockStatus::held;
             unlockFolder(lock);
             return held;
         }},
    };
    const int savedInput = dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directory(folder);
        write("X.CAP", "capsule");
        handles.descriptorsGiven.clear();
        close(STDIN_FILENO);
        const bool done = c.done();
        const bool zeroLeftOpen = fcntl(STDIN_FILENO, F_GETFD) != -1;
        dup2(savedInput, STDIN_FILENO);
        EXPECT_TRUE(done);
        ASSERT_FALSE(handles.descriptorsGiven.empty());
        EXPECT_EQ(handles.descriptorsGiven[0], 0);
        EXPECT_FALSE(zeroLeftOpen) << "descriptor 0 was left open";
        EXPECT_TRUE(handles.openDescriptors.empty());
    }
    close(savedInput);
}

// Every listing the layer opens is closed again, whatever the listing or the look was for.
TEST_F(PosixHandles, EveryListingIsClosed)
{
    const std::string oldPath = write("X.CAP", "capsule");
    fs::create_hard_link(oldPath, folder / "NEW.CAP");
    write("COPY.CAP", "capsule");
    struct Case {
        const char* what;
        std::function<void()> act;
        int listings;
    };
    const Case cases[] = {
        {"a listing of the capsules",
         [&] {
             CapListing* listing = openCapListing(folder.c_str(), ".CAP");
             ASSERT_NE(listing, nullptr);
             char name[pathCapacity];
             bool openable = false;
             while (nextCapEntry(listing, name, &openable)) {
             }
             closeCapListing(listing);
         },
         1},
        {"a listing closed before its end",
         [&] {
             CapListing* listing = openCapListing(folder.c_str(), ".CAP");
             ASSERT_NE(listing, nullptr);
             closeCapListing(listing);
         },
         1},
        {"a look at a copy, which is no second name",
         [&] { EXPECT_EQ(removeSecondName(pathOf("COPY.CAP").c_str(), pathOf("NEW.CAP").c_str()),
                         SecondNameStatus::notSecondName); },
         0},
        {"a look at a second name, which goes",
         [&] { EXPECT_EQ(removeSecondName(oldPath.c_str(), pathOf("NEW.CAP").c_str()), SecondNameStatus::removed); },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handles.directoriesGiven = 0;
        c.act();
        EXPECT_EQ(handles.directoriesGiven, c.listings);
        EXPECT_EQ(handles.openDirectories, 0) << "a listing was left open";
        EXPECT_TRUE(handles.openDescriptors.empty()) << "a descriptor was left open";
    }
}

namespace {

void* refusingCalloc(size_t, size_t)
{
    errno = ENOMEM;
    return nullptr;
}

}  // namespace

// Where the memory that a listing or a held lock keeps cannot be had, the descriptor opened before it is given back.
TEST_F(PosixHandles, ListingAndLockWithoutMemoryGiveBackTheirDescriptor)
{
    posixCalls.calloc = refusingCalloc;
    struct Case {
        const char* what;
        std::function<bool()> refused;  // whether the operation said it could not be had
        int listings;
        int descriptors;
    };
    const Case cases[] = {
        {"a listing", [&] { return openCapListing(folder.c_str(), ".CAP") == nullptr; }, 1, 0},
        {"the folder's lock",
         [&] {
             FolderLock* lock = nullptr;
             return lockFolder(folder.c_str(), false, &lock) == FolderLockStatus::unavailable && lock == nullptr;
         },
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handles.directoriesGiven = 0;
        handles.descriptorsGiven.clear();
        EXPECT_TRUE(c.refused());
        EXPECT_EQ(handles.directoriesGiven, c.listings);
        EXPECT_EQ(static_cast<int>(handles.descriptorsGiven.size()), c.descriptors);
        EXPECT_EQ(handles.openDirectories, 0) << "the listing was left open";
        EXPECT_TRUE(handles.openDescriptors.empty()) << "the descriptor was left open";
    }
}

namespace {

// The memory that the layer takes and has not given back, by where it lies.
std::set<void*> liveMemory;

void* trackingCalloc(size_t count, size_t size)
{
    void* memory = realPosixCalls().calloc(count, size);
    if (memory != nullptr)
        liveMemory.insert(memory);
    return memory;
}

void trackingFree(void* memory)
{
    if (memory != nullptr && liveMemory.erase(memory) == 0)
        ADD_FAILURE() << "memory given back that the layer had not taken";
    realPosixCalls().free(memory);
}

}  // namespace

// The memory of a listing and of a held lock is given back with them, however they end.
TEST_F(PosixHandles, ListingAndLockGiveBackTheirMemory)
{
    write("X.CAP", "capsule");
    posixCalls.calloc = trackingCalloc;
    posixCalls.free = trackingFree;
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a whole listing",
         [&] {
             CapListing* listing = openCapListing(folder.c_str(), ".CAP");
             ASSERT_NE(listing, nullptr);
             char name[pathCapacity];
             bool openable = false;
             while (nextCapEntry(listing, name, &openable)) {
             }
             closeCapListing(listing);
         }},
        {"a listing closed before its end",
         [&] {
             CapListing* listing = openCapListing(folder.c_str(), ".CAP");
             ASSERT_NE(listing, nullptr);
             closeCapListing(listing);
         }},
        {"the folder's lock, held and let go",
         [&] {
             FolderLock* lock = nullptr;
             ASSERT_EQ(lockFolder(folder.c_str(), false, &lock), FolderLockStatus::held);
             unlockFolder(lock);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        liveMemory.clear();
        c.act();
        EXPECT_TRUE(liveMemory.empty()) << liveMemory.size() << " blocks not given back";
    }
}

// The pause, run in a child process whose controlling terminal is a pseudo-terminal that the test types into.
namespace {

// A limit on a hang: a pause that did not end by then never would.
constexpr auto childLimit = fixture::hangLimit(std::chrono::milliseconds(10000));

struct PausedChild {
    pid_t pid = -1;
    termios initial{};  // the terminal's settings as the child found them
    int master = -1;
    int slave = -1;  // the test's own hold on the terminal, so that its settings can be read after the child ends
};

// How the child's terminal is left before the pause: non-blocking, as an earlier program may leave it, and with a
// signal handler that interrupts a waiting read; what its standard input is; and what the stand-ins for the
// pause's system calls give in place of the terminal's own answers.
struct PauseSetting {
    bool nonBlocking = false;
    bool interruptible = false;
    enum class Input { terminal, closed, emptyPipe } input = Input::terminal;
    int readError = 0;              // every read fails with this, when not 0
    bool interruptFirstRead = false;  // the first read fails with EINTR, as when a signal came
    bool interruptFirstPoll = false;  // likewise the first wait for more bytes
    int rawError = 0;                 // making the terminal raw fails with this, when not 0
    bool countReads = false;          // the child reports whether it read more than twice, as a pause that does not
                                      // wait on non-blocking input reads for as long as the key takes to come
};

// The default setting as changed by set, for the cases that use the stand-ins.
PauseSetting scripted(void (*set)(PauseSetting&))
{
    PauseSetting setting;
    set(setting);
    return setting;
}

void ignoreSignal(int)
{
}

// What the child's stand-ins do and count; each child has its own copy.
PauseSetting childSetting;
int childReads = 0;
int childPolls = 0;

// A pause that read again after an error would read for ever; after this many reads the stand-in ends the input,
// so that such a pause ends too and the count shows it.
constexpr int readsBeforeTheEnd = 1000;

ssize_t scriptedPauseRead(int fd, void* bytes, size_t count)
{
    ++childReads;
    if (childSetting.interruptFirstRead && childReads == 1) {
        errno = EINTR;
        return -1;
    }
    if (childSetting.readError != 0) {
        if (childReads > readsBeforeTheEnd)
            return 0;
        errno = childSetting.readError;
        return -1;
    }
    return realPosixCalls().read(fd, bytes, count);
}

int scriptedPausePoll(pollfd* descriptors, nfds_t count, int timeoutMilliseconds)
{
    ++childPolls;
    if (childSetting.interruptFirstPoll && childPolls == 1) {
        errno = EINTR;
        return -1;
    }
    return realPosixCalls().poll(descriptors, count, timeoutMilliseconds);
}

int scriptedPauseTcsetattr(int fd, int when, const termios* settings)
{
    if (childSetting.rawError != 0 && (settings->c_lflag & ICANON) == 0) {
        errno = childSetting.rawError;
        return -1;
    }
    return realPosixCalls().tcsetattr(fd, when, settings);
}

// Starts a child that pauses on a fresh terminal and then reports on its terminal what was left to read and
// whether echo and canonical mode are on.
PausedChild startPausedChild(PauseSetting setting = {})
{
    PausedChild child;
    // The settings the terminal starts with are set here rather than read from it later, since the child may make
    // it raw before the test could look: a fresh terminal's own defaults, taken from a scratch one.
    int scratchMaster = -1;
    int scratchSlave = -1;
    if (openpty(&scratchMaster, &scratchSlave, nullptr, nullptr, nullptr) != 0)
        return child;
    tcgetattr(scratchSlave, &child.initial);
    close(scratchMaster);
    close(scratchSlave);
    child.pid = forkpty(&child.master, nullptr, &child.initial, nullptr);
    if (child.pid == 0) {
        // The terminal, kept for the report below whatever becomes of standard input.
        const int terminal = dup(STDIN_FILENO);
        if (setting.nonBlocking)
            fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        if (setting.interruptible) {
            struct sigaction interrupting {};
            interrupting.sa_handler = ignoreSignal;
            sigemptyset(&interrupting.sa_mask);
            sigaction(SIGUSR1, &interrupting, nullptr);
        }
        if (setting.input == PauseSetting::Input::closed)
            close(STDIN_FILENO);
        int pipeEnds[2] = {-1, -1};
        if (setting.input == PauseSetting::Input::emptyPipe && pipe(pipeEnds) == 0)
            dup2(pipeEnds[0], STDIN_FILENO);
        childSetting = setting;
        posixCalls.read = scriptedPauseRead;
        posixCalls.poll = scriptedPausePoll;
        posixCalls.tcsetattr = scriptedPauseTcsetattr;
        waitForKey();
        // Whatever the pause left is read here raw, as the next program would read it.
        termios now{};
        tcgetattr(terminal, &now);
        termios raw = now;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        tcsetattr(terminal, TCSANOW, &raw);
        std::string left;
        pollfd input{terminal, POLLIN, 0};
        char byte = 0;
        while (poll(&input, 1, 300) > 0 && read(terminal, &byte, 1) == 1)
            left += byte;
        tcsetattr(terminal, TCSANOW, &now);
        std::printf("[left=%s echo=%d canonical=%d]", left.c_str(), (now.c_lflag & ECHO) != 0 ? 1 : 0,
                    (now.c_lflag & ICANON) != 0 ? 1 : 0);
        if (setting.readError != 0)
            std::printf("[reads=%d]", childReads);
        if (setting.countReads)
            std::printf(childReads <= 2 ? "[reads=2 at most]" : "[reads=%d]", childReads);
        std::fflush(stdout);
        _exit(0);
    }
    if (child.pid > 0)
        child.slave = open(ptsname(child.master), O_RDWR | O_NOCTTY);
    return child;
}

termios settingsOf(const PausedChild& child)
{
    termios settings{};
    tcgetattr(child.slave, &settings);
    return settings;
}

bool isRaw(const PausedChild& child)
{
    return (settingsOf(child).c_lflag & (ECHO | ICANON)) == 0;
}

// Waits for the child to end; false when it does not within the limit (it is then killed).
bool waitForEnd(const PausedChild& child, int* status)
{
    const bool ended = fixture::waitUntil([&] { return waitpid(child.pid, status, WNOHANG) == child.pid; },
                                          childLimit);
    if (!ended) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, status, 0);
    }
    return ended;
}

// Everything the child wrote to its terminal that is still there to read.
std::string outputOf(const PausedChild& child)
{
    std::string text;
    pollfd output{child.master, POLLIN, 0};
    char buffer[256];
    while (poll(&output, 1, 100) > 0) {
        const ssize_t got = read(child.master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

void finish(PausedChild& child)
{
    close(child.master);
    close(child.slave);
}

}  // namespace

TEST(Pause, WaitsForOneKeyAndLeavesNothingOfIt)
{
    struct Key {
        const char* what;
        std::string bytes;
    };
    const Key keys[] = {
        {"letter", "x"},          {"Enter", "\r"},           {"Ctrl+C", "\x03"},
        {"arrow up", "\x1B[A"},   {"F1", "\x1BOP"},          {"F5", "\x1B[15~"},
        {"Ctrl+arrow", "\x1B[1;5C"}, {"two-byte letter", "\xC3\xA9"}, {"lone Esc", "\x1B"},
        {"two bytes led by 0xC0, the lowest lead byte", "\xC0\x80"},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.what);
        PausedChild child = startPausedChild();
        ASSERT_GT(child.pid, 0);
        ASSERT_GE(child.slave, 0);
        EXPECT_TRUE(fixture::waitUntil([&] { return isRaw(child); }, childLimit))
            << "the terminal never went raw (echo and canonical mode off)";
        // Still waiting a while later: the pause is not over before a key comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int status = 0;
        EXPECT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "the pause ended without a key";
        ASSERT_EQ(write(child.master, key.bytes.data(), key.bytes.size()), static_cast<ssize_t>(key.bytes.size()));
        ASSERT_TRUE(waitForEnd(child, &status)) << "the pause did not end after the key";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string output = outputOf(child);
        EXPECT_EQ(output, "Press any key to continue . . . \r\n[left= echo=1 canonical=1]");
        finish(child);
    }
}

TEST(Pause, TakesOneKeyOfWhatIsTypedAndWaitsHoweverTheTerminalWasLeft)
{
    struct Case {
        const char* what;
        PauseSetting setting;
        std::string typed;
        std::string left;  // what the next program reads
        std::string report = "";  // what the child says after its terminal's state
    };
    const Case cases[] = {
        {"two letters typed at once: the second is the next program's", {}, "ab", "b"},
        {"a burst of bytes after Esc, as a paste: all of it is the key", {}, "\x1B" + std::string(300, 'x'), ""},
        {"input left non-blocking by an earlier program", {true, false}, "x", ""},
        {"input left non-blocking, waited on rather than read again and again", scripted([](PauseSetting& s) {
             s.nonBlocking = true;
             s.countReads = true;
         }),
         "x", "", "[reads=2 at most]"},
        {"a read interrupted by a signal", {false, true}, "x", ""},
        {"a read interrupted, then an arrow key", scripted([](PauseSetting& s) { s.interruptFirstRead = true; }),
         "\x1B[A", ""},
        {"a read interrupted, then a two-byte letter",
         scripted([](PauseSetting& s) { s.interruptFirstRead = true; }), "\xC3\xA9", ""},
        {"a signal during the wait for the rest of an arrow key",
         scripted([](PauseSetting& s) { s.interruptFirstPoll = true; }), "\x1B[A", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PausedChild child = startPausedChild(c.setting);
        ASSERT_GT(child.pid, 0);
        ASSERT_GE(child.slave, 0);
        ASSERT_TRUE(fixture::waitUntil([&] { return isRaw(child); }, childLimit));
        // The prompt is on the terminal before any key, not only once the pause is over.
        std::string output;
        EXPECT_TRUE(fixture::waitUntil(
            [&] {
                output += outputOf(child);
                return output == "Press any key to continue . . . ";
            },
            childLimit))
            << output;
        if (c.setting.interruptible)
            kill(child.pid, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int status = 0;
        EXPECT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "the pause ended without a key";
        ASSERT_EQ(write(child.master, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
        ASSERT_TRUE(waitForEnd(child, &status)) << "the pause did not end after the key";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        output += outputOf(child);
        EXPECT_EQ(output, "Press any key to continue . . . \r\n[left=" + c.left + " echo=1 canonical=1]" + c.report);
        finish(child);
    }
}

// A read that fails is no key, but no key will ever come either: the pause ends at once, reads no more and gives
// the terminal back, whether input is the terminal, a pipe or closed.
TEST(Pause, EndsOnAReadErrorAndGivesTheTerminalBack)
{
    using Input = PauseSetting::Input;
    struct Case {
        const char* what;
        PauseSetting setting;
        std::string report;  // what the child says after the prompt's line end
    };
    const Case cases[] = {
        {"standard input closed (EBADF)", scripted([](PauseSetting& s) { s.input = Input::closed; }),
         "[left= echo=1 canonical=1]"},
        {"a read error on redirected input (EIO)", scripted([](PauseSetting& s) {
             s.input = Input::emptyPipe;
             s.readError = EIO;
         }),
         "[left= echo=1 canonical=1][reads=1]"},
        {"a read error at the terminal (EIO), as when it went away",
         scripted([](PauseSetting& s) { s.readError = EIO; }), "[left= echo=1 canonical=1][reads=1]"},
        {"a terminal read refused (EBADF)", scripted([](PauseSetting& s) { s.readError = EBADF; }),
         "[left= echo=1 canonical=1][reads=1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PausedChild child = startPausedChild(c.setting);
        ASSERT_GT(child.pid, 0);
        ASSERT_GE(child.slave, 0);
        int status = 0;
        ASSERT_TRUE(waitForEnd(child, &status)) << "the pause did not end on the read error";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(outputOf(child), "Press any key to continue . . . \r\n" + c.report);
        finish(child);
    }
}

TEST(Pause, SignalThatEndsTheToolWhileRawGivesTheTerminalBack)
{
    for (const int signalNumber : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        PausedChild child = startPausedChild();
        ASSERT_GT(child.pid, 0);
        ASSERT_GE(child.slave, 0);
        const termios& before = child.initial;
        ASSERT_TRUE(fixture::waitUntil([&] { return isRaw(child); }, childLimit));
        kill(child.pid, signalNumber);
        int status = 0;
        ASSERT_TRUE(waitForEnd(child, &status));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
        const termios after = settingsOf(child);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
        finish(child);
    }
}

// A terminal that refuses to be made raw gives a key only with Enter: the pause waits for that line, takes all of
// it, however long, and leaves the terminal as it found it.
TEST(Pause, WaitsForALineWhereTheTerminalCannotBeMadeRaw)
{
    struct Case {
        const char* what;
        std::string typed;
    };
    const Case cases[] = {
        {"Enter alone", "\r"},
        {"a word and Enter: none of it is the next program's", "ls\r"},
        {"a line longer than one read takes", std::string(300, 'x') + "\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PausedChild child = startPausedChild(scripted([](PauseSetting& s) { s.rawError = EIO; }));
        ASSERT_GT(child.pid, 0);
        ASSERT_GE(child.slave, 0);
        std::string output;
        ASSERT_TRUE(fixture::waitUntil(
            [&] {
                output += outputOf(child);
                return output == "Press any key to continue . . . ";
            },
            childLimit))
            << output;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int status = 0;
        EXPECT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "the pause ended without a key";
        EXPECT_FALSE(isRaw(child));
        ASSERT_EQ(write(child.master, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
        ASSERT_TRUE(waitForEnd(child, &status)) << "the pause did not end after the line";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        output += outputOf(child);
        // The terminal echoes the line as it is typed, as it does at any prompt that is not raw.
        const std::string echoed = c.typed.substr(0, c.typed.size() - 1) + "\r\n";
        EXPECT_EQ(output, "Press any key to continue . . . " + echoed + "\r\n[left= echo=1 canonical=1]");
        finish(child);
    }
}

namespace {

// The executable's path that the stand-in for readlink reports, cut to the buffer as readlink cuts it.
std::string reportedExecutablePath;

ssize_t fakeReadlink(const char*, char* buffer, size_t size)
{
    const std::size_t length = std::min(reportedExecutablePath.size(), size);
    std::memcpy(buffer, reportedExecutablePath.data(), length);
    return static_cast<ssize_t>(length);
}

}  // namespace

// A path of PATH_MAX - 1 bytes is the longest the system gives whole; one that fills the buffer may have been cut,
// and its folder would then be another one than the tool's. The kernel itself never reports such a path, so only
// the stand-in reaches that edge.
TEST_F(PosixFaults, ExecutablePathUpToTheSystemLimitIsRead)
{
    posixCalls.readlink = fakeReadlink;
    struct Case {
        std::size_t length;
        bool read;
    };
    for (const Case c : {Case{1, true}, Case{PATH_MAX - 1, true}, Case{PATH_MAX, false}, Case{PATH_MAX + 10, false}}) {
        SCOPED_TRACE(c.length);
        reportedExecutablePath = "/" + std::string(c.length - 1, 'a');
        char path[pathCapacity];
        ASSERT_EQ(readExecutablePath(path), c.read);
        if (c.read) {
            EXPECT_EQ(std::string(path), reportedExecutablePath);
        }
    }
}

namespace {

// Sets an environment variable for as long as it lives, unset where value is null, and puts back what was there.
class EnvironmentValue {
public:
    EnvironmentValue(const char* variable, const char* value) : name(variable)
    {
        const char* before = std::getenv(variable);
        had = before != nullptr;
        if (had)
            saved = before;
        if (value != nullptr)
            setenv(variable, value, 1);
        else
            unsetenv(variable);
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;
    ~EnvironmentValue()
    {
        if (had)
            setenv(name, saved.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    bool had = false;
    std::string saved;
};

}  // namespace

// The terminal takes UTF-8 where the locale that the C library would take for characters says so by its name: the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty, its character set in any of the spellings that
// library takes; no locale file is opened for it.
TEST_F(PosixFaults, ConsoleCharsetComesFromTheLocaleNamed)
{
    struct Case {
        const char* all;
        const char* ctype;
        const char* lang;
        ConsoleCharset charset;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, ConsoleCharset::ascii},
        {"C.UTF-8", nullptr, nullptr, ConsoleCharset::utf8},
        {"en_US.utf8", nullptr, nullptr, ConsoleCharset::utf8},
        {"de_DE.UTF-8@euro", nullptr, nullptr, ConsoleCharset::utf8},
        {"pl_PL.Utf-8", nullptr, nullptr, ConsoleCharset::utf8},
        {"C", nullptr, nullptr, ConsoleCharset::ascii},
        {"POSIX", nullptr, "en_US.UTF-8", ConsoleCharset::ascii},
        {"en_US", nullptr, nullptr, ConsoleCharset::ascii},
        {"de_DE.ISO-8859-1", nullptr, nullptr, ConsoleCharset::ascii},
        {"en_US.UTF-16", nullptr, nullptr, ConsoleCharset::ascii},
        {"en_US.utf8x", nullptr, nullptr, ConsoleCharset::ascii},
        {"", "C.UTF-8", nullptr, ConsoleCharset::utf8},
        {nullptr, "C", "C.UTF-8", ConsoleCharset::ascii},
        {nullptr, "", "C.UTF-8", ConsoleCharset::utf8},
        {nullptr, nullptr, "ja_JP.UTF-8", ConsoleCharset::utf8},
        {nullptr, "UTF-8", nullptr, ConsoleCharset::utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.ctype ? c.ctype : "-") + " " +
                     (c.lang ? c.lang : "-"));
        const EnvironmentValue all("LC_ALL", c.all);
        const EnvironmentValue ctype("LC_CTYPE", c.ctype);
        const EnvironmentValue lang("LANG", c.lang);
        plan.opens = 0;
        startPlatform();
        EXPECT_EQ(consoleCharset() == ConsoleCharset::utf8, c.charset == ConsoleCharset::utf8);
        EXPECT_EQ(plan.opens, 0);
    }
    startPlatform();
}
