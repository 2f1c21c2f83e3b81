// The platform services on POSIX systems (Linux, and macOS where it differs).
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2 and RENAME_NOREPLACE
#endif

#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

const char pathSeparator = '/';

static_assert(PATH_MAX <= pathCapacity, "a path buffer holds the longest path the system allows");

namespace {

ConsoleCharset chosenCharset = ConsoleCharset::ascii;

// Decides as GNU ls does: the user's locale says whether the terminal takes UTF-8; under any other character set
// a UTF-8 continuation byte such as 0x9B would be a control on an 8-bit terminal, so only ASCII is shown as is.
void chooseConsoleCharset()
{
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    chosenCharset = utf8 ? ConsoleCharset::utf8 : ConsoleCharset::ascii;
}

}  // namespace

void startPlatform()
{
    chooseConsoleCharset();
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
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0 || static_cast<std::size_t>(length) >= PATH_MAX)
        return false;
    path[length] = '\0';
    return true;
#endif
}

struct CapListing {
    DIR* directory;
};

CapListing* openCapListing(const char* folder)
{
    DIR* directory = opendir(folder);
    if (directory == nullptr)
        return nullptr;
    auto* listing = static_cast<CapListing*>(std::calloc(1, sizeof(CapListing)));
    if (listing == nullptr) {
        closedir(directory);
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
        const dirent* entry = readdir(listing->directory);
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
    closedir(listing->directory);
    std::free(listing);
}

namespace {

// Beyond this a file's size no longer fits the 32-bit count that capsule images are read with.
constexpr std::uint64_t loadLimit = std::uint64_t{1} << 32;

// A single read returns at most about 2 GiB on Linux, and any read may return less than asked.
bool readAll(int fd, unsigned char* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Memory for a whole file, not zero-filled: every byte of it is overwritten by the read or the load fails.
// Large buffers are laid on huge pages where the system offers them, so that faulting them in costs a few
// dozen page faults instead of thousands; that fault cost is most of the load besides the copy itself.
unsigned char* loadBuffer(std::size_t size)
{
#if defined(MADV_HUGEPAGE)
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    if (size >= hugePage) {
        void* memory = nullptr;
        if (posix_memalign(&memory, hugePage, size) != 0)
            return nullptr;
        madvise(memory, size, MADV_HUGEPAGE);
        return static_cast<unsigned char*>(memory);
    }
#endif
    return static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
}

LoadStatus loadOpenFile(int fd, LoadedFile* file)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return LoadStatus::openFailed;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size >= loadLimit)
        return LoadStatus::readFailed;
    unsigned char* bytes = loadBuffer(static_cast<std::size_t>(size));
    if (bytes == nullptr)
        return LoadStatus::readFailed;
    if (!readAll(fd, bytes, static_cast<std::size_t>(size))) {
        std::free(bytes);
        return LoadStatus::readFailed;
    }
    file->bytes = bytes;
    file->size = static_cast<std::size_t>(size);
    return LoadStatus::loaded;
}

}  // namespace

LoadStatus loadWholeFile(const char* path, LoadedFile* file)
{
    // O_NONBLOCK keeps a FIFO that bears a capsule's name from blocking the open; fstat then turns it away.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return LoadStatus::openFailed;
    const LoadStatus status = loadOpenFile(fd, file);
    close(fd);
    return status;
}

void releaseLoadedFile(LoadedFile* file)
{
    std::free(file->bytes);
    file->bytes = nullptr;
    file->size = 0;
}

namespace {

bool pathExists(const char* path)
{
    struct stat info {};
    return lstat(path, &info) == 0;
}

// For file systems that know no exclusive rename: a hard link fails rather than replace, and the old name
// goes only once the new one exists.
RenameStatus renameByLink(const char* oldPath, const char* newPath)
{
    if (link(oldPath, newPath) != 0)
        return errno == EEXIST ? RenameStatus::targetExists : RenameStatus::failed;
    if (unlink(oldPath) != 0) {
        unlink(newPath);
        return RenameStatus::failed;
    }
    return RenameStatus::renamed;
}

}  // namespace

RenameStatus renameNoReplace(const char* oldPath, const char* newPath)
{
#if defined(__APPLE__)
    if (renamex_np(oldPath, newPath, RENAME_EXCL) == 0)
        return RenameStatus::renamed;
    const bool flagRefused = errno == ENOTSUP || errno == EINVAL;
#else
    if (renameat2(AT_FDCWD, oldPath, AT_FDCWD, newPath, RENAME_NOREPLACE) == 0)
        return RenameStatus::renamed;
    const bool flagRefused = errno == EINVAL || errno == ENOSYS || errno == ENOTSUP;
#endif
    if (errno == EEXIST)
        return RenameStatus::targetExists;
    if (!flagRefused)
        return RenameStatus::failed;
    // A plain rename would replace an existing file, so it is never the fallback.
    if (pathExists(newPath))
        return RenameStatus::targetExists;
    return renameByLink(oldPath, newPath);
}

void waitForKey()
{
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);
    termios saved {};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        // One key, unechoed and without Enter; signals are off too, so that Ctrl+C counts as a key and the
        // terminal is always given back as it was.
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
            return;
    }
    // Redirected input gives its next byte as the key, and end of input ends the wait at once.
    char key = 0;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}
