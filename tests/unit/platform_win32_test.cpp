// Tests of the Windows platform layer: handles counted and faults given by standing in for its Windows calls, and
// the names of one file that only Windows tells apart by case or by identity.
#include "capsule_reader.h"
#include "loaded_file.h"
#include "platform.h"
#include "platform_win32_calls.h"

#include "capsule_fixture.h"
#include "run_tool.h"
#include "test_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using fixture::contents;

namespace {

// What the stand-ins below do and count; each test starts from the defaults.
struct CallPlan {
    std::map<HANDLE, std::wstring> openHandles;  // handles that CreateFileW or CreateMutexW gave, by what they name
                                                 // (a path as the test spells it, without the system form's prefix)
    std::vector<std::wstring> systemPaths;       // every path that CreateFileW was given, as it was given
    int openFinds = 0;                           // find handles that FindFirstFileW gave and FindClose did not end
    std::wstring lockName;                       // the name of the last mutex asked for
    // GetFileInformationByHandle changes what it reports for a handle to this path, when not empty ...
    std::wstring alteredPath;
    std::function<void(BY_HANDLE_FILE_INFORMATION*)> alter;
    std::wstring unknownPath;  // ... and fails for a handle to this path, when not empty
    bool finalPathFails = false;
    bool finalPathTooLong = false;
    std::set<std::wstring> finalPathFailsFor;         // opened paths whose handles have no final path
    std::map<std::wstring, std::wstring> redirects;   // a path CreateFileW is given -> the one it opens instead
    std::map<std::wstring, std::wstring> finalPaths;  // opened path -> the final path reported for its handles
    std::map<std::wstring, int> finalPathsAsked;      // opened path -> how often its handles' final path was asked
    std::vector<DWORD> moveFlags;                     // the flags of every MoveFileExW
    DWORD unsharedOpenError = 0;  // CreateFileW without sharing, the load's open, fails with this, when not 0
    DWORD moveError = 0;          // MoveFileExW fails with this, when not 0
    bool mutexFails = false;
    bool waitFails = false;
    std::function<void()> afterRead;  // runs right after each real read of a file's bytes
    int failingRead = 0;              // the read of this number fails as a drive gone would fail it, when not 0
    int reads = 0;
    std::vector<std::string> events;  // the opens, reads and closes of a load, in their order
};

CallPlan plan;

// The last part of a path, in UTF-8, for the list of events.
std::string lastPart(const std::wstring& path)
{
    return fs::path(path).filename().string();
}

// A path that the layer gave the system, as the test spells it: \\?\D:\... as D:\..., \\?\UNC\server\... as
// \\server\....
std::wstring asSpelt(const std::wstring& systemPath)
{
    if (systemPath.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\\\" + systemPath.substr(8);
    if (systemPath.rfind(L"\\\\?\\", 0) == 0)
        return systemPath.substr(4);
    return systemPath;
}

HANDLE WINAPI trackingCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile)
{
    plan.systemPaths.push_back(path);
    if (share == 0 && plan.unsharedOpenError != 0) {
        SetLastError(plan.unsharedOpenError);
        return INVALID_HANDLE_VALUE;
    }
    const auto redirect = plan.redirects.find(path);
    const wchar_t* opened = redirect != plan.redirects.end() ? redirect->second.c_str() : path;
    HANDLE handle = realWin32Calls().createFileW(opened, access, share, security, disposition, flags, templateFile);
    if (handle != INVALID_HANDLE_VALUE) {
        plan.openHandles[handle] = asSpelt(path);
        plan.events.push_back("open " + lastPart(path) + (share == 0 ? " without sharing" : " shared"));
    }
    return handle;
}

BOOL WINAPI trackingCloseHandle(HANDLE handle)
{
    const auto opened = plan.openHandles.find(handle);
    plan.events.push_back("close " + (opened != plan.openHandles.end() ? lastPart(opened->second) : "?"));
    plan.openHandles.erase(handle);
    return realWin32Calls().closeHandle(handle);
}

BOOL WINAPI countingReadFile(HANDLE file, LPVOID bytes, DWORD count, LPDWORD got, LPOVERLAPPED overlapped)
{
    ++plan.reads;
    if (plan.reads == plan.failingRead) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    const BOOL read = realWin32Calls().readFile(file, bytes, count, got, overlapped);
    plan.events.push_back("read of " + std::to_string(read ? *got : 0));
    if (plan.afterRead)
        plan.afterRead();
    return read;
}

HANDLE WINAPI trackingFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    HANDLE find = realWin32Calls().findFirstFileW(pattern, data);
    if (find != INVALID_HANDLE_VALUE)
        ++plan.openFinds;
    return find;
}

BOOL WINAPI trackingFindClose(HANDLE find)
{
    --plan.openFinds;
    return realWin32Calls().findClose(find);
}

BOOL WINAPI alteringGetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION info)
{
    const auto opened = plan.openHandles.find(handle);
    if (!plan.unknownPath.empty() && opened != plan.openHandles.end() && opened->second == plan.unknownPath) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    const BOOL known = realWin32Calls().getFileInformationByHandle(handle, info);
    if (known && plan.alter && opened != plan.openHandles.end() && opened->second == plan.alteredPath)
        plan.alter(info);
    return known;
}

