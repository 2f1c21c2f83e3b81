// The rename run: the executable's folder, the banner, and the loop that renames each capsule in that folder.
#include "rename_run.h"

#include "capsule_reader.h"
#include "file_report.h"
#include "paths.h"
#include "platform.h"
#include "stored_name.h"

#include <cstdio>
#include <cstring>

namespace {

// The temporary name of a case-only rename is the stored name with this ending. It does not end in .CAP, so no
// listing takes it up as a capsule, and a file left with it tells what it is and what it was to be called.
constexpr char caseRenameEnding[] = ".renaming";

// A rename that changes only the case of letters goes through a temporary name, each step without replacing.
// Nothing else tells the case apart on every system: a file system that ignores case may call the new name taken
// by the file itself, may report success for a rename that changed nothing, or give one file two inode numbers.
NameOutcome renameCaseOnly(const char* folder, const char* oldPath, const char* newPath, const char* newName)
{
    char temporaryName[storedNameCapacity + sizeof caseRenameEnding];
    std::snprintf(temporaryName, sizeof temporaryName, "%s%s", newName, caseRenameEnding);
    char temporaryPath[pathCapacity];
    if (!joinPath(temporaryPath, sizeof temporaryPath, folder, pathSeparator, temporaryName) ||
        !isWithinPathLimit(temporaryPath))
        return NameOutcome::pathTooLong;
    // A taken temporary name says nothing about the stored one, so it is not reported as the stored name taken.
    if (renameNoReplace(oldPath, temporaryPath) != RenameStatus::renamed)
        return NameOutcome::failed;
    const RenameStatus status = renameNoReplace(temporaryPath, newPath);
    if (status == RenameStatus::renamed)
        return NameOutcome::renamed;
    // The stored name belongs to another file after all (on a file system that tells case apart), or cannot be
    // had: the capsule goes back to the name it came with.
    renameNoReplace(temporaryPath, oldPath);
    return status == RenameStatus::targetExists ? NameOutcome::targetExists : NameOutcome::failed;
}

// Gives the file listed as entryName in folder its stored name newName.
NameOutcome applyStoredName(const char* folder, const char* entryName, const char* newName)
{
    if (!isApplicableName(newName))
        return NameOutcome::notApplicable;
    char oldPath[pathCapacity];
    char newPath[pathCapacity];
    if (!joinPath(oldPath, sizeof oldPath, folder, pathSeparator, entryName) ||
        !joinPath(newPath, sizeof newPath, folder, pathSeparator, newName) || !isWithinPathLimit(newPath))
        return NameOutcome::pathTooLong;
    // A file that already bears its stored name has nothing to change; some platforms would refuse the
    // no-replace rename onto itself.
    if (std::strcmp(entryName, newName) == 0)
        return NameOutcome::renamed;
    if (differOnlyInCase(entryName, newName))
        return renameCaseOnly(folder, oldPath, newPath, newName);
    switch (renameNoReplace(oldPath, newPath)) {
    case RenameStatus::renamed:
        return NameOutcome::renamed;
    case RenameStatus::targetExists:
        return NameOutcome::targetExists;
    case RenameStatus::failed:
        break;
    }
    return NameOutcome::failed;
}

// Scans and renames one entry; true, with newName set, when its image gave a name.
bool processEntry(const char* folder, const char* entryName, bool openable, char newName[storedNameCapacity])
{
    char path[pathCapacity];
    if (!openable || !joinPath(path, sizeof path, folder, pathSeparator, entryName) || !isWithinPathLimit(path)) {
        writeConsoleText(openFailedMessage);
        return false;
    }
    const CapScanResult scan = scanCapFile(path);
    if (scan.status != CapScanStatus::nameFound)
        return false;
    std::memcpy(newName, scan.name, storedNameCapacity);

    // The "===>" line goes out before the rename, so that it stands on the console whatever the rename does.
    Report report;
    startReport(&report);
    reportStoredName(entryName, consoleCharset(), newName, &report);
    writeConsoleText(report.text);
    startReport(&report);
    reportOutcome(applyStoredName(folder, entryName, newName), entryName, consoleCharset(), newName, &report);
    writeConsoleText(report.text);
    return true;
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

int renameCapsulesIn(const char* folder)
{
    CapListing* listing = openCapListing(folder);
    if (listing == nullptr)
        return 0;
    int processed = 0;
    bool haveLastName = false;
    char lastNewName[storedNameCapacity] = "";
    char entryName[pathCapacity];
    bool openable = false;
    while (nextCapEntry(listing, entryName, &openable)) {
        // Windows also matches the pattern through short 8.3 names; only names that really end in .CAP count.
        if (!hasCapExtension(entryName))
            continue;
        // The file just renamed may come up again in the listing; meeting it ends the run.
        if (haveLastName && std::strcmp(entryName, lastNewName) == 0)
            break;
        ++processed;
        haveLastName = processEntry(folder, entryName, openable, lastNewName);
    }
    closeCapListing(listing);
    return processed;
}
