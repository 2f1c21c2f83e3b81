// The platform services on Windows, through the kernel's wide calls, with names in UTF-8 on the tool's side.
#include "platform.h"

#include "loaded_file.h"
#include "platform_win32_calls.h"
#include "sha256.h"
#include "unicode_text.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>

Win32Calls realWin32Calls() noexcept
{
    Win32Calls calls{};
    calls.getStdHandle = ::GetStdHandle;
    calls.getConsoleMode = ::GetConsoleMode;
    calls.writeConsoleW = ::WriteConsoleW;
    calls.getModuleFileNameW = ::GetModuleFileNameW;
    calls.getLastError = ::GetLastError;
    calls.findFirstFileW = ::FindFirstFileW;
    calls.findNextFileW = ::FindNextFileW;
    calls.findClose = ::FindClose;
    calls.createFileW = ::CreateFileW;
    calls.closeHandle = ::CloseHandle;
    calls.getFileType = ::GetFileType;
    calls.getFileInformationByHandle = ::GetFileInformationByHandle;
    calls.getFileInformationByHandleEx = ::GetFileInformationByHandleEx;
    calls.readFile = ::ReadFile;
    calls.getFileAttributesW = ::GetFileAttributesW;
    calls.getFileAttributesExW = ::GetFileAttributesExW;
    calls.moveFileExW = ::MoveFileExW;
    calls.formatMessageW = ::FormatMessageW;
    calls.setFileInformationByHandle = ::SetFileInformationByHandle;
    calls.getFinalPathNameByHandleW = ::GetFinalPathNameByHandleW;
    calls.lcMapStringEx = ::LCMapStringEx;
    calls.createMutexW = ::CreateMutexW;
    calls.waitForSingleObject = ::WaitForSingleObject;
    calls.releaseMutex = ::ReleaseMutex;
    calls.sleep = ::Sleep;
    calls.system = std::system;
    return calls;
}

Win32Calls win32Calls = realWin32Calls();

const char pathSeparator = '\\';