DWORD WINAPI fakeGetFinalPathNameByHandleW(HANDLE handle, LPWSTR path, DWORD capacity, DWORD flags)
{
    const auto asked = plan.openHandles.find(handle);
    if (asked != plan.openHandles.end())
        ++plan.finalPathsAsked[asked->second];
    if (plan.finalPathFails) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    // As the call answers for a path that does not fit: the room it would need.
    if (plan.finalPathTooLong)
        return capacity + 100;
    const auto opened = plan.openHandles.find(handle);
    if (opened != plan.openHandles.end() && plan.finalPathFailsFor.count(opened->second) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    if (opened != plan.openHandles.end() && plan.finalPaths.count(opened->second) != 0) {
        const std::wstring& reported = plan.finalPaths.at(opened->second);
        if (reported.size() >= capacity)
            return static_cast<DWORD>(reported.size() + 1);
        std::wmemcpy(path, reported.c_str(), reported.size() + 1);
        return static_cast<DWORD>(reported.size());
    }
    return realWin32Calls().getFinalPathNameByHandleW(handle, path, capacity, flags);
}

BOOL WINAPI recordingMoveFileExW(LPCWSTR oldPath, LPCWSTR newPath, DWORD flags)
{
    plan.moveFlags.push_back(flags);
    if (plan.moveError != 0) {
        SetLastError(plan.moveError);
        return FALSE;
    }
    return realWin32Calls().moveFileExW(oldPath, newPath, flags);
}

HANDLE WINAPI trackingCreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCWSTR name)
{
    plan.lockName = name != nullptr ? name : L"";
    if (plan.mutexFails) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HANDLE mutex = realWin32Calls().createMutexW(security, owned, name);
    if (mutex != nullptr)
        plan.openHandles[mutex] = plan.lockName;
    return mutex;
}

DWORD WINAPI fakeWaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    if (plan.waitFails) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return realWin32Calls().waitForSingleObject(handle, milliseconds);
}

// The pause's waits between its tries, counted and not slept; a named function, since Sleep's calling convention is
// not a lambda's on 32-bit Windows.
int sleepsTaken = 0;
VOID WINAPI countingSleep(DWORD)
{
    ++sleepsTaken;
}

class Win32Layer : public ::testing::Test {
protected:
    void SetUp() override
    {
        plan = CallPlan{};
        win32Calls.createFileW = trackingCreateFileW;
        win32Calls.closeHandle = trackingCloseHandle;
        win32Calls.findFirstFileW = trackingFindFirstFileW;
        win32Calls.findClose = trackingFindClose;
        win32Calls.getFileInformationByHandle = alteringGetFileInformationByHandle;
        win32Calls.getFinalPathNameByHandleW = fakeGetFinalPathNameByHandleW;
        win32Calls.createMutexW = trackingCreateMutexW;
        win32Calls.waitForSingleObject = fakeWaitForSingleObject;
        win32Calls.readFile = countingReadFile;
        win32Calls.moveFileExW = recordingMoveFileExW;
        folder = fixture::freshFolder("corvantelis");
    }

    void TearDown() override
    {
        win32Calls = realWin32Calls();
        fixture::removeFolder(folder);
    }

    std::string write(const std::string& name, const std::string& bytes)
    {
        fixture::write(folder / name, bytes);
        return pathOf(name);
    }

    std::string pathOf(const std::string& name) const { return (folder / name).string(); }

    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            found.insert(entry.path().filename().string());
        return found;
    }

    // Every handle and find handle the layer opened is closed again, and every load ended.
    void expectAllClosed() const
    {
        EXPECT_TRUE(plan.openHandles.empty()) << plan.openHandles.size() << " handles left open";
        EXPECT_EQ(plan.openFinds, 0) << "a find handle was left open";
        EXPECT_EQ(liveLoadBufferCount(), 0u);
    }

    fs::path folder;
};

}  // namespace

// Whatever the layer does and however it ends, it gives back every handle and find handle it opened.
TEST_F(Win32Layer, EveryHandleIsClosed)
{
    const std::string capsule = write("X.CAP", "capsule");
    fs::create_hard_link(capsule, folder / "NEW.CAP");
    write("COPY.CAP", "capsule");
    fs::create_hard_link(folder / "COPY.CAP", folder / "COPY.BAK");
    fs::create_directory(folder / "DIR.CAP");
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a whole listing",
         [&] {
             CapListing* listing = openCapListing(folder.string().c_str(), ".CAP");
             ASSERT_NE(listing, nullptr);
             char name[pathCapacity];
             bool openable = false;
             while (nextCapEntry(listing, name, &openable)) {
             }
             closeCapListing(listing);
         }},
        {"a listing closed before its end",
         [&] {
             CapListing* listing = openCapListing(folder.string().c_str(), ".CAP");
             ASSERT_NE(listing, nullptr);
             closeCapListing(listing);
         }},
        {"a listing of nothing", [&] { EXPECT_EQ(openCapListing(folder.string().c_str(), ".NONE"), nullptr); }},
        {"a load",
         [&] {
             const fixture::WholeFile file = fixture::readWhole(capsule);
             ASSERT_EQ(file.status, LoadStatus::loaded);
             EXPECT_EQ(file.bytes, "capsule");
             EXPECT_EQ(file.nameCount, 2u);
         }},
        {"a load of a folder",
         [&] { EXPECT_EQ(fixture::readWhole(pathOf("DIR.CAP")).status, LoadStatus::openFailed); }},
        {"a look at a copy with a name elsewhere",
         [&] { EXPECT_EQ(removeSecondName(pathOf("COPY.CAP").c_str(), pathOf("NEW.CAP").c_str()),
                         SecondNameStatus::notSecondName); }},
        {"a look at a name that is gone",
         [&] { EXPECT_EQ(removeSecondName(pathOf("GONE.CAP").c_str(), pathOf("NEW.CAP").c_str()),
                         SecondNameStatus::oldGone); }},
        {"a look at an empty file", [&] { EXPECT_FALSE(isEmptyFile(capsule.c_str())); }},
        {"a look at a file's state",
         [&] {
             FileState state{};
             ASSERT_TRUE(readFileState(capsule.c_str(), &state));
             EXPECT_EQ(state.size, 7u);
         }},
        {"a load of what is a link",
         [&] {
             plan.finalPaths[fs::path(capsule).wstring()] = L"\\\\?\\Z:\\elsewhere\\X.CAP";
             EXPECT_EQ(fixture::readWhole(capsule).status, LoadStatus::link);
             plan.finalPaths.clear();
         }},
        {"a look at what a new name bears",
         [&] { EXPECT_EQ(whatNameBears(capsule.c_str(), FileIdentity{}), NameBears::otherFile); }},
        {"a second name removed",
         [&] { EXPECT_EQ(removeSecondName(capsule.c_str(), pathOf("NEW.CAP").c_str()), SecondNameStatus::removed); }},
        {"a rename", [&] { EXPECT_EQ(renameNoReplace(pathOf("NEW.CAP").c_str(), capsule.c_str()),
                                     RenameStatus::renamed); }},
        {"the folder's lock",
         [&] {
             FolderLock* lock = nullptr;
             ASSERT_EQ(lockFolder(folder.string().c_str(), false, &lock), FolderLockStatus::held);
             // Another copy that finds it taken gives back what it opened, too.
             FolderLockStatus theirs = FolderLockStatus::held;
             std::thread([&] {
                 FolderLock* other = nullptr;
                 theirs = lockFolder(folder.string().c_str(), false, &other);
             }).join();
             EXPECT_EQ(theirs, FolderLockStatus::busy);
             unlockFolder(lock);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        expectAllClosed();
    }
}

