// The rename run: the executable's folder, the banner, and the loop that renames each capsule in that folder.
#include "rename_run.h"

#include "capsule_reader.h"
#include "case_change.h"
#include "file_report.h"
#include "looks_again.h"
#include "paths.h"
#include "platform.h"
#include "stored_name.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Writes what was gathered for a file and starts the report afresh.
void sayReport(Report* report)
{
    writeConsoleText(report->text);
    startReport(report);
}

// Gives the file listed as entryName in folder, which had nameCount names when it was read, its stored name newName;
// folderLocked says whether this copy holds the folder's lock.
NameOutcome applyStoredName(const char* folder, const char* entryName, const char* newName, unsigned nameCount,
                            bool folderLocked)
{
    NameOutcome refused = NameOutcome::notApplicable;
    if (isRefusedName(newName, &refused))
        return refused;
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
        return renameCaseOnly(folder, oldPath, newPath, newName, nameCount, folderLocked);
    // Looked at before the move, since Windows reports a move onto the file's own second name as done.
    const SecondNameStatus cutOff = finishCutOffMove(oldPath, newPath, nameCount);
    if (cutOff != SecondNameStatus::notSecondName)
        return secondNameOutcome(cutOff, NameOutcome::failed);
    switch (renameNoReplace(oldPath, newPath)) {
    case RenameStatus::renamed:
        return NameOutcome::renamed;
    case RenameStatus::targetExists:
        // An empty file holds no capsule: most likely a cut-off run made it as the placeholder of the name.
        if (isEmptyFile(newPath))
            return judgeEmptyFileInTheWay(oldPath, newPath, NameOutcome::targetEmpty, NameOutcome::targetExists,
                                          folderLocked);
        return lookAgain(oldPath, newPath, NameOutcome::targetExists);
    case RenameStatus::sourceGone:
        return NameOutcome::gone;
    case RenameStatus::failed:
        break;
    }
    return lookAgain(oldPath, newPath, NameOutcome::failed);
}

// The files refused their stored name because another file bore it, each taken up once more where that file is
// renamed away later in the run, so that one run finishes the folder whatever the listing order, a chain of any
// length included. A refused file keeps the name it was listed under, so a run cannot refuse more files than the
// folder lists: the table is made at the first refusal, with one entry for each name a listing then gives and room
// for those names, and a folder without refusals costs nothing. Only a file that another program adds after that
// can find it full; it then waits for the next run, as every refused file once did.
enum class RetakeState : unsigned char {
    waiting,    // for the file that bears its stored name to be renamed away
    nameFreed,  // that file has been renamed away since, and this one is to be taken up again
    retaken     // taken up again, or refused twice: each file is scanned at most twice in a run
};

struct RefusedFile {
    std::size_t entryNameAt;  // where its entry name starts in the table's names
    char storedName[storedNameCapacity];
    RetakeState state;
};

struct RefusedFiles {
    bool made;  // whether the table was made, even where that failed
    RefusedFile* files;
    std::size_t capacity;
    std::size_t count;
    char* names;
    std::size_t namesCapacity;
    std::size_t namesLength;
};

// Whether name is one that a change of case cut off halfway leaves, the only kind of leftover a run takes up.
bool isLeftoverName(const char* name)
{
    char base[pathCapacity];
    return cutTemporaryEnding(name, base);
}

// Adds the names that the listing of folder for ending gives and that counts takes, to the entries and the bytes of
// names that the table needs.
void countListedNames(const char* folder, const char* ending, bool (*counts)(const char* name), std::size_t* entries,
                      std::size_t* nameBytes)
{
    CapListing* listing = openCapListing(folder, ending);
    if (listing == nullptr)
        return;
    char entryName[pathCapacity];
    bool openable = false;
    while (nextCapEntry(listing, entryName, &openable)) {
        if (!counts(entryName))
            continue;
        ++*entries;
        *nameBytes += std::strlen(entryName) + 1;
    }
    closeCapListing(listing);
}

