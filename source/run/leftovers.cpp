// Finishing what cut-off runs left: the files under the temporary name of a change of case, before the capsules.
#include "leftovers.h"

#include "paths.h"
#include "platform.h"

#include <cstring>

int finishLeftoversIn(const char* folder, FinishedNames* finished, RefusedFiles* refused, bool folderLocked)
{
    CapListing* listing = openCapListing(folder, temporaryNameEnding);
    if (listing == nullptr)
        return 0;
    int taken = 0;
    char entryName[pathCapacity];
    bool openable = false;
    while (nextCapEntry(listing, entryName, &openable)) {
        const Turn turn = takeUpListedFile(folder, entryName, ListedAs::leftover, openable, folderLocked);
        if (!turn.nameGiven)
            continue;
        ++taken;
        noteTurn(refused, folder, entryName, ListedAs::leftover, turn);
        if (isRenamed(turn) && finished->count < finishedNameCapacity)
            std::memcpy(finished->names[finished->count++], turn.storedName, storedNameCapacity);
    }
    closeCapListing(listing);
    return taken;
}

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
