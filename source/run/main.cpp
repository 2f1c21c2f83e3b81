// The tool's entry point: the table of contents of one run over the capsule files beside the executable.
#include "platform.h"
#include "rename_run.h"

int main()
{
    startPlatform();
    char folder[pathCapacity];
    const bool folderKnown = findOwnFolder(folder);
    printBanner();
    FolderLock* lock = folderKnown ? keepOtherCopiesOut(folder) : nullptr;
    if (!folderKnown || renameCapsulesIn(folder, lock != nullptr) == 0)
        sayNoCapsuleFound();
    unlockFolder(lock);
    waitForKey();
    return 0;
}
