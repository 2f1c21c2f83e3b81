// What bench/whole-run asks of the system around each timed run: how much of a folder's capsules the page cache
// holds, their pages dropped or read in, and one program's run timed from its start to its end.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // posix_spawn_file_actions_addchdir_np
#endif

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

enum class Action { count, drop, read };

// The file's pages that the page cache holds, as mincore sees them through a mapping; -1 where it cannot be mapped.
long residentPages(int fd, std::size_t size, long& pages)
{
    const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t count = (size + pageSize - 1) / pageSize;
    pages += static_cast<long>(count);
    if (size == 0)
        return 0;
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED)
        return -1;
    std::vector<unsigned char> inCore(count);
    long resident = -1;
    if (mincore(mapping, size, inCore.data()) == 0) {
        resident = 0;
        for (const unsigned char page : inCore)
            resident += page & 1;
    }
    munmap(mapping, size);
    return resident;
}

bool readThrough(int fd)
{
    static unsigned char buffer[std::size_t{1} << 20];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    }
    return got == 0;
}

// Does the action to every *.CAP file of folder and prints the pages of them the page cache holds afterwards and
// their pages in all.
int onCapsules(const char* folder, Action action)
{
    DIR* listing = opendir(folder);
    if (listing == nullptr)
        return 1;
    long resident = 0;
    long pages = 0;
    bool failed = false;
    while (const dirent* entry = readdir(listing)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length <= 4 || std::strcmp(entry->d_name + length - 4, ".CAP") != 0)
            continue;
        const int fd = openat(dirfd(listing), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0) {
            failed = true;
            continue;
        }
        if (action == Action::drop)
            failed = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0 || failed;
        if (action == Action::read)
            failed = !readThrough(fd) || failed;
        const long held = residentPages(fd, static_cast<std::size_t>(info.st_size), pages);
        failed = held < 0 || failed;
        resident += held < 0 ? 0 : held;
        close(fd);
    }
    closedir(listing);
    std::printf("%ld %ld\n", resident, pages);
    return failed ? 1 : 0;
}

// Runs argv (whose program is a path, not looked up) in folder with no input and its output thrown away, and prints
// its wall nanoseconds from just before it is started to just after it has ended, its peak resident KiB and its
// exit status.
int timed(const char* folder, char** argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder);
    timespec start {};
    timespec end {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = 0;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
    if (failed != 0) {
        std::fprintf(stderr, "whole_run_probe: %s cannot be started: %s\n", argv[0], std::strerror(failed));
        return 1;
    }
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child)
        return 1;
    clock_gettime(CLOCK_MONOTONIC, &end);
    posix_spawn_file_actions_destroy(&actions);
    const long long nanoseconds = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
    std::printf("%lld %ld %d\n", nanoseconds, usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}

}  // namespace

// Usage: whole_run_probe resident|drop|read FOLDER   (prints resident pages and pages)
//        whole_run_probe time FOLDER PROGRAM [ARGUMENT]...   (prints nanoseconds, peak KiB and exit status)
int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "time") == 0)
        return timed(argv[2], argv + 3);
    if (argc != 3)
        return 2;
    const std::string action = argv[1];
    if (action == "resident")
        return onCapsules(argv[2], Action::count);
    if (action == "drop")
        return onCapsules(argv[2], Action::drop);
    if (action == "read")
        return onCapsules(argv[2], Action::read);
    return 2;
}
