// The platform services on POSIX systems (Linux, and macOS where it differs).
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2 and RENAME_NOREPLACE, O_PATH
#endif

#include "platform.h"

#include "loaded_file.h"
#include "platform_posix_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace {

int realStat(const char* path, struct stat* info)
{
    return ::stat(path, info);
}

int realFstatat(int folderFd, const char* path, struct stat* info, int flags)
{
    return ::fstatat(folderFd, path, info, flags);
}

int realFstat(int fd, struct stat* info)
{
    return ::fstat(fd, info);
}

int realOpenat(int folderFd, const char* path, int flags, mode_t mode)
{
    return ::openat(folderFd, path, flags, mode);
}

int realRenameExclusive(int oldFolderFd, const char* oldPath, int newFolderFd, const char* newPath)
{
#if defined(__APPLE__)
    return renameatx_np(oldFolderFd, oldPath, newFolderFd, newPath, RENAME_EXCL);
#else
    return renameat2(oldFolderFd, oldPath, newFolderFd, newPath, RENAME_NOREPLACE);
#endif
}

int realSigaction(int signalNumber, const struct sigaction* action, struct sigaction* previous)
{
    return ::sigaction(signalNumber, action, previous);
}

// Each entry is filled by its name, as the table declares it, so that two calls of one type cannot trade places
// unseen.
constexpr PosixCalls makeRealCalls()
{
    PosixCalls calls{};
    calls.stat = realStat;
    calls.fstatat = realFstatat;
    calls.fstat = realFstat;
    calls.openat = realOpenat;
    calls.read = ::read;
    calls.close = ::close;
    calls.renameExclusive = realRenameExclusive;
    calls.renameat = ::renameat;
    calls.linkat = ::linkat;
    calls.unlinkat = ::unlinkat;
    calls.readlink = ::readlink;
    calls.opendir = ::opendir;
    calls.readdir = ::readdir;
    calls.closedir = ::closedir;
    calls.flock = ::flock;
    calls.poll = ::poll;
    calls.sigaction = realSigaction;
    calls.nanosleep = ::nanosleep;
    calls.calloc = std::calloc;
    calls.free = std::free;
    calls.isatty = ::isatty;
    calls.tcgetattr = ::tcgetattr;
    calls.tcsetattr = ::tcsetattr;
    calls.raise = ::raise;
#if defined(__linux__)
    calls.statx = ::statx;
#endif
    return calls;
}

constexpr PosixCalls realCalls = makeRealCalls();

}  // namespace

PosixCalls realPosixCalls()
{
    return realCalls;
}

PosixCalls posixCalls = realCalls;

const char pathSeparator = '/';

static_assert(PATH_MAX <= pathCapacity, "a path buffer holds the longest path the system allows");

namespace {

ConsoleCharset chosenCharset = ConsoleCharset::ascii;

// Whether a character set's name, as a locale names it after its dot, is UTF-8: the C library takes "UTF-8" and
// "utf8" in any case, with or without the hyphen.
bool isUtf8Codeset(const char* codeset, std::size_t length)
{
    char folded[6];
    std::size_t kept = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (codeset[i] == '-')
            continue;
        if (kept == sizeof folded)
            return false;
        const char c = codeset[i];
        folded[kept++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return kept == 4 && std::memcmp(folded, "utf8", 4) == 0;
}

// Decides as ls does: the user's locale says whether the terminal takes UTF-8; under any other character set a
// UTF-8 continuation byte such as 0x9B would be a control on an 8-bit terminal, so only ASCII is shown as is. The
// locale is the one the C library would take for characters (the first of LC_ALL, LC_CTYPE and LANG that is set
// and not empty), read from its name (language_TERRITORY.codeset@modifier) rather than loaded, which would open
// and map the system's locale files at every start; a name without a codeset (C, POSIX, en_US) is not UTF-8.
void chooseConsoleCharset()
{
    const char* locale = nullptr;
    static const char* const variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* variable : variables) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            locale = value;
            break;
        }
    }
    bool utf8 = false;
    if (locale != nullptr) {
        // macOS names the character set alone too (LC_CTYPE=UTF-8), which its C library takes.
        const char* dot = std::strchr(locale, '.');
        const char* codeset = dot != nullptr ? dot + 1 : locale;
        const char* modifier = std::strchr(codeset, '@');
        utf8 = isUtf8Codeset(codeset, modifier != nullptr ? static_cast<std::size_t>(modifier - codeset)
                                                          : std::strlen(codeset));
    }
    chosenCharset = utf8 ? ConsoleCharset::utf8 : ConsoleCharset::ascii;
}

}  // namespace

