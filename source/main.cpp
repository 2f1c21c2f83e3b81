// The tool's entry point: the table of contents of one run over the capsule files beside the executable.
#include "capsule_reader.h"
#include "platform.h"
#include "rename_run.h"

#include <cstdio>

int main()
{
    startPlatform();
    char folder[pathCapacity];
    const bool folderKnown = findOwnFolder(folder);
    printBanner();
    if (!folderKnown || renameCapsulesIn(folder) == 0)
        std::fputs(openFailedMessage, stdout);
    std::fflush(stdout);
    waitForKey();
    return 0;
}