namespace {

// The classic limits, in UTF-16 units and without the terminator: any path the tool uses, and the executable's
// own path, which is read with a buffer of 256 units.
constexpr std::size_t pathLimit = 259;
constexpr std::size_t executablePathLimit = 255;

static_assert(3 * pathLimit + 1 <= pathCapacity, "a path buffer holds the UTF-8 form of the longest path");
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows speaks UTF-16");
static_assert(listedNameCapacity >= MAX_PATH, "a listed name fits the portable conversion");

// Every path goes to the system in the form that it takes as it stands: \\?\ before a drive's path, \\?\UNC\ in
// place of the \\ of a share's. The system then reads no part of it as a device (a file named nul.CAP, COM1.CAP
// or AUX.CAP is read and renamed like any other, and no device is ever opened), drops no trailing dot or space and
// resolves no . or .., so the path must be absolute and spelt with backslashes alone. The classic limit still
// holds for the path as given; its system form is up to six units longer.
constexpr wchar_t systemPathPrefix[] = L"\\\\?\\";
constexpr wchar_t systemSharePrefix[] = L"\\\\?\\UNC\\";
constexpr std::size_t systemPathLimit = pathLimit + (std::size(systemSharePrefix) - 1) - 2;

using WidePath = wchar_t[systemPathLimit + 1];

// The lock of a folder is a mutex in the session's own namespace, named by this prefix and the 64 hexadecimal
// digits of the folder's digest.
constexpr wchar_t folderLockPrefix[] = L"Local\\corvantelis-folder-";
constexpr std::size_t folderLockNameCapacity = sizeof folderLockPrefix / sizeof(wchar_t) + 2 * sha256Size;

// Whether units, from its start, begins with prefix.
bool beginsWith(const char16_t* units, const wchar_t* prefix)
{
    for (std::size_t i = 0; prefix[i] != L'\0'; ++i) {
        if (units[i] != static_cast<char16_t>(prefix[i]))
            return false;
    }
    return true;
}

bool isDriveLetter(char16_t unit)
{
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

// The system form of a UTF-8 path, exactly and within the classic limit: a drive's absolute path (D:\..., or D:
// alone for its root, as a folder cut from a path at the root is left) or a share's (\\server\share\...), with
// / read as \ and its . and .. parts and empty ones resolved as the classic parsing resolves them, or a path in the
// system form already, taken as it stands. False for a path that is longer, not well-formed UTF-8, relative to a
// current folder (X.CAP, \X.CAP, D:X.CAP), of a device (\\.\...) or with a .. above its root: such a path is
// refused whole rather than cut or spelt another way.
bool widen(const char* path, WidePath wide)
{
    char16_t units[pathLimit + 1];
    if (!utf8ToUtf16(path, units, pathLimit + 1))
        return false;
    std::size_t length = 0;
    if (beginsWith(units, systemPathPrefix)) {
        for (; units[length] != u'\0'; ++length)
            wide[length] = static_cast<wchar_t>(units[length]);
        wide[length] = L'\0';
        return true;
    }
    for (std::size_t i = 0; units[i] != u'\0'; ++i) {
        if (units[i] == u'/')
            units[i] = u'\\';
    }
    std::size_t at = 0;  // where the parts after the root begin in units
    if (isDriveLetter(units[0]) && units[1] == u':' && (units[2] == u'\\' || units[2] == u'\0')) {
        for (; systemPathPrefix[length] != L'\0'; ++length)
            wide[length] = systemPathPrefix[length];
        wide[length++] = static_cast<wchar_t>(units[0]);
        wide[length++] = L':';
        at = 2;
    } else if (units[0] == u'\\' && units[1] == u'\\' && units[2] != u'\\' && units[2] != u'\0' &&
               units[2] != u'.' && units[2] != u'?') {
        // \\server\share: both are names, and the share is the root that no .. goes above.
        for (; systemSharePrefix[length] != L'\0'; ++length)
            wide[length] = systemSharePrefix[length];
        at = 2;
        for (int name = 0; name < 2; ++name) {
            if (name == 1)
                wide[length++] = L'\\';
            const std::size_t start = at;
            while (units[at] != u'\\' && units[at] != u'\0')
                wide[length++] = static_cast<wchar_t>(units[at++]);
            if (at == start)
                return false;
            if (name == 0 && units[at++] != u'\\')
                return false;
        }
    } else {
        return false;
    }
    // The parts after the root, each written after a separator; . goes, .. takes the part before it away.
    const std::size_t rootLength = length;
    while (units[at] != u'\0') {
        while (units[at] == u'\\')
            ++at;
        const std::size_t start = at;
        while (units[at] != u'\\' && units[at] != u'\0')
            ++at;
        const std::size_t partLength = at - start;
        if (partLength == 0 || (partLength == 1 && units[start] == u'.'))
            continue;
        if (partLength == 2 && units[start] == u'.' && units[start + 1] == u'.') {
            if (length == rootLength)
                return false;
            while (wide[length - 1] != L'\\')
                --length;
            --length;
            continue;
        }
        wide[length++] = L'\\';
        for (std::size_t i = start; i < at; ++i)
            wide[length++] = static_cast<wchar_t>(units[i]);
    }
    // A drive's root keeps its separator: \\?\D: names the volume itself.
    if (length == rootLength && wide[length - 1] == L':')
        wide[length++] = L'\\';
    wide[length] = L'\0';
    return true;
}

// Copies a terminated wide text into units, the type the portable conversion takes; false when it does not fit.
bool toUnits(const wchar_t* wide, char16_t* units, std::size_t capacity)
{
    for (std::size_t i = 0; i < capacity; ++i) {
        units[i] = static_cast<char16_t>(wide[i]);
        if (wide[i] == L'\0')
            return true;
    }
    return false;
}

// Whether standard output is a console window, where text is given as UTF-16 so that every script shows; a pipe or
// file gets UTF-8 bytes instead.
bool outputIsConsole = false;
HANDLE consoleOutput = INVALID_HANDLE_VALUE;

void chooseConsoleOutput()
{
    consoleOutput = win32Calls.getStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    outputIsConsole = consoleOutput != INVALID_HANDLE_VALUE && consoleOutput != nullptr &&
                      win32Calls.getConsoleMode(consoleOutput, &mode) != 0;
}

// Writes to the console in pieces of a fixed size, each line feed after a carriage return as the C runtime
// writes it to a file, so that the console shows the same lines whichever way the text goes.
void writeToConsole(const char* text)
{
    char16_t units[consolePieceCapacity];
    wchar_t piece[consolePieceCapacity];
    std::size_t count = 0;
    while ((count = nextConsolePiece(&text, units, consolePieceCapacity)) > 0) {
        for (std::size_t i = 0; i < count; ++i)
            piece[i] = static_cast<wchar_t>(units[i]);
        DWORD written = 0;
        win32Calls.writeConsoleW(consoleOutput, piece, static_cast<DWORD>(count), &written, nullptr);
    }
}

}  // namespace

void startPlatform()
{
    chooseConsoleOutput();
}

bool isWithinPathLimit(const char* path)
{
    // The limit counts the path as given, not its longer system form.
    char16_t units[pathLimit + 1];
    return utf8ToUtf16(path, units, pathLimit + 1);
}

ConsoleCharset consoleCharset()
{
    // A console window is written in UTF-16 and a file or pipe in UTF-8, so every character can be shown.
    return ConsoleCharset::utf8;
}

void writeConsoleText(const char* text)
{
    // The user's console code page is left as it is: WriteConsoleW needs none.
    if (outputIsConsole)
        writeToConsole(text);
    else
        std::fputs(text, stdout);
}

bool readExecutablePath(char path[pathCapacity])
{
    // The call cuts a longer path to the buffer and, under Wine, leaves it unterminated; only the length tells.
    wchar_t wide[executablePathLimit + 1];
    const DWORD length = win32Calls.getModuleFileNameW(nullptr, wide, executablePathLimit + 1);
    if (length == 0 || length > executablePathLimit)
        return false;
    wide[length] = L'\0';
    char16_t units[executablePathLimit + 1];
    return toUnits(wide, units, executablePathLimit + 1) && utf16ToUtf8(units, path, pathCapacity);
}

struct CapListing {
    HANDLE find;
    WIN32_FIND_DATAW data;
    bool pending;  // data holds an entry that has not been handed out yet
};

CapListing* openCapListing(const char* folder, const char* ending)
{
    char pattern[pathCapacity];
    const int length = std::snprintf(pattern, sizeof pattern, "%s\\*%s", folder, ending);
    WidePath widePattern;
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof pattern || !widen(pattern, widePattern))
        return nullptr;
    auto* listing = static_cast<CapListing*>(std::calloc(1, sizeof(CapListing)));
    if (listing == nullptr)
        return nullptr;
    listing->find = win32Calls.findFirstFileW(widePattern, &listing->data);
    if (listing->find == INVALID_HANDLE_VALUE) {
        std::free(listing);
        return nullptr;
    }
    listing->pending = true;
    return listing;
}