// Makes the table once, sized by what folder lists now, capsules and leftovers alike; where memory is short, it
// holds nothing, and refused files wait for the next run.
void makeRefusedFiles(RefusedFiles* refused, const char* folder)
{
    refused->made = true;
    std::size_t entries = 0;
    std::size_t nameBytes = 0;
    countListedNames(folder, temporaryNameEnding, isLeftoverName, &entries, &nameBytes);
    countListedNames(folder, ".CAP", hasCapExtension, &entries, &nameBytes);
    if (entries == 0)
        return;
    refused->files = static_cast<RefusedFile*>(std::calloc(entries, sizeof(RefusedFile)));
    refused->names = static_cast<char*>(std::calloc(nameBytes, 1));
    if (refused->files == nullptr || refused->names == nullptr) {
        std::free(refused->files);
        std::free(refused->names);
        refused->files = nullptr;
        refused->names = nullptr;
        return;
    }
    refused->capacity = entries;
    refused->namesCapacity = nameBytes;
}

void freeRefusedFiles(RefusedFiles* refused)
{
    std::free(refused->files);
    std::free(refused->names);
    *refused = RefusedFiles{};
}

const char* entryNameOf(const RefusedFiles& refused, const RefusedFile& file)
{
    return refused.names + file.entryNameAt;
}

// Keeps a refusal for a later try. A file refused for the second time, after it was taken up again or listed
// twice, is not taken up once more.
void noteRefusal(RefusedFiles* refused, const char* folder, const char* entryName, const char* storedName)
{
    for (std::size_t i = 0; i < refused->count; ++i) {
        RefusedFile& file = refused->files[i];
        if (std::strcmp(entryNameOf(*refused, file), entryName) == 0) {
            std::memcpy(file.storedName, storedName, storedNameCapacity);
            file.state = RetakeState::retaken;
            return;
        }
    }
    if (!refused->made)
        makeRefusedFiles(refused, folder);
    const std::size_t length = std::strlen(entryName) + 1;
    // Where memory was short the table holds nothing, and the refused file waits for the next run.
    if (refused->files == nullptr || refused->count == refused->capacity ||
        length > refused->namesCapacity - refused->namesLength)
        return;
    RefusedFile& file = refused->files[refused->count++];
    file.entryNameAt = refused->namesLength;
    std::memcpy(refused->names + refused->namesLength, entryName, length);
    refused->namesLength += length;
    std::memcpy(file.storedName, storedName, storedNameCapacity);
    file.state = RetakeState::waiting;
}

// Keeps what came of giving entryName its stored name: a refusal for a later try, a rename as the freeing of the
// old name, which a refused file may have been waiting for. The comparison ignores case, as some file systems do.
void noteOutcome(RefusedFiles* refused, const char* folder, const char* entryName, const char* storedName,
                 NameOutcome outcome)
{
    if (outcome == NameOutcome::targetExists)
        noteRefusal(refused, folder, entryName, storedName);
    if (outcome != NameOutcome::renamed || std::strcmp(entryName, storedName) == 0)
        return;
    for (std::size_t i = 0; i < refused->count; ++i) {
        RefusedFile& file = refused->files[i];
        if (file.state == RetakeState::waiting &&
            (std::strcmp(file.storedName, entryName) == 0 || differOnlyInCase(file.storedName, entryName)))
            file.state = RetakeState::nameFreed;
    }
}

// Whether the new name of a file said to be renamed bears the very file that was read: a program that swaps the
// entry for another file (a link to a FIFO, say) between the read and the rename has had that file renamed instead,
// and the notice would then send the user to copy the wrong file. Where the new name cannot be looked at, the
// rename stands as the system reported it.
NameOutcome confirmRenamed(const char* folder, const CapScanResult& scan)
{
    char newPath[pathCapacity];
    if (!joinPath(newPath, sizeof newPath, folder, pathSeparator, scan.name))
        return NameOutcome::renamed;
    switch (whatNameBears(newPath, scan.identity)) {
    case NameBears::sameFile:
    case NameBears::unknown:
        return NameOutcome::renamed;
    case NameBears::link:
        return NameOutcome::changedToLink;
    case NameBears::otherFile:
        return NameOutcome::changedToOtherFile;
    case NameBears::nothing:
        return NameOutcome::changedToNothing;
    }
    return NameOutcome::renamed;
}