namespace {

BOOL WINAPI refusedGetFileInformationByHandleEx(HANDLE /*handle*/, FILE_INFO_BY_HANDLE_CLASS /*kind*/,
                                                LPVOID /*info*/, DWORD /*size*/)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

}  // namespace

// A file whose state the system will not tell is no known state, and the handle opened to ask goes again.
TEST_F(Win32Layer, FileStateThatCannotBeHadIsNotKnown)
{
    const std::string capsule = write("NEW.CAP", "");
    win32Calls.getFileInformationByHandleEx = refusedGetFileInformationByHandleEx;
    FileState state{};
    EXPECT_FALSE(readFileState(capsule.c_str(), &state));
    expectAllClosed();
}

// A second name that differs from the stored name in case only is another spelling, which a file system that
// ignores case finds under the stored name as well: removing the old name would leave the capsule as x.cap, not as
// the X.CAP that the run says it is now.
TEST_F(Win32Layer, SecondNameInAnotherCaseIsNoCutOffMove)
{
    const std::string oldPath = write("downloaded.CAP", "capsule");
    fs::create_hard_link(oldPath, folder / "x.cap");
    EXPECT_EQ(removeSecondName(oldPath.c_str(), pathOf("X.CAP").c_str()), SecondNameStatus::notSecondName);
    EXPECT_EQ(contents(oldPath), "capsule");
    EXPECT_EQ(names(), (std::set<std::string>{"downloaded.CAP", "x.cap"}));
    expectAllClosed();
}