void startPlatform()
{
    chooseConsoleCharset();
    // Output that nobody reads any more (a pipe into a program that has quit, such as head) must neither kill the
    // tool nor stop the run: every capsule is still processed and the exit status stays 0. A write then merely
    // fails, and nothing the tool does depends on its output arriving.
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    posixCalls.sigaction(SIGPIPE, &ignoring, nullptr);
}

bool isWithinPathLimit(const char* path)
{
    return std::strlen(path) < PATH_MAX;
}

ConsoleCharset consoleCharset()
{
    return chosenCharset;
}

void writeConsoleText(const char* text)
{
    std::fputs(text, stdout);
}

bool readExecutablePath(char path[pathCapacity])
{
#if defined(__APPLE__)
    std::uint32_t size = PATH_MAX;
    if (_NSGetExecutablePath(path, &size) != 0)
        return false;
    return std::strlen(path) < PATH_MAX;
#else
    // readlink does not terminate, and a result that fills the whole limit may have been cut.
    const ssize_t length = posixCalls.readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0 || static_cast<std::size_t>(length) >= PATH_MAX)
        return false;
    path[length] = '\0';
    return true;
#endif
}

struct CapListing {
    DIR* directory;
};

CapListing* openCapListing(const char* folder, const char* /*ending*/)
{
    // A POSIX listing has no pattern of its own; every entry comes, and the run passes over the others.
    DIR* directory = posixCalls.opendir(folder);
    if (directory == nullptr)
        return nullptr;
    auto* listing = static_cast<CapListing*>(posixCalls.calloc(1, sizeof(CapListing)));
    if (listing == nullptr) {
        posixCalls.closedir(directory);
        return nullptr;
    }
    listing->directory = directory;
    return listing;
}

bool nextCapEntry(CapListing* listing, char name[pathCapacity], bool* openable)
{
    // Every byte but the slash and zero may be part of a POSIX name, so every entry listed can be opened by it.
    *openable = true;
    for (;;) {
        const dirent* entry = posixCalls.readdir(listing->directory);
        if (entry == nullptr)
            return false;
        // A name that does not fit could not be opened by its full path anyway.
        const std::size_t length = std::strlen(entry->d_name);
        if (length < pathCapacity) {
            std::memcpy(name, entry->d_name, length + 1);
            return true;
        }
    }
}

void closeCapListing(CapListing* listing)
{
    posixCalls.closedir(listing->directory);
    posixCalls.free(listing);
}

