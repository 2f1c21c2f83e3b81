// The few operating-system services the tool needs, declared once and implemented per platform.
#pragma once

#include <cstddef>

// Room for the UTF-8 form of the longest path either platform allows, terminator included: PATH_MAX bytes on
// Linux, and 259 UTF-16 units of up to three bytes each on Windows. Each platform checks its own limit.
constexpr std::size_t pathCapacity = 4096;

// Prepares the process for the run before anything is printed; nothing in it can fail the run.
void startPlatform();

// Whether path, in UTF-8, is within the platform's limit for a whole path, counted as the platform counts it
// (UTF-16 units on Windows, bytes on POSIX); false for a longer path and for one the platform cannot spell.
bool isWithinPathLimit(const char* path);

// How much of UTF-8 text the console may be given as it stands: ascii, only printable ASCII; utf8, any
// well-formed character that is not a control.
enum class ConsoleCharset { ascii, utf8 };

// The console's character set as startPlatform found it; ascii before.
ConsoleCharset consoleCharset();

// Writes UTF-8 text to standard output so that the user's console shows every character of it as it is, with
// the platform's line ends; a failed write is not reported, as no output is left to report it on.
void writeConsoleText(const char* text);

// The character that separates a folder from a name inside it.
extern const char pathSeparator;

// Writes the running executable's full path in UTF-8, terminated; false when it cannot be read, cannot be spelt
// exactly in UTF-8, or is longer than the platform's limit for it (255 UTF-16 units on Windows, PATH_MAX on POSIX).
bool readExecutablePath(char path[pathCapacity]);

// An open listing of one folder's entries; what it holds is the platform's business.
struct CapListing;

// Starts listing the entries of folder that may be capsules; null when the folder cannot be listed.
CapListing* openCapListing(const char* folder);

// Writes the bare name of the next entry in UTF-8, terminated, and whether the folder's path joined with that name
// opens that entry; false when no entry is left. An entry whose name the platform cannot spell exactly in UTF-8,
// or that holds a separator or a colon where those are not part of a name, is not openable, and name then holds a
// stand-in of it that is only fit to be shown.
bool nextCapEntry(CapListing* listing, char name[pathCapacity], bool* openable);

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