// Another program may hold the old name open as a pending move does, with delete access and full sharing; the old
// name is then removed all the same, and goes once that program lets go of it.
TEST_F(Win32Layer, SecondNameHeldWithDeleteAccessIsRemoved)
{
    const std::string oldPath = write("downloaded.CAP", "capsule");
    fs::create_hard_link(oldPath, folder / "ABCDEFGH.CAP");
    const std::wstring wideOld = (folder / "downloaded.CAP").wstring();
    HANDLE held = CreateFileW(wideOld.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(removeSecondName(oldPath.c_str(), pathOf("ABCDEFGH.CAP").c_str()), SecondNameStatus::removed);
    CloseHandle(held);
    EXPECT_EQ(names(), std::set<std::string>{"ABCDEFGH.CAP"});
    EXPECT_EQ(contents(folder / "ABCDEFGH.CAP"), "capsule");
    expectAllClosed();
}

// Two names are one file only when the volume and both halves of the file index agree; no file system here gives
// two files indexes that differ in one half only, so the stand-in reports them so for the new name.
TEST_F(Win32Layer, NamesOfOneFileAgreeInVolumeAndWholeIndex)
{
    struct Case {
        const char* what;
        std::function<void(BY_HANDLE_FILE_INFORMATION*)> alter;
        SecondNameStatus status;
    };
    const Case cases[] = {
        {"one file", nullptr, SecondNameStatus::removed},
        {"another volume", [](BY_HANDLE_FILE_INFORMATION* info) { info->dwVolumeSerialNumber ^= 1; },
         SecondNameStatus::notSecondName},
        {"another index, high half", [](BY_HANDLE_FILE_INFORMATION* info) { info->nFileIndexHigh ^= 1; },
         SecondNameStatus::notSecondName},
        {"another index, low half", [](BY_HANDLE_FILE_INFORMATION* info) { info->nFileIndexLow ^= 1; },
         SecondNameStatus::notSecondName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directory(folder);
        const std::string oldPath = write("downloaded.CAP", "capsule");
        fs::create_hard_link(oldPath, folder / "ABCDEFGH.CAP");
        plan.alteredPath = (folder / "ABCDEFGH.CAP").wstring();
        plan.alter = c.alter;
        EXPECT_EQ(removeSecondName(oldPath.c_str(), pathOf("ABCDEFGH.CAP").c_str()), c.status);
        EXPECT_EQ(fs::exists(oldPath), c.status != SecondNameStatus::removed);
        EXPECT_EQ(contents(folder / "ABCDEFGH.CAP"), "capsule");
        expectAllClosed();
    }
}

// The lock is a mutex of the session's namespace whose name holds no backslash but the namespace's own.
TEST_F(Win32Layer, FolderLockIsANamedMutexOfTheSession)
{
    FolderLock* lock = nullptr;
    ASSERT_EQ(lockFolder(folder.string().c_str(), false, &lock), FolderLockStatus::held);
    unlockFolder(lock);
    const std::wstring prefix = L"Local\\corvantelis-folder-";
    ASSERT_EQ(plan.lockName.compare(0, prefix.size(), prefix), 0);
    const std::wstring digest = plan.lockName.substr(prefix.size());
    EXPECT_EQ(digest.size(), 64u);
    for (const wchar_t c : digest)
        EXPECT_TRUE(std::iswxdigit(c) != 0 && std::iswupper(c) == 0) << static_cast<int>(c);
    expectAllClosed();
}

// The lock's name stands for the folder's whole final path: folders that differ in their last letter alone have
// locks of their own, and one folder spelt in another case has the same, so that a copy at work in one keeps a
// copy out of that folder only. The other copy is a thread, since a thread has a mutex it holds once more.
TEST_F(Win32Layer, EachFolderHasALockOfItsOwn)
{
    struct Case {
        const char* what;
        std::string held;
        std::string tried;
        FolderLockStatus tryStatus;
    };
    const Case cases[] = {
        {"the last letter differs", "DOWNLOADS", "DOWNLOADX", FolderLockStatus::held},
        {"the first letter differs", "ADOWNLOADS", "BDOWNLOADS", FolderLockStatus::held},
        {"the same folder in another case", "Downloads", "DOWNLOADS", FolderLockStatus::busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directory(folder / c.held);
        fs::create_directory(folder / c.tried);
        FolderLock* lock = nullptr;
        ASSERT_EQ(lockFolder(pathOf(c.held).c_str(), false, &lock), FolderLockStatus::held);
        const std::wstring heldName = plan.lockName;
        FolderLockStatus tried = FolderLockStatus::unavailable;
        std::wstring triedName;
        std::thread([&] {
            FolderLock* theirs = nullptr;
            tried = lockFolder(pathOf(c.tried).c_str(), false, &theirs);
            triedName = plan.lockName;
            unlockFolder(theirs);
        }).join();
        unlockFolder(lock);
        EXPECT_EQ(tried, c.tryStatus);
        EXPECT_EQ(triedName == heldName, c.tryStatus == FolderLockStatus::busy);
        expectAllClosed();
    }
}

// Where the folder's final path, the mutex or a wait on it cannot be had, the run goes on without a lock.
TEST_F(Win32Layer, FolderLockThatCannotBeHadIsUnavailable)
{
    struct Case {
        const char* what;
        bool finalPathFails;
        bool finalPathTooLong;
        bool mutexFails;
        bool waitFails;
    };
    const Case cases[] = {
        {"no final path", true, false, false, false},
        {"a final path too long", false, true, false, false},
        {"no mutex", false, false, true, false},
        {"no wait on the mutex", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plan.finalPathFails = c.finalPathFails;
        plan.finalPathTooLong = c.finalPathTooLong;
        plan.mutexFails = c.mutexFails;
        plan.waitFails = c.waitFails;
        for (const bool wait : {false, true}) {
            FolderLock* lock = nullptr;
            EXPECT_EQ(lockFolder(folder.string().c_str(), wait, &lock), FolderLockStatus::unavailable);
            expectAllClosed();
        }
    }
    FolderLock* lock = nullptr;
    plan = CallPlan{};
    EXPECT_EQ(lockFolder(pathOf("missing").c_str(), false, &lock), FolderLockStatus::unavailable);
}

// A copy that was killed while it had the lock leaves the mutex abandoned, which the next copy has all the same:
// here the copy is a thread that ends without letting go.
TEST_F(Win32Layer, LockLeftByACopyThatEndedIsHad)
{
    FolderLockStatus ended = FolderLockStatus::unavailable;
    std::thread([&] {
        FolderLock* theirs = nullptr;
        ended = lockFolder(folder.string().c_str(), false, &theirs);
    }).join();
    ASSERT_EQ(ended, FolderLockStatus::held);
    FolderLock* lock = nullptr;
    EXPECT_EQ(lockFolder(folder.string().c_str(), false, &lock), FolderLockStatus::held);
    unlockFolder(lock);
}

namespace {

// What a reader saw of the file while it read it: where its bytes lay, and whether another program could open it.
struct ReaderView {
    std::string bytes;
    std::string path;
    bool othersKeptOut;
};

bool lookWhileRead(const unsigned char* bytes, std::size_t size, void* context)
{
    auto* seen = static_cast<ReaderView*>(context);
    plan.events.push_back("piece of " + std::to_string(size) + ", " + std::to_string(liveLoadBufferCount()) +
                          " load in use");
    seen->bytes.append(reinterpret_cast<const char*>(bytes), size);
    // Another program, which asks for nothing but reading and lets everybody else in, is kept out.
    HANDLE other = CreateFileW(fs::u8path(seen->path).wstring().c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    seen->othersKeptOut = other == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
    return true;
}

}  // namespace

// The file is read through its own handle without sharing, a piece of at most the buffer at a time, and the handle
// stays open, and so keeps every other program out, until the last piece has been taken.
TEST_F(Win32Layer, FileIsReadThroughItsHandleWithoutSharing)
{
    const std::string bytes(loadPieceSize + 5, 'x');
    const std::string path = write("X.CAP", bytes);
    plan.events.clear();
    ReaderView seen{"", path, false};
    unsigned nameCount = 0;
    FileIdentity identity{};
    ASSERT_EQ(readFilePieces(path.c_str(), lookWhileRead, &seen, &nameCount, &identity), LoadStatus::loaded);
    // The folder is looked at for its final path, to tell a link, before anything is read.
    const std::string folderName = folder.filename().string();
    const std::string whole = std::to_string(loadPieceSize);
    EXPECT_EQ(plan.events, (std::vector<std::string>{"open X.CAP without sharing", "open " + folderName + " shared",
                                                     "close " + folderName, "read of " + whole,
                                                     "piece of " + whole + ", 1 load in use", "read of 5",
                                                     "piece of 5, 1 load in use", "close X.CAP"}));
    EXPECT_TRUE(seen.bytes == bytes);
    EXPECT_TRUE(seen.othersKeptOut);
    EXPECT_EQ(nameCount, 1u);
    expectAllClosed();
}

// A file of any size is read whole, and an empty one with no read at all.
TEST_F(Win32Layer, FilesOfEverySizeAreRead)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, 2 * loadPieceSize + 1}) {
        SCOPED_TRACE(size);
        plan.reads = 0;
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 13 + 1);
        const fixture::WholeFile file = fixture::readWhole(write("X.CAP", bytes));
        ASSERT_EQ(file.status, LoadStatus::loaded);
        EXPECT_TRUE(file.bytes == bytes);
        EXPECT_EQ(file.loadsWhileRead, size > 0 ? 1u : 0u);
        EXPECT_EQ(static_cast<std::size_t>(plan.reads), (size + loadPieceSize - 1) / loadPieceSize);
        expectAllClosed();
    }
}

// An open file on disk whose size and names cannot be had is a read that failed, not a file that could not be opened.
TEST_F(Win32Layer, FileWhoseInformationCannotBeHadIsAReadFailure)
{
    const std::string path = write("X.CAP", fixture::namedImage("NEW.CAP"));
    plan.unknownPath = fs::u8path(path).wstring();
    ::testing::internal::CaptureStdout();
    const CapScanResult result = scanCapFile(path.c_str());
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Read file Fail\n");
    EXPECT_EQ(result.status, CapScanStatus::readFailed);
    expectAllClosed();
}

namespace {

// An image without the GUID whose marker and name field end at its last byte, so that the scan reads every piece.
std::string imageNamedAtItsEnd(std::size_t size)
{
    return fixture::image(size, {{size - 157, fixture::biosTag()}, {size - 12, fixture::nameField("A")}});
}

}  // namespace

// A program of Wine's host may shorten a file that the tool holds, as no Windows program can: the read that finds
// it ended early fails the load, which says so, and the file is closed all the same.
TEST_F(Win32Layer, FileShortenedWhileReadIsAReadFailure)
{
    if (!underForeignHost())
        SKIP_WHERE_UNAVAILABLE("no host system here that could shorten a file the tool holds");
    const std::size_t size = 2 * loadPieceSize + 100;
    const std::string path = write("X.CAP", imageNamedAtItsEnd(size));
    bool shortened = false;
    plan.afterRead = [&] {
        if (!shortened)
            shortened = runHostCommand({"truncate", "-s", "0", hostPath(path)});
    };
    ::testing::internal::CaptureStdout();
    const CapScanResult result = scanCapFile(path.c_str());
    std::fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(shortened);
    EXPECT_EQ(printed, "Read file Fail\n");
    EXPECT_EQ(result.status, CapScanStatus::readFailed);
    EXPECT_EQ(fs::file_size(path), 0u);
    expectAllClosed();
}

// A drive that goes away between two pieces fails the read that follows, which no drive here does on demand: the
// load is a read failure, said so, whatever the pieces before held, and the file is closed.
TEST_F(Win32Layer, DriveGoneBetweenPiecesIsAReadFailure)
{
    const std::string path = write("X.CAP", imageNamedAtItsEnd(2 * loadPieceSize + 100));
    for (const int failing : {1, 2, 3}) {
        SCOPED_TRACE(failing);
        plan.reads = 0;
        plan.failingRead = failing;
        ::testing::internal::CaptureStdout();
        const CapScanResult result = scanCapFile(path.c_str());
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Read file Fail\n");
        EXPECT_EQ(result.status, CapScanStatus::readFailed);
        EXPECT_EQ(plan.reads, failing);
        expectAllClosed();
    }
}

// The pause's command interpreter that could not be started is started again a few times, and one that ran, with
// whatever status, is never run a second time.
TEST(Win32Pause, InterpreterThatCouldNotStartIsStartedAgain)
{
    struct Case {
        const char* what;
        std::vector<int> results;  // what system gives, call by call
        int calls;
    };
    const Case cases[] = {
        {"started at once", {0}, 1},
        {"ran and gave another status", {1}, 1},
        {"started at the third try", {-1, -1, 0}, 3},
        {"never started", {-1, -1, -1, -1, -1, -1, -1}, 5},
    };
    static const std::vector<int>* results = nullptr;
    static int calls = 0;
    static std::string commands;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        results = &c.results;
        calls = 0;
        sleepsTaken = 0;
        commands.clear();
        win32Calls.system = [](const char* command) {
            commands += std::string(command) + ";";
            return (*results)[static_cast<std::size_t>(calls++)];
        };
        win32Calls.sleep = countingSleep;
        waitForKey();
        win32Calls = realWin32Calls();
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(sleepsTaken, c.calls - 1);
        std::string expected;
        for (int i = 0; i < c.calls; ++i)
            expected += "pause;";
        EXPECT_EQ(commands, expected);
    }
}

