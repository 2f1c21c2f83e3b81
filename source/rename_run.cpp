// The rename run: the executable's folder, the banner, and the loop that renames each capsule in that folder.
#include "rename_run.h"

#include "capsule_reader.h"
#include "paths.h"
#include "platform.h"
#include "stored_name.h"

#include <cstdio>
#include <cstring>

namespace {

void reportKeptName(const char* shownOld, const char* reason)
{
    std::printf("%s keeps its name: %s.\n\n\n", shownOld, reason);
}

// Gives the file at oldPath, listed as entryName, its stored name and says what came of it.
void applyStoredName(const char* folder, const char* entryName, const char* oldPath, const char* newName,
                     const char* shownOld)
{
    if (!isApplicableName(newName)) {
        reportKeptName(shownOld, "its stored name is not a valid file name");
        return;
    }
    char newPath[pathCapacity];
    if (!joinPath(newPath, sizeof newPath, folder, pathSeparator, newName)) {
        reportKeptName(shownOld, "the new path is too long");
        return;
    }
    // A file that already bears its stored name has nothing to change; some platforms would refuse the
    // no-replace rename onto itself.
    RenameStatus status = RenameStatus::renamed;
    if (std::strcmp(entryName, newName) != 0)
        status = renameNoReplace(oldPath, newPath);
    switch (status) {
    case RenameStatus::renamed:
        std::printf("This file has been renamed to %s. To use USB BIOS Quillmere, copy %s to the root of your "
                    "USB flash drive.\n",
                    newName, newName);
        std::fputs("\n\n", stdout);
        return;
    case RenameStatus::targetExists:
        std::printf("%s keeps its name: a file named %s already exists.\n\n\n", shownOld, newName);
        return;
    case RenameStatus::failed:
        reportKeptName(shownOld, "it could not be renamed");
        return;
    }
}

// Scans and renames one entry; true, with newName set, when its image gave a name.
bool processEntry(const char* folder, const char* entryName, char newName[storedNameCapacity])
{
    char path[pathCapacity];
    if (!joinPath(path, sizeof path, folder, pathSeparator, entryName)) {
        std::fputs(openFailedMessage, stdout);
        return false;
    }
    const CapScanResult scan = scanCapFile(path);
    if (scan.status != CapScanStatus::nameFound)
        return false;
    std::memcpy(newName, scan.name, storedNameCapacity);

    char shownOld[consoleNameCapacity];
    char shownNew[consoleNameCapacity];
    formatForConsole(entryName, shownOld, sizeof shownOld);
    formatForConsole(newName, shownNew, sizeof shownNew);
    std::printf("%s ===> %s\n", shownOld, shownNew);
    std::fputs("\n", stdout);
    applyStoredName(folder, entryName, path, newName, shownOld);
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
    std::fputs("\n", stdout);
    std::fputs("-------------------------------------------------------------------------------\n", stdout);
    std::fputs("*                                                                             *\n", stdout);
    std::fputs("*                                  Corvantelis                                *\n", stdout);
    std::fputs("*                                                                             *\n", stdout);
    std::fputs("-------------------------------------------------------------------------------\n", stdout);
    std::fputs("\n", stdout);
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
    while (nextCapEntry(listing, entryName)) {
        // Windows also matches the pattern through short 8.3 names; only names that really end in .CAP count.
        if (!hasCapExtension(entryName))
            continue;
        // The file just renamed may come up again in the listing; meeting it ends the run.
        if (haveLastName && std::strcmp(entryName, lastNewName) == 0)
            break;
        ++processed;
        haveLastName = processEntry(folder, entryName, lastNewName);
    }
    closeCapListing(listing);
    return processed;
}
