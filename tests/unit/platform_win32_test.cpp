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
    int openFinds = 0;                           // find handles that FindFirstFileW gave and FindClose did not end
    std::wstring lockName;                       // the name of the last mutex asked for
    // GetFileInformationByHandle changes what it reports for a handle to this path, when not empty ...
    std::wstring alteredPath;
    std::function<void(BY_HANDLE_FILE_INFORMATION*)> alter;
    std::wstring unknownPath;  // ... and fails for a handle to this path, when not empty
    bool finalPathFails = false;
    bool finalPathTooLong = false;
    std::map<std::wstring, std::wstring> finalPaths;  // opened path -> the final path reported for its handles
    std::vector<DWORD> moveFlags;                     // the flags of every MoveFileExW
    DWORD unsharedOpenError = 0;  // CreateFileW without sharing, the load's open, fails with this, when not 0
    DWORD moveError = 0;          // MoveFileExW fails with this, when not 0
    bool mutexFails = false;
    bool waitFails = false;
    bool mappingFails = false;
    bool viewFails = false;
    bool handlerFails = false;
    std::function<void()> afterMap;  // runs right after a view has been mapped
    int openViews = 0;               // views that MapViewOfFile gave and UnmapViewOfFile did not undo
    const void* lastView = nullptr;
    int reads = 0;
    std::vector<std::string> events;  // the opens, mappings, handlers and closes of a load, in their order
};

CallPlan plan;

// The last part of a path, in UTF-8, for the list of events.
std::string lastPart(const std::wstring& path)
{
    return fs::path(path).filename().string();
}

HANDLE WINAPI trackingCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile)
{
    if (share == 0 && plan.unsharedOpenError != 0) {
        SetLastError(plan.unsharedOpenError);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = realWin32Calls().createFileW(path, access, share, security, disposition, flags, templateFile);
    if (handle != INVALID_HANDLE_VALUE) {
        plan.openHandles[handle] = path;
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

HANDLE WINAPI trackingCreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection,
                                         DWORD sizeHigh, DWORD sizeLow, LPCWSTR name)
{
    if (plan.mappingFails) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    HANDLE mapping = realWin32Calls().createFileMappingW(file, security, protection, sizeHigh, sizeLow, name);
    if (mapping != nullptr) {
        plan.openHandles[mapping] = L"the mapping";
        plan.events.push_back("map the file");
    }
    return mapping;
}

LPVOID WINAPI trackingMapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T size)
{
    if (plan.viewFails) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* view = realWin32Calls().mapViewOfFile(mapping, access, offsetHigh, offsetLow, size);
    if (view != nullptr) {
        ++plan.openViews;
        plan.lastView = view;
        plan.events.push_back("map a view");
        if (plan.afterMap)
            plan.afterMap();
    }
    return view;
}

BOOL WINAPI trackingUnmapViewOfFile(LPCVOID view)
{
    --plan.openViews;
    plan.events.push_back("unmap the view");
    return realWin32Calls().unmapViewOfFile(view);
}

PVOID WINAPI trackingAddVectoredExceptionHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler)
{
    if (plan.handlerFails)
        return nullptr;
    plan.events.push_back("add the handler");
    return realWin32Calls().addVectoredExceptionHandler(first, handler);
}

ULONG WINAPI trackingRemoveVectoredExceptionHandler(PVOID handler)
{
    plan.events.push_back("remove the handler");
    return realWin32Calls().removeVectoredExceptionHandler(handler);
}