namespace {

// The final path of an existing file or folder as the system gives it, in the form the layer compares.
std::wstring realFinalPath(const fs::path& path)
{
    HANDLE handle = realWin32Calls().createFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << path.string();
    wchar_t finalPath[1024];
    const DWORD length = realWin32Calls().getFinalPathNameByHandleW(handle, finalPath, 1024,
                                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    realWin32Calls().closeHandle(handle);
    return {finalPath, length};
}

}  // namespace

// A link is told by the handle the load opened, never by the name: a reparse point by its own attributes, and, as
// Wine shows a Unix link as the file it leads to, a handle whose final path is not the folder's with the listed
// name (case aside). Nothing of a link is read. Where the final path cannot be had, the attributes
// decide alone.
TEST_F(Win32Layer, LinkIsToldByTheOpenedHandle)
{
    const std::string capsule = write("X.CAP", "capsule");
    const std::wstring opened = fs::path(capsule).wstring();
    const std::wstring folderPath = realFinalPath(folder);
    const std::wstring parentPath = realFinalPath(folder.parent_path());
    struct Case {
        const char* what;
        std::wstring finalPath;  // as the handle reports it; empty for the real one
        bool finalPathFails;
        bool reparsePoint;
        LoadStatus status;
        std::wstring folderFinalPath = L"";  // as the folder's handle reports it; empty for the real one
        bool folderFinalPathFails = false;
    };
    // The final path of the folder with the separator and the name just fills the room for it, terminator and all,
    // and one unit more does not fit: the file is then compared with nothing, and its own attributes decide.
    constexpr std::size_t finalPathRoom = 1024;
    const std::wstring folderThatJustFits =
        L"\\\\?\\C:\\" + std::wstring(finalPathRoom - 1 - std::wcslen(L"\\X.CAP") - 7, L'f');
    ASSERT_EQ(folderThatJustFits.size() + std::wcslen(L"\\X.CAP") + 1, finalPathRoom);
    const Case cases[] = {
        {"the file itself", L"", false, false, LoadStatus::loaded},
        {"the file itself, the folder's final path not to be had", L"", false, false, LoadStatus::loaded, L"", true},
        {"another file, the folder's final path not to be had", folderPath + L"\\OTHER.BIN", false, false,
         LoadStatus::loaded, L"", true},
        {"a folder path and name that just fill the room", L"", false, false, LoadStatus::link, folderThatJustFits},
        {"a folder path and name one unit over the room", L"", false, false, LoadStatus::loaded,
         folderThatJustFits + L"f"},
        {"the file itself, its name in another case", folderPath + L"\\x.cap", false, false, LoadStatus::loaded},
        {"another file of the folder", folderPath + L"\\OTHER.BIN", false, false, LoadStatus::link},
        {"a file of that name in another folder", parentPath + L"\\X.CAP", false, false, LoadStatus::link},
        {"a reparse point", L"", false, true, LoadStatus::link},
        {"no final path", L"", true, false, LoadStatus::loaded},
        {"no final path, a reparse point", L"", true, true, LoadStatus::link},
    };
    for (const bool held : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (held ? ", folder held" : ""));
            plan.finalPaths.clear();
            plan.finalPathFailsFor.clear();
            plan.finalPathFails = false;
            if (!c.folderFinalPath.empty())
                plan.finalPaths[folder.wstring()] = c.folderFinalPath;
            if (c.folderFinalPathFails)
                plan.finalPathFailsFor.insert(folder.wstring());
            // The folder's final path is taken when it is held, so it is held once its own is set.
            if (held)
                holdFolder(folder.string().c_str());
            if (!c.finalPath.empty())
                plan.finalPaths[opened] = c.finalPath;
            plan.finalPathFails = c.finalPathFails;
            plan.alteredPath = opened;
            plan.alter = [&](BY_HANDLE_FILE_INFORMATION* info) {
                if (c.reparsePoint)
                    info->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            };
            plan.reads = 0;
            plan.events.clear();
            const fixture::WholeFile file = fixture::readWhole(capsule);
            releaseFolder();
            EXPECT_EQ(file.status, c.status);
            EXPECT_EQ(file.readerReturned, c.status == LoadStatus::loaded);
            if (c.status == LoadStatus::link) {
                EXPECT_EQ(plan.reads, 0);
                EXPECT_EQ(std::count(plan.events.begin(), plan.events.end(), "map the file"), 0);
            }
            expectAllClosed();
        }
    }
    EXPECT_EQ(contents(capsule), "capsule");
}