namespace {

// The folder that holdFolder keeps at hand: its path as the run spells it, and its descriptor, -1 while none is held.
struct HeldFolder {
    char path[pathCapacity];
    std::size_t length;
    int fd;
};

HeldFolder heldFolder{{}, 0, -1};

// A name as the calls on names take it.
struct Place {
    int folderFd;
    const char* name;
};

// Where path lies directly inside the held folder, its last part relative to the folder's descriptor, which spares
// the kernel a walk of the folder's path at every call and keeps each call in the folder that was listed even if
// the folder is moved meanwhile; any other path as it stands.
Place placeOf(const char* path)
{
    const std::size_t length = heldFolder.length;
    if (heldFolder.fd >= 0 && std::strncmp(path, heldFolder.path, length) == 0 && path[length] == '/' &&
        path[length + 1] != '\0' && std::strchr(path + length + 1, '/') == nullptr)
        return {heldFolder.fd, path + length + 1};
    return {AT_FDCWD, path};
}

// lstat through the call table: what path bears, a link looked at itself.
int lookAt(const char* path, struct stat* info)
{
    const Place place = placeOf(path);
    return posixCalls.fstatat(place.folderFd, place.name, info, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

void holdFolder(const char* folder)
{
    releaseFolder();
    const std::size_t length = std::strlen(folder);
    if (length >= sizeof heldFolder.path)
        return;
    const int fd = posixCalls.openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0)
        return;
    std::memcpy(heldFolder.path, folder, length + 1);
    heldFolder.length = length;
    heldFolder.fd = fd;
}

void releaseFolder()
{
    if (heldFolder.fd < 0)
        return;
    posixCalls.close(heldFolder.fd);
    heldFolder.fd = -1;
}

namespace {

std::int64_t readFromDescriptor(void* source, unsigned char* bytes, std::size_t count)
{
    const int fd = *static_cast<const int*>(source);
    for (;;) {
        const ssize_t got = posixCalls.read(fd, bytes, count);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileIdentity identityOf(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// What came of opening a capsule's name for reading: a regular file opened, a link, or anything else.
enum class Opening { opened, link, refused };

// Why an open or a look at a name failed with error, as the run tells it.
OpenFailure openFailureOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return OpenFailure::noPermission;
    case ENAMETOOLONG:
        return OpenFailure::pathTooLong;
    case EBUSY:
    case ETXTBSY:
        return OpenFailure::inUse;
    default:
        return OpenFailure::other;
    }
}

// A refused open, with why it was refused.
Opening refusedFor(OpenFailure reason, OpenFailure* why)
{
    *why = reason;
    return Opening::refused;
}

// Opening can act on what is opened: a device may start doing something (a watchdog arms itself), and a FIFO's
// writer sees a reader arrive. Where no descriptor of the name alone can be had (macOS; a Linux kernel before 3.6,
// or one without /proc), the name is looked at first, so that such a file lying there is never opened, and then
// opened without following a link and without blocking: whatever another program swaps in between the look and the
// open is turned away by its descriptor, a link before it is opened, a FIFO or device once opened and never read.
Opening openLookedAtFile(const char* path, int* fd, struct stat* opened, OpenFailure* why)
{
    struct stat named {};
    if (lookAt(path, &named) != 0)
        return refusedFor(openFailureOf(errno), why);
    if (S_ISLNK(named.st_mode))
        return Opening::link;
    if (!S_ISREG(named.st_mode))
        return refusedFor(OpenFailure::notRegularFile, why);
    const Place place = placeOf(path);
    *fd = posixCalls.openat(place.folderFd, place.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (*fd < 0)
        return errno == ELOOP ? Opening::link : refusedFor(openFailureOf(errno), why);
    const bool looked = posixCalls.fstat(*fd, opened) == 0;
    if (looked && S_ISREG(opened->st_mode) && sameFile(*opened, named))
        return Opening::opened;
    posixCalls.close(*fd);
    return refusedFor(looked && !S_ISREG(opened->st_mode) ? OpenFailure::notRegularFile : OpenFailure::other, why);
}

// Opens the regular file at path for reading, with *fd its descriptor and *opened what fstat says of it; a link is
// never followed. On Linux the name is first opened as a path alone (O_PATH), which acts on nothing, that very
// descriptor is looked at, and only a regular file is opened for reading, through the descriptor itself
// (/proc/self/fd), so that nothing another program swaps in for the entry meanwhile is ever opened.
Opening openRegularFile(const char* path, int* fd, struct stat* opened, OpenFailure* why)
{
#if defined(__APPLE__)
    return openLookedAtFile(path, fd, opened, why);
#else
    const Place place = placeOf(path);
    const int pathFd = posixCalls.openat(place.folderFd, place.name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (pathFd < 0)
        return refusedFor(openFailureOf(errno), why);
    if (posixCalls.fstat(pathFd, opened) != 0) {
        // A kernel before 3.6 cannot look at such a descriptor.
        const int error = errno;
        posixCalls.close(pathFd);
        return error == EBADF ? openLookedAtFile(path, fd, opened, why) : refusedFor(openFailureOf(error), why);
    }
    if (!S_ISREG(opened->st_mode)) {
        posixCalls.close(pathFd);
        return S_ISLNK(opened->st_mode) ? Opening::link : refusedFor(OpenFailure::notRegularFile, why);
    }
    char descriptorPath[40];
    std::snprintf(descriptorPath, sizeof descriptorPath, "/proc/self/fd/%d", pathFd);
    *fd = posixCalls.openat(AT_FDCWD, descriptorPath, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
    const int error = errno;
    posixCalls.close(pathFd);
    if (*fd >= 0)
        return Opening::opened;
    // The descriptor's own name is missing only where /proc is (a chroot, a container without it).
    return error == ENOENT ? openLookedAtFile(path, fd, opened, why) : refusedFor(openFailureOf(error), why);
#endif
}

}  // namespace

LoadStatus readFilePieces(const char* path, TakePiece take, void* context, unsigned* nameCount,
                          FileIdentity* identity, OpenFailure* whyNotOpened)
{
    int fd = -1;
    struct stat opened {};
    OpenFailure why = OpenFailure::other;
    switch (openRegularFile(path, &fd, &opened, &why)) {
    case Opening::opened:
        break;
    case Opening::link:
        return LoadStatus::link;
    case Opening::refused:
        if (whyNotOpened != nullptr)
            *whyNotOpened = why;
        return LoadStatus::openFailed;
    }
    // Read, not mapped: one buffer used again and again costs less than mapping each file, its page faults and its
    // undoing, and a file shortened while it is read ends a read early rather than faulting.
    const LoadStatus status =
        readOpenFile(static_cast<std::uint64_t>(opened.st_size), readFromDescriptor, &fd, take, context);
    if (status == LoadStatus::loaded) {
        *nameCount = static_cast<unsigned>(opened.st_nlink);
        *identity = identityOf(opened);
    }
    posixCalls.close(fd);
    return status;
}

namespace {

// Whether nothing bears path any more, as the reason a call on it failed with error.
bool isGone(int error, const char* path)
{
    struct stat info {};
    return error == ENOENT && lookAt(path, &info) != 0 && errno == ENOENT;
}

// Which refusal error is, as the run tells it.
RenameRefusal renameRefusalOf(int error)
{
    switch (error) {
    case EROFS:
        return RenameRefusal::readOnly;
    case EACCES:
    case EPERM:
        return RenameRefusal::noPermission;
    case ENOSPC:
    case EDQUOT:
        return RenameRefusal::noRoom;
    case EBUSY:
    case ETXTBSY:
        return RenameRefusal::inUse;
    default:
        return RenameRefusal::other;
    }
}

// A rename that failed with error, with fault, where given, saying why.
RenameStatus failedWith(int error, RenameFault* fault)
{
    if (fault != nullptr) {
        fault->refusal = renameRefusalOf(error);
        std::snprintf(fault->systemWords, sizeof fault->systemWords, "%s", std::strerror(error));
    }
    return RenameStatus::failed;
}

// The status of a rename refused with error: a source that is gone is told apart from every other refusal.
RenameStatus refusal(int error, const char* oldPath, RenameFault* fault)
{
    return isGone(error, oldPath) ? RenameStatus::sourceGone : failedWith(error, fault);
}

// Where the exclusive rename does not exist: the kernel lacks it, or the file system (exFAT and FAT through
// FUSE among others) does not take the flag.
bool exclusiveRenameRefused(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Where the file system has no hard links (FAT, exFAT, most FUSE file systems), or allows none more here.
bool hardLinkRefused(int error)
{
    return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK;
}

// The last way that never replaces a file: the new name is made exclusively as an empty placeholder of the tool's
// own, and the capsule is then renamed over it. Another program that writes that very name between the two calls
// loses what it wrote; no other file is ever replaced.
RenameStatus renameOverPlaceholder(const char* oldPath, const char* newPath, RenameFault* fault)
{
    const Place target = placeOf(newPath);
    const int fd = posixCalls.openat(target.folderFd, target.name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                                     S_IRUSR | S_IWUSR);
    if (fd < 0)
        return errno == EEXIST ? RenameStatus::targetExists : failedWith(errno, fault);
    struct stat made {};
    const bool madeKnown = posixCalls.fstat(fd, &made) == 0;
    posixCalls.close(fd);
    const Place source = placeOf(oldPath);
    if (posixCalls.renameat(source.folderFd, source.name, target.folderFd, target.name) == 0)
        return RenameStatus::renamed;
    const int error = errno;
    // The placeholder goes again, but only while it is still the empty file made above: whatever another
    // program has put under that name since then is its own.
    struct stat now {};
    if (madeKnown && lookAt(newPath, &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0 && sameFile(now, made))
        posixCalls.unlinkat(target.folderFd, target.name, 0);
    return refusal(error, oldPath, fault);
}

// A hard link fails rather than replace, and the old name goes only once the new one exists, so the capsule
// always has at least one of its names.
RenameStatus renameByLink(const char* oldPath, const char* newPath, RenameFault* fault)
{
    const Place source = placeOf(oldPath);
    const Place target = placeOf(newPath);
    if (posixCalls.linkat(source.folderFd, source.name, target.folderFd, target.name, 0) != 0) {
        const int error = errno;
        if (error == EEXIST)
            return RenameStatus::targetExists;
        return hardLinkRefused(error) ? renameOverPlaceholder(oldPath, newPath, fault) : refusal(error, oldPath, fault);
    }
    if (posixCalls.unlinkat(source.folderFd, source.name, 0) == 0)
        return RenameStatus::renamed;
    // An old name that is gone already was removed by another copy finishing the same move: the new name is then
    // the file's last one and stays. Any other refusal leaves the file as it was, with its old name alone.
    const int error = errno;
    if (isGone(error, oldPath))
        return RenameStatus::renamed;
    posixCalls.unlinkat(target.folderFd, target.name, 0);
    return failedWith(error, fault);
}

}  // namespace

RenameStatus renameNoReplace(const char* oldPath, const char* newPath, RenameFault* fault)
{
    // A plain rename would replace an existing file, so each way tried here fails on a taken name instead.
    const Place source = placeOf(oldPath);
    const Place target = placeOf(newPath);
    if (posixCalls.renameExclusive(source.folderFd, source.name, target.folderFd, target.name) == 0)
        return RenameStatus::renamed;
    const int error = errno;
    if (error == EEXIST)
        return RenameStatus::targetExists;
    if (!exclusiveRenameRefused(error))
        return refusal(error, oldPath, fault);
    return renameByLink(oldPath, newPath, fault);
}

namespace {

// Whether the folder of path lists an entry spelt exactly as path's last part. A file system that ignores case
// finds a file under any spelling of its name, and only the listing tells whether that spelling is an entry of
// its own.
bool isListedAsSpelt(const char* path)
{
    const char* separator = std::strrchr(path, '/');
    if (separator == nullptr)
        return false;
    char folder[pathCapacity];
    const auto folderLength = static_cast<std::size_t>(separator - path);
    std::memcpy(folder, path, folderLength);
    folder[folderLength] = '\0';
    DIR* directory = posixCalls.opendir(folderLength == 0 ? "/" : folder);
    if (directory == nullptr)
        return false;
    bool listed = false;
    while (const dirent* entry = posixCalls.readdir(directory)) {
        if (std::strcmp(entry->d_name, separator + 1) == 0) {
            listed = true;
            break;
        }
    }
    posixCalls.closedir(directory);
    return listed;
}

}  // namespace

namespace {

// Whether something is mounted on path (a file system, or a file or folder bound there): the name then shows what
// is mounted, not the folder's own entry, and one name of a file mounted over another is no second name of it.
// Where the system cannot tell, a name on another device than its folder counts; a name that cannot be looked at
// counts too, so that nothing is removed on a guess.
bool isMountPoint(const char* path)
{
#if defined(__linux__)
    struct statx info {};
    if (posixCalls.statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) == 0 &&
        (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    const char* separator = std::strrchr(path, '/');
    if (separator == nullptr)
        return true;
    char folder[pathCapacity];
    const auto folderLength = static_cast<std::size_t>(separator - path);
    std::memcpy(folder, path, folderLength);
    folder[folderLength] = '\0';
    struct stat named {};
    struct stat folderInfo {};
    return lookAt(path, &named) != 0 ||
           lookAt(folderLength == 0 ? "/" : folder, &folderInfo) != 0 || named.st_dev != folderInfo.st_dev;
}

}  // namespace

SecondNameStatus removeSecondName(const char* oldPath, const char* newPath)
{
    struct stat oldInfo {};
    if (lookAt(oldPath, &oldInfo) != 0)
        return isGone(errno, oldPath) ? SecondNameStatus::oldGone : SecondNameStatus::notSecondName;
    // One name of a file whose bytes also bear the other: removing it loses nothing. A single entry that a file
    // system ignoring case finds under both spellings is never taken for two, even when the file has other links.
    struct stat newInfo {};
    if (!S_ISREG(oldInfo.st_mode) || oldInfo.st_nlink < 2 || lookAt(newPath, &newInfo) != 0 ||
        !sameFile(oldInfo, newInfo) || !isListedAsSpelt(newPath) || isMountPoint(oldPath) ||
        isMountPoint(newPath))
        return SecondNameStatus::notSecondName;
    const Place source = placeOf(oldPath);
    if (posixCalls.unlinkat(source.folderFd, source.name, 0) == 0)
        return SecondNameStatus::removed;
    return isGone(errno, oldPath) ? SecondNameStatus::oldGone : SecondNameStatus::failed;
}

bool isEmptyFile(const char* path)
{
    struct stat info {};
    return lookAt(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

bool isNameGone(const char* path)
{
    struct stat info {};
    return lookAt(path, &info) != 0 && errno == ENOENT;
}

namespace {

// The time of the last change to a file's entry or bytes, in nanoseconds.
std::uint64_t changeTimeOf(const struct stat& info)
{
#if defined(__APPLE__)
    const timespec& changed = info.st_ctimespec;
#else
    const timespec& changed = info.st_ctim;
#endif
    return static_cast<std::uint64_t>(changed.tv_sec) * 1000000000U + static_cast<std::uint64_t>(changed.tv_nsec);
}

}  // namespace

bool readFileState(const char* path, FileState* state)
{
    struct stat info {};
    if (lookAt(path, &info) != 0)
        return false;
    state->size = static_cast<std::uint64_t>(info.st_size);
    state->changeTime = changeTimeOf(info);
    return true;
}

void pauseFor(unsigned milliseconds)
{
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (posixCalls.nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

NameBears whatNameBears(const char* path, const FileIdentity& identity)
{
    struct stat info {};
    if (lookAt(path, &info) != 0)
        return isGone(errno, path) ? NameBears::nothing : NameBears::unknown;
    if (S_ISLNK(info.st_mode))
        return NameBears::link;
    const FileIdentity bears = identityOf(info);
    return bears.volume == identity.volume && bears.file == identity.file ? NameBears::sameFile : NameBears::otherFile;
}

struct FolderLock {
    int fd;
};

FolderLockStatus lockFolder(const char* folder, bool wait, FolderLock** lock)
{
    // The lock lies on the folder itself, which every copy opens alike, and is kept by the kernel also where the
    // file system is a FUSE one; it goes with the descriptor, so a copy that is killed lets go of it.
    const int fd = posixCalls.openat(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0)
        return FolderLockStatus::unavailable;
    if (wait)
        std::fflush(stdout);
    int result = 0;
    do
        result = posixCalls.flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Any refusal but another copy's hold means that this file system keeps no such locks.
        const bool busy = errno == EWOULDBLOCK && !wait;
        posixCalls.close(fd);
        return busy ? FolderLockStatus::busy : FolderLockStatus::unavailable;
    }
    auto* held = static_cast<FolderLock*>(posixCalls.calloc(1, sizeof(FolderLock)));
    if (held == nullptr) {
        posixCalls.close(fd);
        return FolderLockStatus::unavailable;
    }
    held->fd = fd;
    *lock = held;
    return FolderLockStatus::held;
}

void unlockFolder(FolderLock* lock)
{
    if (lock == nullptr)
        return;
    // Closing the only descriptor of the lock lets go of it.
    posixCalls.close(lock->fd);
    posixCalls.free(lock);
}

namespace {

// The terminal as it was before the pause made it raw, for giving it back also when a signal ends the tool.
termios savedTerminal {};
volatile sig_atomic_t terminalIsRaw = 0;

// The signals that end the tool while it waits at a raw terminal: a kill, or the terminal going away.
constexpr int endingSignals[] = {SIGTERM, SIGHUP};

void restoreTerminalAndEnd(int signalNumber)
{
    if (terminalIsRaw != 0)
        posixCalls.tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    // The signal's own default action then ends the tool, so whoever waits for it sees how it ended.
    struct sigaction ending {};
    ending.sa_handler = SIG_DFL;
    sigemptyset(&ending.sa_mask);
    posixCalls.sigaction(signalNumber, &ending, nullptr);
    posixCalls.raise(signalNumber);
}

// How long the rest of a key's byte sequence may take to follow its first byte. Terminals send a key's bytes
// together, so this is short enough that a lone Esc still ends the pause at once.
constexpr int sequenceWaitMilliseconds = 50;

// Reads up to count bytes of standard input, waiting until some come however the input was opened: a descriptor
// that an earlier program left non-blocking would otherwise end the wait at once, and an interrupted call waits on.
ssize_t readInputWaiting(unsigned char* bytes, std::size_t count)
{
    for (;;) {
        const ssize_t got = posixCalls.read(STDIN_FILENO, bytes, count);
        if (got >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return got;
        if (errno != EINTR) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            posixCalls.poll(&input, 1, -1);
        }
    }
}

// Reads and drops whatever bytes follow within the brief wait, until none come.
void dropFollowingBytes()
{
    pollfd input {STDIN_FILENO, POLLIN, 0};
    unsigned char rest[64];
    for (;;) {
        input.revents = 0;
        const int ready = posixCalls.poll(&input, 1, sequenceWaitMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (input.revents & POLLIN) == 0)
            return;
        // Only what has arrived is read: nothing may make this wait longer than the brief one above.
        if (posixCalls.read(STDIN_FILENO, rest, sizeof rest) <= 0)
            return;
    }
}

// Reads one key from the raw terminal. Arrow and function keys arrive as an escape sequence and other keys may be
// several bytes of UTF-8: the whole of it is read, so that nothing is left for the next program to read.
void readOneKey()
{
    unsigned char first = 0;
    const ssize_t got = readInputWaiting(&first, 1);
    if (got == 1 && (first == 0x1B || first >= 0xC0))
        dropFollowingBytes();
}

// Reads one line from a terminal that could not be made raw: it gives a key only with Enter, and the whole line is
// taken, so that nothing typed before Enter is left for the shell to run. A read gives at most one line there, and
// goes on only where the line filled it.
void readOneLine()
{
    unsigned char line[64];
    ssize_t got = 0;
    do
        got = readInputWaiting(line, sizeof line);
    while (got == static_cast<ssize_t>(sizeof line) && line[sizeof line - 1] != '\n');
}

}  // namespace

void* allocateZeroed(std::size_t count, std::size_t size)
{
    return posixCalls.calloc(count, size);
}

void releaseMemory(void* memory)
{
    posixCalls.free(memory);
}

void waitForKey()
{
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);
    const bool terminal =
        posixCalls.isatty(STDIN_FILENO) != 0 && posixCalls.tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    if (!terminal) {
        // Redirected input gives its next byte as the key, and end of input ends the wait at once.
        unsigned char key = 0;
        readInputWaiting(&key, 1);
    } else {
        struct sigaction restoring {};
        restoring.sa_handler = restoreTerminalAndEnd;
        sigemptyset(&restoring.sa_mask);
        struct sigaction previous[sizeof endingSignals / sizeof endingSignals[0]] {};
        for (std::size_t i = 0; i < sizeof endingSignals / sizeof endingSignals[0]; ++i)
            posixCalls.sigaction(endingSignals[i], &restoring, &previous[i]);
        // One key, unechoed and without Enter; signals from the keyboard are off too, so that Ctrl+C counts as a
        // key and the terminal is always given back as it was.
        termios raw = savedTerminal;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        terminalIsRaw = 1;
        if (posixCalls.tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
            readOneKey();
        else
            readOneLine();
        posixCalls.tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        terminalIsRaw = 0;
        for (std::size_t i = 0; i < sizeof endingSignals / sizeof endingSignals[0]; ++i)
            posixCalls.sigaction(endingSignals[i], &previous[i], nullptr);
    }
    std::fputs("\n", stdout);
    std::fflush(stdout);
}
