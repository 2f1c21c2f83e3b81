// The rename run: the executable's folder, the banner, and the loop that renames each capsule in that folder.
#include "rename_run.h"

#include "capsule_reader.h"
#include "paths.h"
#include "platform.h"
#include "stored_name.h"

#include <cstring>

namespace {

void reportKeptName(const char* shownOld, const char* reason)
{
    writeConsoleText(shownOld);
    writeConsoleText(" keeps its name: ");
    writeConsoleText(reason);
    writeConsoleText(".\n\n\n");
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
    if (!joinPath(newPath, sizeof newPath, folder, pathSeparator, newName) || !isWithinPathLimit(newPath)) {
        reportKeptName(shownOld, "the new path is too long");
        return;
    }
    // A file that already bears its stored name has nothing to change; some platforms would refuse the
    // no-replace rename onto itself.
    RenameStatus status = RenameStatus::renamed;
    if (std::strcmp(entryName, newName) != 0)
        status = renameNoReplace(oldPath, newPath);
    // From here on newName is an applicable name, so printable ASCII, and is shown as it stands.
    switch (status) {
    case RenameStatus::renamed:
        writeConsoleText("This file has been renamed to ");
        writeConsoleText(newName);
        writeConsoleText(". To use USB BIOS Quillmere, copy ");
        writeConsoleText(newName);
        writeConsoleText(" to the root of your USB flash drive.\n");
        writeConsoleText("\n\n");
        return;
    case RenameStatus::targetExists:
        writeConsoleText(shownOld);
        writeConsoleText(" keeps its name: a file named ");
        writeConsoleText(newName);
        writeConsoleText(" already exists.\n\n\n");
        return;
    case RenameStatus::failed:
        reportKeptName(shownOld, "it could not be renamed");
        return;
    }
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

    // The entry's name is shown as far as the console can show it; the stored name only as printable ASCII,
    // since its other bytes mean a different character under each code page.
    char shownOld[consoleNameCapacity];
    char shownNew[4 * (storedNameCapacity - 1) + 1];
    formatForConsole(entryName, consoleCharset(), shownOld, sizeof shownOld);
    formatForConsole(newName, ConsoleCharset::ascii, shownNew, sizeof shownNew);
    writeConsoleText(shownOld);
    writeConsoleText(" ===> ");
    writeConsoleText(shownNew);
    writeConsoleText("\n");
    writeConsoleText("\n");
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