// What a name bears after a rename is told by a look at it, a link not followed: the file the load read (the same
// volume and index), another file, a link (a reparse point, or a final path elsewhere), or nothing.
TEST_F(Win32Layer, NameIsComparedWithTheFileRead)
{
    const std::string capsule = write("X.CAP", "the file read");
    const fixture::WholeFile file = fixture::readWhole(capsule);
    ASSERT_EQ(file.status, LoadStatus::loaded);
    ASSERT_TRUE(MoveFileExW(fs::path(capsule).wstring().c_str(), (folder / "NEW.CAP").wstring().c_str(), 0));
    write("OTHER.CAP", "another file");
    write("LINK.CAP", "as Wine shows a link");
    write("POINT.CAP", "a reparse point");
    plan.finalPaths[(folder / "LINK.CAP").wstring()] = realFinalPath(folder) + L"\\NEW.CAP";
    plan.alteredPath = (folder / "POINT.CAP").wstring();
    plan.alter = [](BY_HANDLE_FILE_INFORMATION* info) { info->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT; };
    const std::pair<const char*, NameBears> cases[] = {{"NEW.CAP", NameBears::sameFile},
                                                      {"OTHER.CAP", NameBears::otherFile},
                                                      {"LINK.CAP", NameBears::link},
                                                      {"POINT.CAP", NameBears::link},
                                                      {"X.CAP", NameBears::nothing}};
    for (const auto& [name, bears] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(whatNameBears(pathOf(name).c_str(), file.identity), bears);
        expectAllClosed();
    }
}

// A run asks for its folder's final path once, when it holds the folder, however many files it looks at there;
// each file's own final path is still asked at each look. A file of another folder is compared with that folder's.
TEST_F(Win32Layer, FolderFinalPathIsAskedOncePerRun)
{
    const std::wstring folderPath = folder.wstring();
    fs::create_directory(folder / "SUB");
    const std::string other = (folder / "SUB" / "Y.CAP").string();
    fixture::write(other, "in another folder");
    constexpr int files = 5;
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "folder held" : "by path");
        plan.finalPathsAsked.clear();
        if (held)
            holdFolder(folder.string().c_str());
        for (int i = 0; i < files; ++i) {
            const std::string capsule = write("X" + std::to_string(i) + ".CAP", "capsule");
            const fixture::WholeFile file = fixture::readWhole(capsule);
            ASSERT_EQ(file.status, LoadStatus::loaded);
            EXPECT_EQ(whatNameBears(capsule.c_str(), file.identity), NameBears::sameFile);
            EXPECT_EQ(plan.finalPathsAsked[fs::path(capsule).wstring()], 2);
        }
        EXPECT_EQ(fixture::readWhole(other).status, LoadStatus::loaded);
        releaseFolder();
        EXPECT_EQ(plan.finalPathsAsked[folderPath], held ? 1 : 2 * files);
        EXPECT_EQ(plan.finalPathsAsked[(folder / "SUB").wstring()], 1);
        expectAllClosed();
    }
}

// A rename within one folder never needs a copy, and none is allowed: with one, Wine moves what a link leads to
// from another drive by copying it and deleting it there.
TEST_F(Win32Layer, RenameNeverCopies)
{
    const std::string capsule = write("X.CAP", "capsule");
    ASSERT_EQ(renameNoReplace(capsule.c_str(), pathOf("NEW.CAP").c_str()), RenameStatus::renamed);
    ASSERT_EQ(plan.moveFlags.size(), 1u);
    EXPECT_EQ(plan.moveFlags[0] & (MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING), 0u);
}