bool nextCapEntry(CapListing* listing, char name[pathCapacity], bool* openable)
{
    if (!listing->pending && !win32Calls.findNextFileW(listing->find, &listing->data))
        return false;
    listing->pending = false;
    // Windows names hold no separator or colon, but Wine lists Unix names with a literal backslash as they are,
    // and joined to the folder such a name would open a file elsewhere.
    char16_t units[listedNameCapacity];
    name[0] = '\0';
    *openable = toUnits(listing->data.cFileName, units, listedNameCapacity) &&
                listedNameToUtf8(units, name, pathCapacity);
    return true;
}

void closeCapListing(CapListing* listing)
{
    win32Calls.findClose(listing->find);
    std::free(listing);
}

namespace {

std::int64_t readFromHandle(void* source, unsigned char* bytes, std::size_t count)
{
    // A loadable file is smaller than 4 GiB, so one read's count always fits a DWORD.
    DWORD got = 0;
    if (!win32Calls.readFile(*static_cast<HANDLE*>(source), bytes, static_cast<DWORD>(count), &got, nullptr))
        return -1;
    return got;
}

// Room for the final path of a folder or a file, which a link or a share may make longer than the path the tool was
// given.
constexpr DWORD finalPathCapacity = 1024;

// The final path of the open file or folder handle, in which the system has resolved links, substituted drive
// letters and short 8.3 names; its length, or 0 when it cannot be had whole.
DWORD finalPathOf(HANDLE handle, wchar_t finalPath[finalPathCapacity])
{
    const DWORD length = win32Calls.getFinalPathNameByHandleW(handle, finalPath, finalPathCapacity,
                                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return length < finalPathCapacity ? length : 0;
}

// The final path of a folder, as finalPathOf gives it; 0 when it cannot be had.
DWORD folderFinalPath(const wchar_t* folder, wchar_t finalPath[finalPathCapacity])
{
    // Unlike a look at a name, this open follows a link: the folder it leads to is the one worked in.
    HANDLE handle = win32Calls.createFileW(folder, FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    const DWORD length = finalPathOf(handle, finalPath);
    win32Calls.closeHandle(handle);
    return length;
}

// The path of a folder as the system opens it: a drive's root is D: with its separator, since D: alone names the
// current folder of that drive. length is the folder's own and stays within the path limit.
void endFolder(WidePath folder, std::size_t length)
{
    if (length > 0 && folder[length - 1] == L':' && length < pathLimit)
        folder[length++] = L'\\';
    folder[length] = L'\0';
}

// The folder that holdFolder keeps at hand: its path as the run's paths spell it and its final path, which every
// look at a file of the folder compares with that file's own. Asked once a run rather than at every look: Wine
// answers the question through its mount manager, dozens of requests each time.
struct HeldFolder {
    WidePath folder;
    wchar_t finalPath[finalPathCapacity];
    DWORD finalLength;  // 0 while none is held
};

HeldFolder heldFolder{};

// Whether two paths name one place, in the system's upper case, since case tells no two names apart here.
bool samePathIgnoringCase(const wchar_t* a, DWORD aLength, const wchar_t* b, DWORD bLength)
{
    if (aLength != bLength)
        return false;
    wchar_t foldedA[finalPathCapacity];
    wchar_t foldedB[finalPathCapacity];
    const int length = static_cast<int>(aLength);
    return win32Calls.lcMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, a, length, foldedA,
                                    static_cast<int>(finalPathCapacity), nullptr, nullptr, 0) == length &&
           win32Calls.lcMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, b, length, foldedB,
                                    static_cast<int>(finalPathCapacity), nullptr, nullptr, 0) == length &&
           std::wmemcmp(foldedA, foldedB, aLength) == 0;
}

// Whether the file that a handle opened for path lies elsewhere than path's folder under path's last part: Wine
// shows a link of its Unix host as the plain file it leads to, with no reparse point to see, and opens that file
// even where it is asked for the link itself, so only where the file really is tells. Where either final path
// cannot be had, nothing is known to lie elsewhere, and the handle's attributes decide alone.
bool liesElsewhere(HANDLE handle, const wchar_t* path)
{
    const wchar_t* separator = std::wcsrchr(path, L'\\');
    if (separator == nullptr)
        return false;
    WidePath folder;
    const auto folderLength = static_cast<std::size_t>(separator - path);
    std::wmemcpy(folder, path, folderLength);
    endFolder(folder, folderLength);
    wchar_t expected[finalPathCapacity];
    DWORD expectedLength = 0;
    if (heldFolder.finalLength != 0 && std::wcscmp(folder, heldFolder.folder) == 0) {
        expectedLength = heldFolder.finalLength;
        std::wmemcpy(expected, heldFolder.finalPath, expectedLength);
    } else {
        expectedLength = folderFinalPath(folder, expected);
    }
    const wchar_t* name = separator + 1;
    const std::size_t nameLength = std::wcslen(name);
    if (expectedLength == 0 || expectedLength + 1 + nameLength >= finalPathCapacity)
        return false;
    if (expected[expectedLength - 1] != L'\\')
        expected[expectedLength++] = L'\\';
    std::wmemcpy(expected + expectedLength, name, nameLength + 1);
    expectedLength += static_cast<DWORD>(nameLength);
    wchar_t opened[finalPathCapacity];
    const DWORD openedLength = finalPathOf(handle, opened);
    return openedLength != 0 && !samePathIgnoringCase(expected, expectedLength, opened, openedLength);
}

}  // namespace

