// The floors of the tool's work for bench/whole-run: every *.CAP file of the current folder read in one of the
// ways below, one memchr pass over its bytes and its rename to the name in its last 12 bytes, with nothing said
// about it; or nothing at all, an empty process.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Way { none, streamed, mapped };

// A byte that a worst-case capsule does not hold, so that the pass goes to the end, as the scan does.
constexpr int absentByte = 0xFF;

// The name a bench capsule stores fills its last bytes, padded with NULs.
constexpr std::size_t nameFieldLength = 12;

// The piece the streamed floor reads at a time, into one buffer for the whole run: 128 KiB unless told.
constexpr std::size_t defaultPieceKib = 128;
constexpr std::size_t largestPieceKib = 64 << 10;

// The folder's *.CAP names, taken whole before the first rename, so that no renamed file comes back in the listing.
bool listCapsules(int folder, std::vector<std::string>& names)
{
    DIR* listing = fdopendir(dup(folder));
    if (listing == nullptr)
        return false;
    while (const dirent* entry = readdir(listing)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length > 4 && std::strcmp(entry->d_name + length - 4, ".CAP") == 0)
            names.emplace_back(entry->d_name);
    }
    closedir(listing);
    return true;
}

std::string storedName(const unsigned char* field)
{
    const auto* end = static_cast<const unsigned char*>(std::memchr(field, 0, nameFieldLength));
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - field) : nameFieldLength;
    return {reinterpret_cast<const char*>(field), length};
}

// The file read through the one buffer a piece at a time; its stored name, or "" where it cannot be read or holds
// the absent byte after all.
std::string streamedName(int fd, std::size_t size, unsigned char* piece, std::size_t pieceSize)
{
    unsigned char tail[nameFieldLength] = {};
    std::size_t done = 0;
    bool absent = true;
    while (done < size) {
        const ssize_t got = read(fd, piece, pieceSize);
        if (got <= 0)
            return "";
        const auto length = static_cast<std::size_t>(got);
        absent = absent && std::memchr(piece, absentByte, length) == nullptr;
        if (length >= nameFieldLength) {
            std::memcpy(tail, piece + length - nameFieldLength, nameFieldLength);
        } else {
            std::memmove(tail, tail + length, nameFieldLength - length);
            std::memcpy(tail + nameFieldLength - length, piece, length);
        }
        done += length;
    }
    return absent ? storedName(tail) : "";
}

// The file mapped as the tool maps it, its pages faulted in by the pass.
std::string mappedName(int fd, std::size_t size)
{
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED)
        return "";
    madvise(mapping, size, MADV_SEQUENTIAL);
    const auto* bytes = static_cast<const unsigned char*>(mapping);
    const bool absent = std::memchr(bytes, absentByte, size) == nullptr;
    std::string name = absent ? storedName(bytes + size - nameFieldLength) : "";
    munmap(mapping, size);
    return name;
}

bool renameCapsule(int folder, const std::string& name, Way way, std::vector<unsigned char>& piece)
{
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat info {};
    std::string stored;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= static_cast<off_t>(nameFieldLength)) {
        const auto size = static_cast<std::size_t>(info.st_size);
        stored = way == Way::streamed ? streamedName(fd, size, piece.data(), piece.size()) : mappedName(fd, size);
    }
    const bool renamed =
        !stored.empty() && renameat2(folder, name.c_str(), folder, stored.c_str(), RENAME_NOREPLACE) == 0;
    close(fd);
    return renamed;
}

}  // namespace

// Usage: load_floor none | streamed [PIECE_KIB] | mapped   (in the folder of the capsules)
int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
        return 2;
    Way way = Way::none;
    if (std::strcmp(argv[1], "streamed") == 0)
        way = Way::streamed;
    else if (std::strcmp(argv[1], "mapped") == 0)
        way = Way::mapped;
    else if (std::strcmp(argv[1], "none") != 0)
        return 2;
    if (way == Way::none)
        return 0;
    const std::size_t pieceKib = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : defaultPieceKib;
    if ((argc == 3 && way != Way::streamed) || pieceKib == 0 || pieceKib > largestPieceKib)
        return 2;
    std::vector<unsigned char> piece(way == Way::streamed ? pieceKib << 10 : 0);
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> names;
    if (folder < 0 || !listCapsules(folder, names))
        return 1;
    for (const std::string& name : names) {
        if (!renameCapsule(folder, name, way, piece)) {
            std::fprintf(stderr, "load_floor: %s: not renamed\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
