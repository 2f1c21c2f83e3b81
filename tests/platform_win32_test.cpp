// Tests of the Windows platform layer: handles counted and faults given by standing in for its Windows calls, and
// the names of one file that only Windows tells apart by case or by identity.
#include "loaded_file.h"
#include "platform.h"
#include "platform_win32_calls.h"

#include "test_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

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
    bool finalPathFails = false;
    bool finalPathTooLong = false;
    bool mutexFails = false;
    bool waitFails = false;
};

CallPlan plan;

HANDLE WINAPI trackingCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile)
{
    HANDLE handle = realWin32Calls().createFileW(path, access, share, security, disposition, flags, templateFile);
    if (handle != INVALID_HANDLE_VALUE)
        plan.openHandles[handle] = path;
    return handle;
}

BOOL WINAPI trackingCloseHandle(HANDLE handle)
{
    plan.openHandles.erase(handle);
    return realWin32Calls().closeHandle(handle);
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
    const BOOL known = realWin32Calls().getFileInformationByHandle(handle, info);
    const auto opened = plan.openHandles.find(handle);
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
    return realWin32Calls().getFinalPathNameByHandleW(handle, path, capacity, flags);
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

    // Every handle and find handle the layer opened is closed again.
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
