// The floors of the tool's work for bench/whole-run: each named file brought into memory in one of the ways below,
// one memchr pass over its bytes and its rename, with nothing said about it; or nothing at all, an empty process.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // MAP_POPULATE
#endif

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t hugePage = std::size_t{2} << 20;

enum class Way { none, read4k, readHuge, populated, mapped };

// A byte that a worst-case capsule does not hold, so that the pass goes to the end, as the scan does.
constexpr int absentByte = 0xFF;

bool readAll(int fd, unsigned char* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, bytes + done, size - done);
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Fresh anonymous memory of size bytes on pages of 4 KiB or on huge pages, as a loader that copies would take it.
unsigned char* freshMemory(std::size_t size, bool huge)
{
    const std::size_t length = huge ? (size + hugePage - 1) / hugePage * hugePage : size;
    void* memory = nullptr;
    if (huge) {
        if (posix_memalign(&memory, hugePage, length) != 0)
            return nullptr;
        madvise(memory, length, MADV_HUGEPAGE);
    } else {
        memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return nullptr;
        madvise(memory, length, MADV_NOHUGEPAGE);
    }
    return static_cast<unsigned char*>(memory);
}

void giveBack(unsigned char* memory, std::size_t size, bool huge)
{
    if (huge)
        std::free(memory);
    else
        munmap(memory, size);
}

// Whether the file's bytes hold the absent byte after all; -1 when the file cannot be brought in.
int passOver(const char* path, Way way)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size == 0)
        return -1;
    const auto size = static_cast<std::size_t>(info.st_size);
    int found = -1;
    if (way == Way::populated || way == Way::mapped) {
        // Every page asked for at once, or each run of pages faulted in as the pass reaches it, as the tool does.
        void* mapping =
            mmap(nullptr, size, PROT_READ, way == Way::populated ? MAP_PRIVATE | MAP_POPULATE : MAP_PRIVATE, fd, 0);
        if (mapping != MAP_FAILED) {
            if (way == Way::mapped)
                madvise(mapping, size, MADV_SEQUENTIAL);
            found = std::memchr(mapping, absentByte, size) != nullptr ? 1 : 0;
            munmap(mapping, size);
        }
    } else {
        const bool huge = way == Way::readHuge;
        unsigned char* bytes = freshMemory(size, huge);
        if (bytes != nullptr && readAll(fd, bytes, size))
            found = std::memchr(bytes, absentByte, size) != nullptr ? 1 : 0;
        if (bytes != nullptr)
            giveBack(bytes, size, huge);
    }
    close(fd);
    return found;
}

}  // namespace

// Usage: load_floor none | read4k|readhuge|populated|mapped OLD NEW [OLD NEW]...
int main(int argc, char** argv)
{
    if (argc < 2 || argc % 2 != 0)
        return 2;
    Way way = Way::none;
    if (std::strcmp(argv[1], "read4k") == 0)
        way = Way::read4k;
    else if (std::strcmp(argv[1], "readhuge") == 0)
        way = Way::readHuge;
    else if (std::strcmp(argv[1], "populated") == 0)
        way = Way::populated;
    else if (std::strcmp(argv[1], "mapped") == 0)
        way = Way::mapped;
    else if (std::strcmp(argv[1], "none") != 0)
        return 2;
    for (int i = 2; i + 1 < argc; i += 2) {
        const int found = passOver(argv[i], way);
        if (found != 0 || rename(argv[i], argv[i + 1]) != 0) {
            std::fprintf(stderr, "load_floor: %s: %s\n", argv[i], found < 0 ? "cannot be read" : "not renamed");
            return 1;
        }
    }
    return 0;
}
