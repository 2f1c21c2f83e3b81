// The few operating-system services the tool needs, declared once and implemented per platform.
#pragma once

// The core owns the terms these services speak in: the path capacity, the console's character set, what came of a
// load and the reader of its bytes.
#include "loaded_file.h"
#include "paths.h"
#include "rename_fault.h"
#include "stored_name.h"

#include <cstddef>
#include <cstdint>

// Prepares the process for the run before anything is printed; nothing in it can fail the run.
void startPlatform();

// True when the UTF-8 path is within the platform's path limit as it counts (259 UTF-16 units, or PATH_MAX bytes).
bool isWithinPathLimit(const char* path);

// The console's character set as startPlatform found it (ascii before); it cannot fail.
ConsoleCharset consoleCharset();

// Writes UTF-8 text to standard output as the console shows it, with the platform's line ends; failures go unseen.
void writeConsoleText(const char* text);

// The character that separates a folder from a name inside it.
extern const char pathSeparator;

// Writes the executable's full path in UTF-8; false when unreadable, not exact in UTF-8, or over 255 units / PATH_MAX.
bool readExecutablePath(char path[pathCapacity]);

// An open listing of one folder's entries; what it holds is the platform's business.
struct CapListing;

// Starts listing the entries of folder whose names may end in ending, in any case (other names may come too, for
// the caller to pass over); null when the folder cannot be listed.
CapListing* openCapListing(const char* folder, const char* ending);

// Writes the next entry's bare UTF-8 name and whether folder + name opens it (false: no exact form, or \ / : on
// Windows; name is then a stand-in to show); false when no entry is left.
bool nextCapEntry(CapListing* listing, char name[pathCapacity], bool* openable);

// Ends a listing that openCapListing started.
void closeCapListing(CapListing* listing);

// Keeps folder at hand until releaseFolder, so that the operations below on a name in it need not find the folder
// again each time; where it cannot be had they go by the path alone, so nothing in it fails the run.
void holdFolder(const char* folder);

// Lets go of the folder that holdFolder kept; without one it does nothing.
void releaseFolder();

// Opens the regular file at path without sharing and hands its bytes from the start, in order, through the core's
// one buffer a piece at a time, to take until it has had them all or wants no more, and closes it before
// returning, with nameCount set to how many names (hard links) it had, 1 where none is known, and identity to which
// file it read. The file judged is the one opened, never a name looked at before, and it is read as it was when
// opened: bytes it gains since are not read. loaded once take has had every byte or wanted no more; link, with
// nothing read, when path is a symbolic link (on Windows any reparse point, or a name whose opened file lies
// elsewhere); openFailed when the file cannot be opened or is not a regular file; readFailed when it is 4 GiB or
// larger, a read fails, or the file ends before the size it had when opened (shortened by another program, a drive
// gone), which take may have had some pieces of. Where openFailed and whyNotOpened is given, it is set to why the
// system refused the file.
LoadStatus readFilePieces(const char* path, TakePiece take, void* context, unsigned* nameCount,
                          FileIdentity* identity, OpenFailure* whyNotOpened = nullptr);

enum class RenameStatus { renamed, targetExists, sourceGone, failed };

// Moves oldPath to newPath inside one folder and never replaces a file; renamed when the file now has the new
// name, targetExists when that name is taken, sourceGone when nothing bore oldPath at the rename, failed otherwise,
// with *fault, where given, set to the refusal (read-only, no permission, full, in use, or the system's words).
RenameStatus renameNoReplace(const char* oldPath, const char* newPath, RenameFault* fault = nullptr);

enum class SecondNameStatus { removed, notSecondName, oldGone, failed };

// Removes oldPath when it and newPath are two names of one file (same volume, same file, two names or more), as a
// cut-off move leaves them, checked right before the removal; notSecondName when they are not, oldGone when
// nothing bears oldPath any more, failed when the removal was refused. newPath is never removed.
SecondNameStatus removeSecondName(const char* oldPath, const char* newPath);

// True when path names a regular file that holds no byte; a symbolic link is not followed.
bool isEmptyFile(const char* path);

// True when nothing bears path any more (a link is looked at itself, not followed); false when something does, or
// when the look fails for any other reason.
bool isNameGone(const char* path);

// What a look at one name tells of the file it bears, enough to tell whether that file changed between two looks.
struct FileState {
    std::uint64_t size;
    std::uint64_t changeTime;  // when its entry or its bytes last changed, in the platform's own units
};

// Writes the size and change time of what bears path, a link looked at itself, not followed; false when nothing
// bears path or it cannot be looked at.
bool readFileState(const char* path, FileState* state);

// Returns once milliseconds have passed, however often the wait is interrupted; it cannot fail.
void pauseFor(unsigned milliseconds);

enum class NameBears { sameFile, otherFile, link, nothing, unknown };

// What path bears now, a link not followed: the file of identity (sameFile), another file, a link, nothing, or
// unknown when it cannot be looked at.
NameBears whatNameBears(const char* path, const FileIdentity& identity);

// A hold on one folder that keeps the other copies of the tool on this machine from working there at the same
// time; what it holds is the platform's business.
struct FolderLock;

enum class FolderLockStatus { held, busy, unavailable };

// Takes the exclusive lock on folder that every copy of the tool takes before it lists and renames there: held,
// with *lock set, once this process has it (with wait, after showing what was written so far and waiting for the
// copy that has it); busy, without wait, while another copy has it; unavailable where the platform or the file
// system gives no such lock there.
FolderLockStatus lockFolder(const char* folder, bool wait, FolderLock** lock);

// Lets go of a lock that lockFolder took; null stands for no lock.
void unlockFolder(FolderLock* lock);

// Zero-filled memory for count items of size bytes each, which the run keeps for the length of the run (the table of
// refused files); null when memory is short or the size overflows. Given back with releaseMemory.
void* allocateZeroed(std::size_t count, std::size_t size);

// Gives back memory that allocateZeroed gave; null is nothing to give back.
void releaseMemory(void* memory);

// Shows the platform's pause prompt and waits for one key, also on input that was left non-blocking; returns at
// once at the end of input.
void waitForKey();
