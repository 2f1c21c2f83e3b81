// The rename run: the executable's folder, the banner, the lock, and the walk of the listing that takes up each
// capsule in that folder.
#include "rename_run.h"

#include "file_report.h"
#include "leftovers.h"
#include "name_giving.h"
#include "paths.h"
#include "platform.h"
#include "refused_files.h"

#include <cstring>

namespace {

// Whether entryName is the name that the file of the turn just taken now bears: the file just renamed may come up
// again at once in the listing, and is not taken up twice in a row. An entry of that name is another file when the
// rename did not happen, and it is taken up like any other.
bool bearsNameJustGiven(const Turn& last, const char* entryName)
{
    return isRenamed(last) && std::strcmp(entryName, last.storedName) == 0;
}

// Walks the listing of the capsules in folder and takes up each, but for those that leftovers were finished as;
// how many were taken up, so 0 when the folder cannot be listed.
int takeUpListedCapsules(const char* folder, FinishedNames* finishedNames, RefusedFiles* refused, bool folderLocked)
{
    CapListing* listing = openCapListing(folder, ".CAP");
    if (listing == nullptr)
        return 0;
    int processed = 0;
    Turn last{};
    char entryName[pathCapacity];
    bool openable = false;
    while (nextCapEntry(listing, entryName, &openable)) {
        // Windows also matches the pattern through short 8.3 names; only names that really end in .CAP count.
        if (!hasCapExtension(entryName))
            continue;
        if (bearsNameJustGiven(last, entryName)) {
            last = Turn{};
            continue;
        }
        // A file finished as a leftover is not taken up again either: what had to be said of it is said.
        if (strikeFinishedName(finishedNames, entryName))
            continue;
        ++processed;
        last = takeUpListedFile(folder, entryName, ListedAs::capsule, openable, folderLocked);
        noteTurn(refused, folder, entryName, ListedAs::capsule, last);
    }
    closeCapListing(listing);
    return processed;
}

}  // namespace

bool findOwnFolder(char folder[pathCapacity])
{
    // The files next to the executable are the ones processed, whatever the current directory is.
    if (!readExecutablePath(folder))
        return false;
    cutToFolder(folder, pathSeparator);
    return true;
}

void printBanner()
{
    writeConsoleText("\n");
    writeConsoleText("-------------------------------------------------------------------------------\n");
    writeConsoleText("*                                                                             *\n");
    writeConsoleText("*                                  Corvantelis                                *\n");
    writeConsoleText("*                                                                             *\n");
    writeConsoleText("-------------------------------------------------------------------------------\n");
    writeConsoleText("\n");
}

void sayNoCapsuleFound()
{
    Report report;
    startReport(&report);
    reportLoadFailure(LoadStatus::openFailed, &report);
    writeConsoleText(report.text);
}

FolderLock* keepOtherCopiesOut(const char* folder)
{
    // Two copies at once would each take the other's half-done renames for files in the way: a placeholder that
    // the other is about to fill would be called empty, and the user told to delete it. So the second one waits.
    FolderLock* lock = nullptr;
    switch (lockFolder(folder, false, &lock)) {
    case FolderLockStatus::held:
        return lock;
    case FolderLockStatus::unavailable:
        return nullptr;
    case FolderLockStatus::busy:
        break;
    }
    Report report;
    startReport(&report);
    reportOtherCopyAtWork(&report);
    writeConsoleText(report.text);
    return lockFolder(folder, true, &lock) == FolderLockStatus::held ? lock : nullptr;
}

int renameCapsulesIn(const char* folder, bool folderLocked)
{
    FinishedNames finishedNames{};
    RefusedFiles refused{};
    int processed = finishLeftoversIn(folder, &finishedNames, &refused, folderLocked);
    processed += takeUpListedCapsules(folder, &finishedNames, &refused, folderLocked);
    retakeFreedNames(&refused, folder, folderLocked);
    freeRefusedFiles(&refused);
    return processed;
}
