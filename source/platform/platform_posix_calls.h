// The system calls the POSIX platform layer makes, gathered in one table so that tests can stand in for them.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

// Each entry behaves as the system call of its name; the tool only ever uses the real ones, and a test replaces
// single entries to give faults that no file system here gives on demand, then puts the table back.
struct PosixCalls {
    int (*stat)(const char* path, struct stat* info);
    // The calls on names take them relative to a folder's descriptor, or to the current folder (AT_FDCWD).
    int (*fstatat)(int folderFd, const char* path, struct stat* info, int flags);
    int (*fstat)(int fd, struct stat* info);
    int (*openat)(int folderFd, const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* bytes, size_t count);
    int (*close)(int fd);
    // The exclusive rename: 0, or -1 with errno EEXIST for a taken name and EINVAL, ENOSYS or ENOTSUP where the
    // file system or the kernel refuses the flag.
    int (*renameExclusive)(int oldFolderFd, const char* oldPath, int newFolderFd, const char* newPath);
    int (*renameat)(int oldFolderFd, const char* oldPath, int newFolderFd, const char* newPath);
    int (*linkat)(int oldFolderFd, const char* oldPath, int newFolderFd, const char* newPath, int flags);
    int (*unlinkat)(int folderFd, const char* path, int flags);
    ssize_t (*readlink)(const char* path, char* buffer, size_t size);
    DIR* (*opendir)(const char* path);
    dirent* (*readdir)(DIR* directory);
    int (*closedir)(DIR* directory);
    int (*flock)(int fd, int operation);
    int (*poll)(pollfd* descriptors, nfds_t count, int timeoutMilliseconds);
    int (*sigaction)(int signalNumber, const struct sigaction* action, struct sigaction* previous);
    int (*nanosleep)(const timespec* duration, timespec* remaining);
    // Not system calls but the C library's allocation of what the listing and the lock hold, and its release.
    void* (*calloc)(size_t count, size_t size);
    void (*free)(void* memory);
    // Whether input is a terminal and its settings, for the pause; and the signal that a handler sends the tool anew.
    int (*isatty)(int fd);
    int (*tcgetattr)(int fd, termios* settings);
    int (*tcsetattr)(int fd, int when, const termios* settings);
    int (*raise)(int signalNumber);
#if defined(__linux__)
    // Whether a name is where something is mounted (STATX_ATTR_MOUNT_ROOT), which no other look tells for a bind
    // mount inside one file system.
    int (*statx)(int folderFd, const char* path, int flags, unsigned int mask, struct statx* info);
#endif
};

// The table in use; it starts out holding the real calls.
extern PosixCalls posixCalls;

// The real calls, for a test to put back what it replaced.
PosixCalls realPosixCalls();
