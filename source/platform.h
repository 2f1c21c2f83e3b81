// The few operating-system services the tool needs, declared once and implemented per platform.
#pragma once

#include <cstddef>

// Every path the tool builds, terminator included, fits the classic Windows limit.
constexpr std::size_t pathCapacity = 260;

// The executable's own path is read with a smaller limit, so at most 255 characters of it are used.
constexpr std::size_t executablePathLimit = 256;

// Prepares the process for the run before anything is printed; nothing in it can fail the run.
void startPlatform();

// The character that separates a folder from a name inside it.
extern const char pathSeparator;

// Writes the running executable's full path, terminated; false when it cannot be read or is longer than 255 characters.
bool readExecutablePath(char path[pathCapacity]);

// An open listing of one folder's entries; what it holds is the platform's business.
struct CapListing;

// Starts listing the entries of folder that may be capsules; null when the folder cannot be listed.
CapListing* openCapListing(const char* folder);

// Writes the bare name of the next entry, terminated; false when no entry is left.
bool nextCapEntry(CapListing* listing, char name[pathCapacity]);

// Ends a listing that openCapListing started.
void closeCapListing(CapListing* listing);

enum class LoadStatus { loaded, openFailed, readFailed };

// A whole file in memory; bytes is released with releaseLoadedFile.
struct LoadedFile {
    unsigned char* bytes;
    std::size_t size;
};

// Reads the regular file at path whole into fresh memory and closes it again; openFailed when it cannot be
// opened or is not a regular file, readFailed when it is 4 GiB or larger, memory is short or a read fails.
LoadStatus loadWholeFile(const char* path, LoadedFile* file);

// Gives back the memory of a file that loadWholeFile loaded.
void releaseLoadedFile(LoadedFile* file);

enum class RenameStatus { renamed, targetExists, failed };

// Moves oldPath to newPath inside one folder and never replaces a file; renamed when the file now has the new
// name, targetExists when that name is taken, failed for any other refusal.
RenameStatus renameNoReplace(const char* oldPath, const char* newPath);

// Shows the platform's pause prompt and waits for one key; returns at once when there is no input to wait for.
void waitForKey();