void holdFolder(const char* folder)
{
    releaseFolder();
    if (!widen(folder, heldFolder.folder))
        return;
    endFolder(heldFolder.folder, std::wcslen(heldFolder.folder));
    heldFolder.finalLength = folderFinalPath(heldFolder.folder, heldFolder.finalPath);
}

void releaseFolder()
{
    heldFolder.finalLength = 0;
}

namespace {

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

LoadStatus readOpenHandle(HANDLE file, const wchar_t* path, TakePiece take, void* context, unsigned* nameCount,
                          FileIdentity* identity, OpenFailure* why)
{
    // A link is looked at before anything else, so that one leading to a pipe or a device says what it is.
    if (liesElsewhere(file, path))
        return LoadStatus::link;
    // Pipes and character devices open too, but only a file on disk is a capsule.
    if (win32Calls.getFileType(file) != FILE_TYPE_DISK) {
        *why = OpenFailure::notRegularFile;
        return LoadStatus::openFailed;
    }
    // One call gives the size and the number of names, which the run needs to tell a cut-off move.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!win32Calls.getFileInformationByHandle(file, &info))
        return LoadStatus::readFailed;
    // Opened as a reparse point itself, a link of Windows shows as one in its own attributes; any reparse point
    // counts, since what it leads to lies outside the folder's own files.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return LoadStatus::link;
    // Read through the handle, not mapped: the file is kept as it was opened by the handle's refusal to share, and
    // a drive gone midway ends a read with an error rather than faulting in a view.
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    const LoadStatus status = readOpenFile(size, readFromHandle, &file, take, context);
    if (status == LoadStatus::loaded) {
        *nameCount = info.nNumberOfLinks;
        *identity = identityOf(info);
    }
    return status;
}

// Whether nothing bears the path any more; a path that cannot be looked at for another reason is not gone.
bool isGone(const wchar_t* path)
{
    if (win32Calls.getFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD error = win32Calls.getLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Whether the folder lists an entry spelt exactly as the path's last part. Windows finds a file under any spelling
// of its name, and only the listing tells whether that spelling is an entry of its own.
bool isListedAsSpelt(const wchar_t* path)
{
    WIN32_FIND_DATAW data{};
    HANDLE find = win32Calls.findFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    win32Calls.findClose(find);
    const wchar_t* name = std::wcsrchr(path, L'\\');
    return std::wcscmp(data.cFileName, name != nullptr ? name + 1 : path) == 0;
}

// Opens a name itself, never what a link leads to, with full sharing, so that no other program is kept out by the look.
HANDLE openToLookAt(const wchar_t* path, DWORD access)
{
    return win32Calls.createFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The volume, file index and link count of the file a name bears, looked at without keeping anybody out.
bool lookAt(const wchar_t* path, BY_HANDLE_FILE_INFORMATION* info)
{
    HANDLE handle = openToLookAt(path, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool known = win32Calls.getFileInformationByHandle(handle, info) != 0;
    win32Calls.closeHandle(handle);
    return known;
}

// Why the open of path failed with error: a folder opens only for its attributes, and so is refused as a file
// that this user may not read would be.
OpenFailure openFailureOf(DWORD error, const wchar_t* path)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return OpenFailure::inUse;
    case ERROR_ACCESS_DENIED: {
        const DWORD attributes = win32Calls.getFileAttributesW(path);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? OpenFailure::notRegularFile
                   : OpenFailure::noPermission;
    }
    case ERROR_FILENAME_EXCED_RANGE:
        return OpenFailure::pathTooLong;
    default:
        return OpenFailure::other;
    }
}

}  // namespace

LoadStatus readFilePieces(const char* path, TakePiece take, void* context, unsigned* nameCount,
                          FileIdentity* identity, OpenFailure* whyNotOpened)
{
    OpenFailure why = OpenFailure::pathTooLong;
    LoadStatus status = LoadStatus::openFailed;
    WidePath widePath;
    if (widen(path, widePath)) {
        // No sharing: nobody may change or delete the file while its name is read from it. A link is opened as
        // itself, never what it leads to, and the handle is what is judged, whatever the name bears by then.
        HANDLE handle = win32Calls.createFileW(widePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            why = openFailureOf(win32Calls.getLastError(), widePath);
        } else {
            why = OpenFailure::other;
            status = readOpenHandle(handle, widePath, take, context, nameCount, identity, &why);
            win32Calls.closeHandle(handle);
        }
    }
    if (status == LoadStatus::openFailed && whyNotOpened != nullptr)
        *whyNotOpened = why;
    return status;
}

namespace {

// Which refusal error is, as the run tells it.
RenameRefusal renameRefusalOf(DWORD error)
{
    switch (error) {
    case ERROR_WRITE_PROTECT:
        return RenameRefusal::readOnly;
    case ERROR_ACCESS_DENIED:
        return RenameRefusal::noPermission;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return RenameRefusal::noRoom;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return RenameRefusal::inUse;
    default:
        return RenameRefusal::other;
    }
}

// The system's own words for error in UTF-8, without the line end and the stop at their end; empty where it has none
// or they do not fit.
void writeSystemWords(DWORD error, char* words, std::size_t capacity)
{
    words[0] = '\0';
    constexpr DWORD wideCapacity = systemWordsCapacity / 2;
    wchar_t wide[wideCapacity] = {};
    DWORD length = win32Calls.formatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                             error, 0, wide, wideCapacity, nullptr);
    if (length >= wideCapacity)
        return;
    while (length > 0 && std::wcschr(L"\r\n .", wide[length - 1]) != nullptr)
        --length;
    wide[length] = L'\0';
    char16_t units[wideCapacity];
    if (!toUnits(wide, units, wideCapacity) || !utf16ToUtf8(units, words, capacity))
        words[0] = '\0';
}

// A rename that failed with error, with fault, where given, saying why.
RenameStatus failedWith(DWORD error, RenameFault* fault)
{
    if (fault != nullptr) {
        fault->refusal = renameRefusalOf(error);
        writeSystemWords(error, fault->systemWords, sizeof fault->systemWords);
    }
    return RenameStatus::failed;
}

}  // namespace

RenameStatus renameNoReplace(const char* oldPath, const char* newPath, RenameFault* fault)
{
    WidePath wideOld;
    WidePath wideNew;
    if (!widen(oldPath, wideOld) || !widen(newPath, wideNew))
        return failedWith(ERROR_FILENAME_EXCED_RANGE, fault);
    // Without MOVEFILE_REPLACE_EXISTING an existing file is never replaced; the move fails instead. Without
    // MOVEFILE_COPY_ALLOWED nothing is ever copied: a rename within one folder never needs a copy, and with it Wine
    // copies what a link leads to from another drive and deletes it there.
    if (win32Calls.moveFileExW(wideOld, wideNew, 0))
        return RenameStatus::renamed;
    const DWORD error = win32Calls.getLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return RenameStatus::targetExists;
    return isGone(wideOld) ? RenameStatus::sourceGone : failedWith(error, fault);
}

SecondNameStatus removeSecondName(const char* oldPath, const char* newPath)
{
    WidePath wideOld;
    WidePath wideNew;
    if (!widen(oldPath, wideOld) || !widen(newPath, wideNew))
        return SecondNameStatus::notSecondName;
    // The old name is looked at and removed through one handle, so that the file checked is the file removed; a
    // name that cannot be opened for removal could not be moved either, and the rename then says so. It is looked
    // at first: a file of one name, as nearly every capsule is, needs no look at a new name that does not exist,
    // which Wine answers only by reading the whole folder.
    // A reparse point under either name (a mount point, a link) shows what lies elsewhere, and is no second name.
    HANDLE oldHandle = openToLookAt(wideOld, DELETE | FILE_READ_ATTRIBUTES);
    if (oldHandle == INVALID_HANDLE_VALUE)
        return isGone(wideOld) ? SecondNameStatus::oldGone : SecondNameStatus::notSecondName;
    BY_HANDLE_FILE_INFORMATION oldInfo{};
    BY_HANDLE_FILE_INFORMATION newInfo{};
    SecondNameStatus status = SecondNameStatus::notSecondName;
    if (win32Calls.getFileInformationByHandle(oldHandle, &oldInfo) &&
        (oldInfo.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        oldInfo.nNumberOfLinks >= 2 && isListedAsSpelt(wideNew) && lookAt(wideNew, &newInfo) &&
        (newInfo.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
        oldInfo.dwVolumeSerialNumber == newInfo.dwVolumeSerialNumber &&
        oldInfo.nFileIndexHigh == newInfo.nFileIndexHigh && oldInfo.nFileIndexLow == newInfo.nFileIndexLow) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        status = win32Calls.setFileInformationByHandle(oldHandle, FileDispositionInfo, &disposition,
                                                       sizeof disposition)
                     ? SecondNameStatus::removed
                     : SecondNameStatus::failed;
    }
    win32Calls.closeHandle(oldHandle);
    return status;
}

bool isEmptyFile(const char* path)
{
    WidePath wide;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!widen(path, wide) || !win32Calls.getFileAttributesExW(wide, GetFileExInfoStandard, &data))
        return false;
    const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return (data.dwFileAttributes & notPlain) == 0 && data.nFileSizeHigh == 0 && data.nFileSizeLow == 0;
}

bool readFileState(const char* path, FileState* state)
{
    WidePath wide;
    if (!widen(path, wide))
        return false;
    HANDLE handle = openToLookAt(wide, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    const bool known =
        win32Calls.getFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0 &&
        win32Calls.getFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) != 0;
    win32Calls.closeHandle(handle);
    if (!known)
        return false;
    state->size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    state->changeTime = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
    return true;
}

void pauseFor(unsigned milliseconds)
{
    win32Calls.sleep(milliseconds);
}

bool isNameGone(const char* path)
{
    // The attributes of a link are its own: no reparse point is followed.
    WidePath wide;
    if (!widen(path, wide) || win32Calls.getFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD error = win32Calls.getLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

NameBears whatNameBears(const char* path, const FileIdentity& identity)
{
    WidePath wide;
    if (!widen(path, wide))
        return NameBears::unknown;
    HANDLE handle = openToLookAt(wide, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE)
        return isGone(wide) ? NameBears::nothing : NameBears::unknown;
    BY_HANDLE_FILE_INFORMATION info{};
    NameBears bears = NameBears::unknown;
    if (win32Calls.getFileInformationByHandle(handle, &info)) {
        const FileIdentity named = identityOf(info);
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || liesElsewhere(handle, wide))
            bears = NameBears::link;
        else
            bears = named.volume == identity.volume && named.file == identity.file ? NameBears::sameFile
                                                                                   : NameBears::otherFile;
    }
    win32Calls.closeHandle(handle);
    return bears;
}

namespace {

// Every copy of the tool names the lock of one folder alike, however it was reached: by the folder's final path,
// in which the system has resolved links, substituted drive letters and short 8.3 names, in upper case, since the
// case of a path tells no two folders apart. The path goes in as its digest, since an object's name may hold no
// backslash and is short.
bool nameFolderLock(const char* folder, wchar_t name[folderLockNameCapacity])
{
    WidePath wideFolder;
    if (!widen(folder, wideFolder))
        return false;
    wchar_t finalPath[finalPathCapacity];
    const DWORD length = folderFinalPath(wideFolder, finalPath);
    if (length == 0)
        return false;
    wchar_t folded[finalPathCapacity];
    const int foldedLength =
        win32Calls.lcMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, finalPath, static_cast<int>(length), folded,
                                 static_cast<int>(finalPathCapacity), nullptr, nullptr, 0);
    if (foldedLength <= 0)
        return false;
    unsigned char bytes[2 * finalPathCapacity];
    const auto unitCount = static_cast<std::size_t>(foldedLength);
    for (std::size_t i = 0; i < unitCount; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(folded[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(folded[i] >> 8);
    }
    unsigned char digest[sha256Size];
    sha256(bytes, 2 * unitCount, digest);
    std::size_t at = std::wcslen(folderLockPrefix);
    std::wmemcpy(name, folderLockPrefix, at);
    constexpr wchar_t hexDigits[] = L"0123456789abcdef";
    for (const unsigned char byte : digest) {
        name[at++] = hexDigits[byte >> 4];
        name[at++] = hexDigits[byte & 0xF];
    }
    name[at] = L'\0';
    return true;
}

}  // namespace

struct FolderLock {
    HANDLE mutex;
};

FolderLockStatus lockFolder(const char* folder, bool wait, FolderLock** lock)
{
    wchar_t name[folderLockNameCapacity];
    if (!nameFolderLock(folder, name))
        return FolderLockStatus::unavailable;
    HANDLE mutex = win32Calls.createMutexW(nullptr, FALSE, name);
    if (mutex == nullptr)
        return FolderLockStatus::unavailable;
    if (wait)
        std::fflush(stdout);
    // A copy that was killed while it had the lock leaves it abandoned; the next one has it as well as a free one.
    const DWORD waited = win32Calls.waitForSingleObject(mutex, wait ? INFINITE : 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        win32Calls.closeHandle(mutex);
        return waited == WAIT_TIMEOUT ? FolderLockStatus::busy : FolderLockStatus::unavailable;
    }
    auto* held = static_cast<FolderLock*>(std::calloc(1, sizeof(FolderLock)));
    if (held == nullptr) {
        win32Calls.releaseMutex(mutex);
        win32Calls.closeHandle(mutex);
        return FolderLockStatus::unavailable;
    }
    held->mutex = mutex;
    *lock = held;
    return FolderLockStatus::held;
}

void unlockFolder(FolderLock* lock)
{
    if (lock == nullptr)
        return;
    win32Calls.releaseMutex(lock->mutex);
    win32Calls.closeHandle(lock->mutex);
    std::free(lock);
}

void* allocateZeroed(std::size_t count, std::size_t size)
{
    return std::calloc(count, size);
}

void releaseMemory(void* memory)
{
    std::free(memory);
}

void waitForKey()
{
    std::fflush(stdout);
    // On a heavily loaded machine the command interpreter has been seen to fail to start now and then (system
    // gives -1 then, and nothing ran); a run that ends without its pause closes a double-clicked window before
    // the user has read it, so such a start is tried again a few times. A pause that ran is never run twice.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0)
            win32Calls.sleep(200);
        if (win32Calls.system("pause") != -1)
            return;
    }
}
