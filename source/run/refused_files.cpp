// The second turn of refused files: the table of files refused a name that another file bore, and their retakes.
#include "refused_files.h"

#include "paths.h"
#include "platform.h"

#include <cstdio>
#include <cstring>

// A refused file keeps the name it was listed under, so a run cannot refuse more files than the folder lists: the
// table is made at the first refusal, with one entry for each name a listing then gives and room for those names.
// Only a file that another program adds after that can find it full; it then waits for the next run, as every
// refused file once did.
enum class RetakeState : unsigned char {
    waiting,    // for the file that bears its stored name to be renamed away
    nameFreed,  // that file has been renamed away since, and this one is to be taken up again
    retaken     // taken up again, or refused twice: each file is scanned at most twice in a run
};

struct RefusedFile {
    std::size_t entryNameAt;  // where its entry name starts in the table's names
    char storedName[storedNameCapacity];
    ListedAs listedAs;
    RetakeState state;
};

namespace {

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

// Makes the table once, sized by what folder lists now, capsules and leftovers alike: the names a refusal can come
// from. Where memory is short, it holds nothing, and refused files wait for the next run.
void makeRefusedFiles(RefusedFiles* refused, const char* folder)
{
    refused->made = true;
    refused->count = 0;
    std::size_t entries = 0;
    std::size_t nameBytes = 0;
    countListedNames(folder, temporaryNameEnding, isLeftoverName, &entries, &nameBytes);
    countListedNames(folder, ".CAP", hasCapExtension, &entries, &nameBytes);
    if (entries == 0)
        return;
    refused->files = static_cast<RefusedFile*>(allocateZeroed(entries, sizeof(RefusedFile)));
    refused->names = static_cast<char*>(allocateZeroed(nameBytes, 1));
    if (refused->files == nullptr || refused->names == nullptr) {
        releaseMemory(refused->files);
        releaseMemory(refused->names);
        refused->files = nullptr;
        refused->names = nullptr;
        return;
    }
    refused->capacity = entries;
    refused->namesCapacity = nameBytes;
}

const char* entryNameOf(const RefusedFiles& refused, const RefusedFile& file)
{
    return refused.names + file.entryNameAt;
}

// Keeps a refusal for a later try. A file refused for the second time, after it was taken up again or listed
// twice, is not taken up once more.
void noteRefusal(RefusedFiles* refused, const char* folder, const char* entryName, ListedAs listedAs,
                 const char* storedName)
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
    file.listedAs = listedAs;
    file.state = RetakeState::waiting;
}

}  // namespace

void noteTurn(RefusedFiles* refused, const char* folder, const char* entryName, ListedAs listedAs, const Turn& turn)
{
    if (!turn.nameGiven)
        return;
    if (turn.outcome == NameOutcome::targetExists)
        noteRefusal(refused, folder, entryName, listedAs, turn.storedName);
    if (turn.outcome != NameOutcome::renamed || std::strcmp(entryName, turn.storedName) == 0)
        return;
    // The comparison ignores case, as some file systems do.
    for (std::size_t i = 0; i < refused->count; ++i) {
        RefusedFile& file = refused->files[i];
        if (file.state == RetakeState::waiting &&
            (std::strcmp(file.storedName, entryName) == 0 || differOnlyInCase(file.storedName, entryName)))
            file.state = RetakeState::nameFreed;
    }
}

void retakeFreedNames(RefusedFiles* refused, const char* folder, bool folderLocked)
{
    for (;;) {
        std::size_t i = 0;
        while (i < refused->count && refused->files[i].state != RetakeState::nameFreed)
            ++i;
        if (i == refused->count)
            return;
        RefusedFile& file = refused->files[i];
        file.state = RetakeState::retaken;
        char entryName[pathCapacity];
        std::snprintf(entryName, sizeof entryName, "%s", entryNameOf(*refused, file));
        const ListedAs listedAs = file.listedAs;
        const Turn turn = takeUpListedFile(folder, entryName, listedAs, true, folderLocked);
        noteTurn(refused, folder, entryName, listedAs, turn);
    }
}

void freeRefusedFiles(RefusedFiles* refused)
{
    releaseMemory(refused->files);
    releaseMemory(refused->names);
    *refused = RefusedFiles{};
}
