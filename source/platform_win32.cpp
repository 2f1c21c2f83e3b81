// The platform services on Windows, through the kernel's ANSI calls and the C runtime.
#include "platform.h"

#include "loaded_file.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char pathSeparator = '\\';

void startPlatform()
{
}

bool readExecutablePath(char path[pathCapacity])
{
    // A result that fills the whole limit has been cut, and its folder would be another one than the tool's.
    const DWORD length = GetModuleFileNameA(nullptr, path, executablePathLimit);
    return length > 0 && length < executablePathLimit;
}

struct CapListing {
    HANDLE find;
    WIN32_FIND_DATAA data;
    bool pending;  // data holds an entry that has not been handed out yet
};

CapListing* openCapListing(const char* folder)
{
    char pattern[pathCapacity];
    const int length = std::snprintf(pattern, sizeof pattern, "%s\\*.CAP", folder);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof pattern)
        return nullptr;
    auto* listing = static_cast<CapListing*>(std::calloc(1, sizeof(CapListing)));
    if (listing == nullptr)
        return nullptr;
    listing->find = FindFirstFileA(pattern, &listing->data);
    if (listing->find == INVALID_HANDLE_VALUE) {
        std::free(listing);
        return nullptr;
    }
    listing->pending = true;
    return listing;
}

bool nextCapEntry(CapListing* listing, char name[pathCapacity])
{
    if (!listing->pending && !FindNextFileA(listing->find, &listing->data))
        return false;
    listing->pending = false;
    std::memcpy(name, listing->data.cFileName, pathCapacity);
    name[pathCapacity - 1] = '\0';
    return true;
}

void closeCapListing(CapListing* listing)
{
    FindClose(listing->find);
    std::free(listing);
}

unsigned char* allocateLoadBuffer(std::size_t size)
{
    return static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
}

namespace {

std::int64_t readFromHandle(void* source, unsigned char* bytes, std::size_t count)
{
    // A loadable file is smaller than 4 GiB, so one read's count always fits a DWORD.
    DWORD got = 0;
    if (!ReadFile(*static_cast<HANDLE*>(source), bytes, static_cast<DWORD>(count), &got, nullptr))
        return -1;
    return got;
}

LoadStatus loadOpenHandle(HANDLE file, LoadedFile* loaded)
{
    // Pipes and character devices open too, but only a file on disk is a capsule.
    if (GetFileType(file) != FILE_TYPE_DISK)
        return LoadStatus::openFailed;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0)
        return LoadStatus::readFailed;
    return loadOpenFile(static_cast<std::uint64_t>(size.QuadPart), readFromHandle, &file, loaded);
}

}  // namespace

LoadStatus loadWholeFile(const char* path, LoadedFile* file)
{
    // No sharing: nobody may change or delete the file while its name is read from it.
    HANDLE handle = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LoadStatus::openFailed;
    const LoadStatus status = loadOpenHandle(handle, file);
    CloseHandle(handle);
    return status;
}

RenameStatus renameNoReplace(const char* oldPath, const char* newPath)
{
    // The C runtime's rename moves without MOVEFILE_REPLACE_EXISTING, so an existing file is never replaced.
    if (std::rename(oldPath, newPath) == 0)
        return RenameStatus::renamed;
    return errno == EEXIST ? RenameStatus::targetExists : RenameStatus::failed;
}

void waitForKey()
{
    std::fflush(stdout);
    std::system("pause");
}
