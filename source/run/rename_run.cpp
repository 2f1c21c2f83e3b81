// The rename run: the executable's folder, the banner, the lock, and the walk of the listing that takes up each
// capsule in that folder.
#include "rename_run.h"

#include "file_report.h"
#include "leftovers.h"
#include "name_giving.h"
#include "paths.h"
#include "platform.h"
#include "refused_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The capsule entries of a folder as the listing gave them when the walk began, each a state byte followed by the
// name and its terminator. The renames of the walk add entries to the folder, which a listing read along the way
// gives again once it takes more than one read of the system (a few hundred entries): a renamed file would be
// taken up a second time under its new name, and said to be renamed twice. Read whole first, the listing gives
// each file one turn whatever its size; a file another program adds meanwhile waits for the next run.
struct ListedEntries {
    char* bytes;
    std::size_t length;
    std::size_t capacity;
    std::size_t count;
    std::size_t* byName;  // where each entry begins, in the order of their names; null where memory is short
};

// What an entry's state byte says.
constexpr char notOpenable = 0;
constexpr char openable = 1;
constexpr char hadItsTurn = 2;  // a name given in the walk to the file of an earlier entry: a second name of it

// Adds one entry; false, with nothing added, where memory is short.
bool keepEntry(ListedEntries* entries, const char* name, bool isOpenable)
{
    const std::size_t needed = 1 + std::strlen(name) + 1;
    if (needed > entries->capacity - entries->length) {
        const std::size_t capacity = entries->capacity == 0 ? 4096 : entries->capacity * 2;
        if (capacity - entries->length < needed)
            return false;
        auto* grown = static_cast<char*>(std::realloc(entries->bytes, capacity));
        if (grown == nullptr)
            return false;
        entries->bytes = grown;
        entries->capacity = capacity;
    }
    entries->bytes[entries->length] = isOpenable ? openable : notOpenable;
    std::memcpy(entries->bytes + entries->length + 1, name, needed - 1);
    entries->length += needed;
    ++entries->count;
    return true;
}

const char* nameAt(const ListedEntries& entries, std::size_t at)
{
    return entries.bytes + at + 1;
}

// Orders the entries by name, for finding the entry of a name given in the walk.
void indexByName(ListedEntries* entries)
{
    if (entries->count == 0)
        return;
    auto* byName = static_cast<std::size_t*>(std::malloc(entries->count * sizeof(std::size_t)));
    if (byName == nullptr)
        return;
    std::size_t n = 0;
    for (std::size_t at = 0; at < entries->length && n < entries->count;
         at += 1 + std::strlen(nameAt(*entries, at)) + 1)
        byName[n++] = at;
    const ListedEntries& listed = *entries;
    std::sort(byName, byName + n, [&listed](std::size_t a, std::size_t b) {
        return std::strcmp(nameAt(listed, a), nameAt(listed, b)) < 0;
    });
    entries->byName = byName;
}

// Reads the listing of the capsules in folder whole, but for those that leftovers were finished as: what had to
// be said of them is said. Where memory runs short, the entries kept so far are taken up and the others wait for
// the next run, as a refused file does where its table cannot be made.
ListedEntries listCapsules(const char* folder, FinishedNames* finishedNames)
{
    ListedEntries entries{};
    CapListing* listing = openCapListing(folder, ".CAP");
    if (listing == nullptr)
        return entries;
    char entryName[pathCapacity];
    bool isOpenable = false;
    while (nextCapEntry(listing, entryName, &isOpenable)) {
        // Windows also matches the pattern through short 8.3 names; only names that really end in .CAP count.
        if (!hasCapExtension(entryName) || strikeFinishedName(finishedNames, entryName))
            continue;
        if (!keepEntry(&entries, entryName, isOpenable))
            break;
    }
    closeCapListing(listing);
    indexByName(&entries);
    return entries;
}

// A file renamed to a name that a later entry of the listing bears had two names, as a cut-off move leaves it, and
// the old one is gone: that entry is the same file, whose turn has been taken.
void strikeNameGiven(ListedEntries* entries, std::size_t current, const char* name)
{
    if (entries->byName == nullptr)
        return;
    std::size_t low = 0;
    std::size_t high = entries->count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int order = std::strcmp(nameAt(*entries, entries->byName[middle]), name);
        if (order == 0) {
            if (entries->byName[middle] > current)
                entries->bytes[entries->byName[middle]] = hadItsTurn;
            return;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
}

// Takes up each capsule that folder listed when the walk began, but for those that leftovers were finished as;
// how many were taken up, so 0 when the folder cannot be listed.
int takeUpListedCapsules(const char* folder, FinishedNames* finishedNames, RefusedFiles* refused, bool folderLocked)
{
    ListedEntries entries = listCapsules(folder, finishedNames);
    int processed = 0;
    for (std::size_t at = 0; at < entries.length;) {
        const std::size_t current = at;
        const char state = entries.bytes[at];
        const char* entryName = nameAt(entries, at);
        at += 1 + std::strlen(entryName) + 1;
        if (state == hadItsTurn)
            continue;
        ++processed;
        const Turn turn = takeUpListedFile(folder, entryName, ListedAs::capsule, state == openable, folderLocked);
        noteTurn(refused, folder, entryName, ListedAs::capsule, turn);
        if (isRenamed(turn) && std::strcmp(entryName, turn.storedName) != 0)
            strikeNameGiven(&entries, current, turn.storedName);
    }
    std::free(entries.byName);
    std::free(entries.bytes);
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
    // Every file of the run lies in this one folder, which is found once for all of them.
    holdFolder(folder);
    FinishedNames finishedNames{};
    RefusedFiles refused{};
    int processed = finishLeftoversIn(folder, &finishedNames, &refused, folderLocked);
    processed += takeUpListedCapsules(folder, &finishedNames, &refused, folderLocked);
    retakeFreedNames(&refused, folder, folderLocked);
    freeRefusedFiles(&refused);
    releaseFolder();
    return processed;
}
