// The tool's entry point: the table of contents of one run over the capsule files beside the executable.
#include "file_report.h"
#include "platform.h"
#include "rename_run.h"

int main()
{
    startPlatform();
    char folder[pathCapacity];
    const bool folderKnown = findOwnFolder(folder);
    printBanner();
    if (!folderKnown || renameCapsulesIn(folder) == 0)
        writeConsoleText(openFailedMessage);
    waitForKey();
    return 0;
}