// Says what the image stored and gives the file that name; true when the file now bears it.
bool giveStoredName(const char* folder, const char* entryName, const CapScanResult& scan, Report* report,
                    RefusedFiles* refused, bool folderLocked)
{
    // The "===>" line goes out before the rename, so that it stands on the console whatever the rename does.
    reportStoredName(entryName, consoleCharset(), scan.name, report);
    sayReport(report);
    NameOutcome outcome = applyStoredName(folder, entryName, scan.name, scan.nameCount, folderLocked);
    if (outcome == NameOutcome::renamed)
        outcome = confirmRenamed(folder, scan);
    reportOutcome(outcome, entryName, consoleCharset(), scan.name, report);
    sayReport(report);
    noteOutcome(refused, folder, entryName, scan.name, outcome);
    return outcome == NameOutcome::renamed;
}

// The full path of a listed entry, when it can be opened by it at all.
bool entryPath(const char* folder, const char* entryName, bool openable, char path[pathCapacity])
{
    return openable && joinPath(path, pathCapacity, folder, pathSeparator, entryName) && isWithinPathLimit(path);
}

// Scans and renames one capsule entry; true, with givenName set, when the file now bears its stored name.
bool processEntry(const char* folder, const char* entryName, bool openable, char givenName[storedNameCapacity],
                  RefusedFiles* refused, bool folderLocked)
{
    char path[pathCapacity];
    if (!entryPath(folder, entryName, openable, path)) {
        writeConsoleText(openFailedMessage);
        return false;
    }
    const CapScanResult scan = scanCapFile(path);
    Report report;
    startReport(&report);
    // Another copy of the tool that takes another lock, or another program, may have moved the file since the
    // listing: that is said, so that its work does not read as a fault of the file.
    if (scan.status == CapScanStatus::openFailed && isNameGone(path)) {
        reportGoneBeforeOpen(entryName, consoleCharset(), &report);
        sayReport(&report);
    }
    // A link is no capsule file of this folder: the reader has said that it is not opened, and this says why.
    if (scan.status == CapScanStatus::link) {
        reportOutcome(NameOutcome::link, entryName, consoleCharset(), "", &report);
        sayReport(&report);
    }
    if (scan.status != CapScanStatus::nameFound)
        return false;
    std::memcpy(givenName, scan.name, storedNameCapacity);
    return giveStoredName(folder, entryName, scan, &report, refused, folderLocked);
}

// The names that files left by cut-off runs were given before the capsules were listed. Each cut-off run leaves at
// most one such file, so a few suffice; a further one is merely taken up once more as a capsule.
constexpr int finishedNameCapacity = 8;

struct FinishedNames {
    char names[finishedNameCapacity][storedNameCapacity];
    int count;
};

// Whether name is one that a leftover was given; it is then struck off, since the file comes up only once.
bool strikeFinishedName(FinishedNames* finished, const char* name)
{
    for (int i = 0; i < finished->count; ++i) {
        if (std::strcmp(finished->names[i], name) == 0) {
            std::memcpy(finished->names[i], finished->names[--finished->count], storedNameCapacity);
            return true;
        }
    }
    return false;
}

// Finishes the change of case of a file that a cut-off run left under its temporary name; true when the entry
// was such a file, with givenName set when it now bears its stored name. Any other file with that ending is not
// the tool's, and nothing is said of it.
bool finishLeftover(const char* folder, const char* entryName, bool openable, char givenName[storedNameCapacity],
                    RefusedFiles* refused, bool folderLocked)
{
    char base[pathCapacity];
    char path[pathCapacity];
    if (!cutTemporaryEnding(entryName, base) || !entryPath(folder, entryName, openable, path))
        return false;
    Report report;
    startReport(&report);
    const CapScanResult scan = reportCapFile(path, &report);
    if (scan.status != CapScanStatus::nameFound || std::strcmp(scan.name, base) != 0)
        return false;
    givenName[0] = '\0';
    if (giveStoredName(folder, entryName, scan, &report, refused, folderLocked))
        std::memcpy(givenName, scan.name, storedNameCapacity);
    return true;
}