BOOL WINAPI countingReadFile(HANDLE file, LPVOID bytes, DWORD count, LPDWORD got, LPOVERLAPPED overlapped)
{
    ++plan.reads;
    return realWin32Calls().readFile(file, bytes, count, got, overlapped);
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
    if (plan.finalPathFails) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    // As the call answers for a path that does not fit: the room it would need.
    if (plan.finalPathTooLong)
        return capacity + 100;
    const auto opened = plan.openHandles.find(handle);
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
        win32Calls.createFileMappingW = trackingCreateFileMappingW;
        win32Calls.mapViewOfFile = trackingMapViewOfFile;
        win32Calls.unmapViewOfFile = trackingUnmapViewOfFile;
        win32Calls.addVectoredExceptionHandler = trackingAddVectoredExceptionHandler;
        win32Calls.removeVectoredExceptionHandler = trackingRemoveVectoredExceptionHandler;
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

    // Every handle, find handle and view the layer opened is closed again, and every load given back.
    void expectAllClosed() const
    {
        EXPECT_TRUE(plan.openHandles.empty()) << plan.openHandles.size() << " handles left open";
        EXPECT_EQ(plan.openFinds, 0) << "a find handle was left open";
        EXPECT_EQ(plan.openViews, 0) << "a view was left mapped";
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
    const unsigned char* bytes;
    std::string path;
    bool othersKeptOut;
};

void lookWhileMapped(const unsigned char* bytes, std::size_t, void* context)
{
    auto* seen = static_cast<ReaderView*>(context);
    plan.events.push_back("read the view, " + std::to_string(liveLoadBufferCount()) + " load in use");
    seen->bytes = bytes;
    // Another program, which asks for nothing but reading and lets everybody else in, is kept out.
    HANDLE other = CreateFileW(fs::u8path(seen->path).wstring().c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    seen->othersKeptOut = other == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
}

}  // namespace

// The file is read where it is mapped, through its own handle without sharing, which stays open, and so keeps every
// other program out, until the view and the mapping are gone: the view is closed first, then the mapping, then
// the file. Wine allows a rename while a view is mapped, so the order is shown by the calls themselves.
TEST_F(Win32Layer, MappedFileIsClosedViewFirstThenMappingThenFile)
{
    const std::string path = write("X.CAP", std::string(3 * 4096 + 5, 'x'));
    plan.events.clear();
    ReaderView seen{nullptr, path, false};
    unsigned nameCount = 0;
    FileIdentity identity{};
    ASSERT_EQ(readWholeFile(path.c_str(), lookWhileMapped, &seen, &nameCount, &identity), LoadStatus::loaded);
    // The folder is looked at for its final path, to tell a link, before anything is mapped.
    const std::string folderName = folder.filename().string();
    EXPECT_EQ(plan.events, (std::vector<std::string>{"open X.CAP without sharing", "open " + folderName + " shared",
                                                     "close " + folderName, "map the file", "map a view",
                                                     "add the handler", "read the view, 1 load in use",
                                                     "remove the handler", "unmap the view", "close the mapping",
                                                     "close X.CAP"}));
    EXPECT_EQ(seen.bytes, plan.lastView);
    EXPECT_TRUE(seen.othersKeptOut);
    EXPECT_EQ(plan.reads, 0);
    EXPECT_EQ(nameCount, 1u);
    expectAllClosed();
}

// Where the file cannot be mapped, it is read into a buffer instead, and an empty file is never mapped at all.
TEST_F(Win32Layer, FileThatCannotBeMappedIsRead)
{
    struct Case {
        const char* what;
        bool mappingFails;
        bool viewFails;
        std::size_t size;
    };
    const Case cases[] = {
        {"no mapping", true, false, 70000},
        {"no view", false, true, 70000},
        {"a file of one byte, one read of one byte", true, false, 1},
        {"an empty file", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plan.mappingFails = c.mappingFails;
        plan.viewFails = c.viewFails;
        plan.reads = 0;
        plan.events.clear();
        std::string bytes(c.size, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 13 + 1);
        const fixture::WholeFile file = fixture::readWhole(write("X.CAP", bytes));
        ASSERT_EQ(file.status, LoadStatus::loaded);
        EXPECT_TRUE(file.bytes == bytes);
        EXPECT_EQ(file.loadsWhileRead, 1u);
        EXPECT_EQ(plan.reads > 0, c.size > 0);
        EXPECT_EQ(std::count(plan.events.begin(), plan.events.end(), "map a view"), 0);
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

// A program of Wine's host may shorten a file that the tool holds mapped, as no Windows program can: the scan
// that touches the pages past the new end fails to read and says so, and the view, the mapping and the file are
// closed all the same.
TEST_F(Win32Layer, FileShortenedWhileMappedIsAReadFailure)
{
    if (!underForeignHost())
        SKIP_WHERE_UNAVAILABLE("no host system here that could shorten a file the tool holds");
    const std::size_t size = 4 * 4096 + 100;
    const std::string path =
        write("X.CAP", fixture::image(size, {{size - 157, fixture::biosTag()}, {size - 12, fixture::nameField("A")}}));
    bool shortened = false;
    plan.afterMap = [&] { shortened = runHostCommand({"truncate", "-s", "0", hostPath(path)}); };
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

namespace {

// A drive that goes away under a view raises an in-page error for the address that could not be read in, which is
// raised here by hand, as no drive here goes away on demand.
void raisePageError(const unsigned char* at)
{
    const ULONG_PTR details[] = {0, reinterpret_cast<ULONG_PTR>(at), static_cast<ULONG_PTR>(0xC000009DL)};
    RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, details);
}

int pageErrorsPassedOn = 0;

// The last handler of the test program, which takes the in-page errors that the layer's guard passed on.
LONG CALLBACK takePassedOnPageError(EXCEPTION_POINTERS* exception)
{
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_IN_PAGE_ERROR)
        return EXCEPTION_CONTINUE_SEARCH;
    ++pageErrorsPassedOn;
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

// An in-page error inside the view being read ends the reader and is a read failure; one anywhere else is none of
// the guard's and goes on to the other handlers; and without the guard's handler the file is not read at all.
TEST_F(Win32Layer, PageErrorInTheViewIsAReadFailure)
{
    struct Case {
        const char* what;
        ReadBytes reader;
        bool handlerFails;
        LoadStatus status;
        int passedOn;
    };
    static unsigned char elsewhere[16];
    const Case cases[] = {
        {"inside the view",
         [](const unsigned char* bytes, std::size_t size, void* returned) {
             raisePageError(bytes + size - 1);
             *static_cast<bool*>(returned) = true;
         },
         false, LoadStatus::readFailed, 0},
        {"outside the view",
         [](const unsigned char*, std::size_t, void* returned) {
             raisePageError(elsewhere);
             *static_cast<bool*>(returned) = true;
         },
         false, LoadStatus::loaded, 1},
        {"no handler to be had", [](const unsigned char*, std::size_t, void* returned) {
             *static_cast<bool*>(returned) = true;
         },
         true, LoadStatus::readFailed, 0},
    };
    PVOID last = AddVectoredExceptionHandler(0, takePassedOnPageError);
    ASSERT_NE(last, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plan.handlerFails = c.handlerFails;
        pageErrorsPassedOn = 0;
        bool returned = false;
        unsigned nameCount = 0;
        FileIdentity identity{};
        EXPECT_EQ(readWholeFile(write("X.CAP", std::string(8192, 'x')).c_str(), c.reader, &returned, &nameCount,
                                &identity),
                  c.status);
        EXPECT_EQ(returned, c.status == LoadStatus::loaded);
        EXPECT_EQ(pageErrorsPassedOn, c.passedOn);
        expectAllClosed();
    }
    RemoveVectoredExceptionHandler(last);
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
// name (case aside). Nothing of a link is mapped or read. Where the final path cannot be had, the attributes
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
    };
    const Case cases[] = {
        {"the file itself", L"", false, false, LoadStatus::loaded},
        {"the file itself, its name in another case", folderPath + L"\\x.cap", false, false, LoadStatus::loaded},
        {"another file of the folder", folderPath + L"\\OTHER.BIN", false, false, LoadStatus::link},
        {"a file of that name in another folder", parentPath + L"\\X.CAP", false, false, LoadStatus::link},
        {"a reparse point", L"", false, true, LoadStatus::link},
        {"no final path", L"", true, false, LoadStatus::loaded},
        {"no final path, a reparse point", L"", true, true, LoadStatus::link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plan.finalPaths.clear();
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
        EXPECT_EQ(file.status, c.status);
        EXPECT_EQ(file.readerReturned, c.status == LoadStatus::loaded);
        if (c.status == LoadStatus::link) {
            EXPECT_EQ(plan.reads, 0);
            EXPECT_EQ(std::count(plan.events.begin(), plan.events.end(), "map the file"), 0);
        }
        expectAllClosed();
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

// A rename within one folder never needs a copy, and none is allowed: with one, Wine moves what a link leads to
// from another drive by copying it and deleting it there.
TEST_F(Win32Layer, RenameNeverCopies)
{
    const std::string capsule = write("X.CAP", "capsule");
    ASSERT_EQ(renameNoReplace(capsule.c_str(), pathOf("NEW.CAP").c_str()), RenameStatus::renamed);
    ASSERT_EQ(plan.moveFlags.size(), 1u);
    EXPECT_EQ(plan.moveFlags[0] & (MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING), 0u);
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
        const LoadStatus status = readWholeFile(
            pathOf(c.name).c_str(), [](const unsigned char*, std::size_t, void*) {}, nullptr, &nameCount, &identity,
            &why);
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