// Every path reaches the system in the form it takes as it stands (\\?\ before a drive's path, \\?\UNC\ for a
// share's, backslashes alone, . and .. resolved as the classic parsing does), so that no part of it is read as a
// device; a path relative to a current folder or of a device never reaches it. The classic limit holds for the
// path as given.
TEST_F(Win32Layer, EveryPathReachesTheSystemInItsOwnForm)
{
    const std::string longName(259 - std::strlen("C:\\dir\\"), 'n');
    struct Case {
        std::string path;
        std::wstring systemPath;  // empty where the path is refused before any call
    };
    const Case cases[] = {
        {"C:\\dir\\nul.CAP", L"\\\\?\\C:\\dir\\nul.CAP"},
        {"c:\\dir\\COM1.CAP", L"\\\\?\\c:\\dir\\COM1.CAP"},
        {"C:/dir/AUX.CAP", L"\\\\?\\C:\\dir\\AUX.CAP"},
        {"C:\\dir\\.\\inner\\..\\X.CAP", L"\\\\?\\C:\\dir\\X.CAP"},
        {"C:\\dir\\\\X.CAP", L"\\\\?\\C:\\dir\\X.CAP"},
        {"C:\\dir\\X.CAP.", L"\\\\?\\C:\\dir\\X.CAP."},
        {"C:\\X.CAP", L"\\\\?\\C:\\X.CAP"},
        {"C:", L"\\\\?\\C:\\"},
        {"\\\\server\\share\\dir\\nul.CAP", L"\\\\?\\UNC\\server\\share\\dir\\nul.CAP"},
        {"//server/share/X.CAP", L"\\\\?\\UNC\\server\\share\\X.CAP"},
        {"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {"\\\\?\\C:\\dir\\X.CAP", L"\\\\?\\C:\\dir\\X.CAP"},
        {"\\\\?\\UNC\\server\\share\\X.CAP", L"\\\\?\\UNC\\server\\share\\X.CAP"},
        {"C:\\dir\\" + longName, L"\\\\?\\C:\\dir\\" + std::wstring(longName.begin(), longName.end())},
        {"C:\\dir\\" + longName + "n", L""},
        {"X.CAP", L""},
        {"dir\\X.CAP", L""},
        {"\\dir\\X.CAP", L""},
        {"C:X.CAP", L""},
        {"C:\\..\\X.CAP", L""},
        {"\\\\.\\nul", L""},
        {"\\\\?", L""},
        {"\\\\server", L""},
        {"\\\\server\\", L""},
        {"\\\\server\\\\share", L""},
        {"\\\\server\\share\\..\\X.CAP", L""},
        {"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        plan.systemPaths.clear();
        EXPECT_EQ(fixture::readWhole(c.path).status, LoadStatus::openFailed);
        if (c.systemPath.empty()) {
            EXPECT_TRUE(plan.systemPaths.empty());
        } else {
            ASSERT_FALSE(plan.systemPaths.empty());
            EXPECT_TRUE(plan.systemPaths.front() == c.systemPath) << fs::path(plan.systemPaths.front()).string();
        }
        EXPECT_EQ(isWithinPathLimit(c.path.c_str()), c.path.size() <= 259);
        expectAllClosed();
    }
}

// A regular file under a device's name is read, looked at and renamed like any other, and never the device.
TEST_F(Win32Layer, FilesNamedLikeDevicesAreFilesLikeAnyOther)
{
    for (const char* name : {"nul.CAP", "COM1.CAP", "AUX.CAP", "CON.CAP"}) {
        SCOPED_TRACE(name);
        const std::string path = write(name, std::string("the file ") + name);
        const fixture::WholeFile file = fixture::readWhole(path);
        EXPECT_EQ(file.status, LoadStatus::loaded);
        EXPECT_EQ(file.bytes, std::string("the file ") + name);
        EXPECT_FALSE(isNameGone(path.c_str()));
        FileState state{};
        EXPECT_TRUE(readFileState(path.c_str(), &state));
        EXPECT_EQ(state.size, std::strlen("the file ") + std::strlen(name));
        EXPECT_EQ(whatNameBears(path.c_str(), file.identity), NameBears::sameFile);
        ASSERT_EQ(renameNoReplace(path.c_str(), pathOf("NEW.CAP").c_str()), RenameStatus::renamed);
        EXPECT_EQ(names(), std::set<std::string>{"NEW.CAP"});
        ASSERT_EQ(renameNoReplace(pathOf("NEW.CAP").c_str(), path.c_str()), RenameStatus::renamed);
        EXPECT_EQ(names(), std::set<std::string>{name});
        fs::remove(fixture::exactPath(path));
        expectAllClosed();
    }
}

// A capsule at a drive's root (a stick's, most often) is compared with the root itself: D: alone would name the
// drive's current folder, and every capsule there would be told to lie elsewhere.
TEST_F(Win32Layer, CapsuleAtADrivesRootIsComparedWithTheRoot)
{
    const std::string capsule = write("X.CAP", "capsule");
    // The drive Q: stands for the test's folder: its root opens the folder, and each reports its path on Q:.
    plan.redirects[L"\\\\?\\Q:\\"] = L"\\\\?\\" + folder.wstring();
    plan.redirects[L"\\\\?\\Q:\\X.CAP"] = L"\\\\?\\" + fs::path(capsule).wstring();
    plan.finalPaths[L"Q:\\"] = L"\\\\?\\Q:\\";
    plan.finalPaths[L"Q:\\X.CAP"] = L"\\\\?\\Q:\\X.CAP";
    const fixture::WholeFile file = fixture::readWhole("Q:\\X.CAP");
    EXPECT_EQ(file.status, LoadStatus::loaded);
    EXPECT_EQ(file.bytes, "capsule");
    EXPECT_EQ(std::count(plan.systemPaths.begin(), plan.systemPaths.end(), L"\\\\?\\Q:\\"), 1);
    expectAllClosed();
}

namespace {

// The handle's basic information with a change time and a last write time of the test's own.
constexpr LONGLONG givenChangeTime = 0x0123456789ABCDEF;
BOOL WINAPI timedGetFileInformationByHandleEx(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size)
{
    const BOOL known = realWin32Calls().getFileInformationByHandleEx(handle, kind, info, size);
    if (known && kind == FileBasicInfo) {
        static_cast<FILE_BASIC_INFO*>(info)->ChangeTime.QuadPart = givenChangeTime;
        static_cast<FILE_BASIC_INFO*>(info)->LastWriteTime.QuadPart = givenChangeTime + 1;
    }
    return known;
}

}  // namespace

// The state that a look without the folder's lock compares is the file's size and its change time, which a rename
// or a change of attributes moves as well as a write.
TEST_F(Win32Layer, FileStateHoldsTheChangeTime)
{
    const std::string capsule = write("NEW.CAP", "");
    win32Calls.getFileInformationByHandleEx = timedGetFileInformationByHandleEx;
    FileState state{};
    ASSERT_TRUE(readFileState(capsule.c_str(), &state));
    EXPECT_EQ(state.size, 0u);
    EXPECT_EQ(state.changeTime, static_cast<std::uint64_t>(givenChangeTime));
    expectAllClosed();
}

// A file's identity holds the whole of its index, the high half too: two files whose indexes differ there alone are
// two files.
TEST_F(Win32Layer, IdentityHoldsTheWholeFileIndex)
{
    const std::string capsule = write("X.CAP", "capsule");
    plan.alteredPath = fs::path(capsule).wstring();
    plan.alter = [](BY_HANDLE_FILE_INFORMATION* info) {
        info->nFileIndexHigh = 0x01234567;
        info->nFileIndexLow = 0x89ABCDEF;
    };
    const fixture::WholeFile file = fixture::readWhole(capsule);
    ASSERT_EQ(file.status, LoadStatus::loaded);
    EXPECT_EQ(file.identity.file, 0x0123456789ABCDEFu);
    EXPECT_EQ(whatNameBears(capsule.c_str(), file.identity), NameBears::sameFile);
    FileIdentity otherHigh = file.identity;
    otherHigh.file ^= std::uint64_t{1} << 32;
    EXPECT_EQ(whatNameBears(capsule.c_str(), otherHigh), NameBears::otherFile);
    expectAllClosed();
}

// Why a file could not be opened is told apart: held by another program, no regular file, not to be read by this
// user, a path over the limit, or anything else.
TEST_F(Win32Layer, OpenRefusalsAreToldApart)
{
    write("X.CAP", fixture::namedImage("N.CAP"));
    fs::create_directory(folder / "D.CAP");
    struct Case {
        const char* what;
        const char* name;
        DWORD error;
        OpenFailure why;
    };
    const Case cases[] = {
        {"a folder", "D.CAP", 0, OpenFailure::notRegularFile},
        {"held open by another program", "X.CAP", ERROR_SHARING_VIOLATION, OpenFailure::inUse},
        {"locked by another program", "X.CAP", ERROR_LOCK_VIOLATION, OpenFailure::inUse},
        {"not to be read by this user", "X.CAP", ERROR_ACCESS_DENIED, OpenFailure::noPermission},
        {"a folder refused", "D.CAP", ERROR_ACCESS_DENIED, OpenFailure::notRegularFile},
        {"a path over the limit", "X.CAP", ERROR_FILENAME_EXCED_RANGE, OpenFailure::pathTooLong},
        {"a fault of the drive", "X.CAP", ERROR_CRC, OpenFailure::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plan.unsharedOpenError = c.error;
        unsigned nameCount = 0;
        FileIdentity identity{};
        OpenFailure why = c.why == OpenFailure::other ? OpenFailure::inUse : OpenFailure::other;
        const LoadStatus status = readFilePieces(
            pathOf(c.name).c_str(), [](const unsigned char*, std::size_t, void*) { return true; }, nullptr, &nameCount,
            &identity, &why);
        EXPECT_EQ(status, LoadStatus::openFailed);
        EXPECT_EQ(why, c.why);
    }
    expectAllClosed();
}

// A refused rename says why: a write-protected drive, no permission, a full drive, a file in use, and any other
// refusal in the system's own words, without their line end and stop; a file gone is gone, whatever the error.
TEST_F(Win32Layer, RenameRefusalsAreToldApart)
{
    struct Case {
        DWORD error;
        RenameRefusal refusal;
    };
    const Case cases[] = {
        {ERROR_WRITE_PROTECT, RenameRefusal::readOnly},   {ERROR_ACCESS_DENIED, RenameRefusal::noPermission},
        {ERROR_DISK_FULL, RenameRefusal::noRoom},         {ERROR_HANDLE_DISK_FULL, RenameRefusal::noRoom},
        {ERROR_SHARING_VIOLATION, RenameRefusal::inUse},  {ERROR_LOCK_VIOLATION, RenameRefusal::inUse},
        {ERROR_CRC, RenameRefusal::other},
    };
    const std::string capsule = write("X.CAP", "capsule");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        plan.moveError = c.error;
        RenameFault fault{RenameRefusal::inUse, "stale"};
        EXPECT_EQ(renameNoReplace(capsule.c_str(), pathOf("NEW.CAP").c_str(), &fault), RenameStatus::failed);
        EXPECT_EQ(fault.refusal, c.refusal);
        const std::string words = fault.systemWords;
        EXPECT_FALSE(words.empty());
        EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
        EXPECT_NE(words.back(), '.') << words;
    }
    plan.moveError = ERROR_CRC;
    EXPECT_EQ(renameNoReplace(pathOf("MISSING.CAP").c_str(), pathOf("NEW.CAP").c_str()), RenameStatus::sourceGone);
    expectAllClosed();
}