// Takes up the files that cut-off runs left under a temporary name, from a listing of their own made before any
// capsule is renamed, so that no temporary name this run makes is ever taken up by it; how many were taken up.
int finishLeftoversIn(const char* folder, FinishedNames* finishedNames, RefusedFiles* refused, bool folderLocked)
{
    CapListing* listing = openCapListing(folder, temporaryNameEnding);
    if (listing == nullptr)
        return 0;
    int finished = 0;
    char entryName[pathCapacity];
    bool openable = false;
    char givenName[storedNameCapacity];
    while (nextCapEntry(listing, entryName, &openable)) {
        if (!finishLeftover(folder, entryName, openable, givenName, refused, folderLocked))
            continue;
        ++finished;
        if (givenName[0] != '\0' && finishedNames->count < finishedNameCapacity)
            std::memcpy(finishedNames->names[finishedNames->count++], givenName, storedNameCapacity);
    }
    closeCapListing(listing);
    return finished;
}

// Takes up once more each refused file whose stored name another file has given up since, for as long as there is
// one: a file taken up again either gets its name, which may free the name of another, or is refused anew and stays
// where it is, so the run ends whatever the folder holds, a chain finished from its free end back to its start.
void retakeFreedNames(const char* folder, RefusedFiles* refused, bool folderLocked)
{
    for (;;) {
        std::size_t i = 0;
        while (i < refused->count && refused->files[i].state != RetakeState::nameFreed)
            ++i;
        if (i == refused->count)
            return;
        refused->files[i].state = RetakeState::retaken;
        char entryName[pathCapacity];
        std::snprintf(entryName, sizeof entryName, "%s", entryNameOf(*refused, refused->files[i]));
        char givenName[storedNameCapacity];
        char base[pathCapacity];
        if (cutTemporaryEnding(entryName, base))
            finishLeftover(folder, entryName, true, givenName, refused, folderLocked);
        else
            processEntry(folder, entryName, true, givenName, refused, folderLocked);
    }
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
    writeConsoleText(otherCopyMessage);
    return lockFolder(folder, true, &lock) == FolderLockStatus::held ? lock : nullptr;
}

int renameCapsulesIn(const char* folder, bool folderLocked)
{
    FinishedNames finishedNames{};
    RefusedFiles refused{};
    int processed = finishLeftoversIn(folder, &finishedNames, &refused, folderLocked);
    CapListing* listing = openCapListing(folder, ".CAP");
    if (listing == nullptr) {
        retakeFreedNames(folder, &refused, folderLocked);
        freeRefusedFiles(&refused);
        return processed;
    }
    // The name that the file just processed now bears, or empty; an applicable name is never empty.
    char givenName[storedNameCapacity] = "";
    char entryName[pathCapacity];
    bool openable = false;
    while (nextCapEntry(listing, entryName, &openable)) {
        // Windows also matches the pattern through short 8.3 names; only names that really end in .CAP count.
        if (!hasCapExtension(entryName))
            continue;
        // The file just renamed may come up again at once in the listing, and is not taken up twice in a row. An
        // entry of that name is another file when the rename did not happen, and it is taken up like any other.
        if (givenName[0] != '\0' && std::strcmp(entryName, givenName) == 0) {
            givenName[0] = '\0';
            continue;
        }
        // Nor is a file that was finished above: what had to be said of it is said.
        if (strikeFinishedName(&finishedNames, entryName))
            continue;
        ++processed;
        if (!processEntry(folder, entryName, openable, givenName, &refused, folderLocked))
            givenName[0] = '\0';
    }
    closeCapListing(listing);
    retakeFreedNames(folder, &refused, folderLocked);
    freeRefusedFiles(&refused);
    return processed;
}
