// The capsule image reader: the file scan that loads an image, prints what its byte scan found and returns the name.
#include "capsule_reader.h"

#include "platform.h"

#include <cstring>

// Each early return leaves the name empty, because result starts zeroed; a load failure other than
// openFailed counts as readFailed.
CapScanResult readCapFile(const char* path, Report* messages)
{
    CapScanResult result{};
    LoadedFile file{};
    const LoadStatus load = loadWholeFile(path, &file);
    if (load != LoadStatus::loaded) {
        reportLoadFailure(load, messages);
        result.status = load == LoadStatus::openFailed ? CapScanStatus::openFailed : CapScanStatus::readFailed;
        return result;
    }
    const ImageLayout scan = scanCapImage(file.bytes, file.size);
    result.nameCount = file.nameCount;
    // The layout carries its own copy of the name, so the image can go before the messages are
    // written.
    releaseLoadedFile(&file);
    reportScan(scan, messages);
    if (!scan.nameFieldFound) {
        result.status = CapScanStatus::biosTagNotFound;
        return result;
    }
    result.status = CapScanStatus::nameFound;
    std::memcpy(result.name, scan.name, sizeof result.name);
    return result;
}

CapScanResult scanCapFile(const char* path)
{
    // The messages gather here first and reach the console in one write, whatever the outcome.
    Report messages;
    startReport(&messages);
    const CapScanResult result = readCapFile(path, &messages);
    writeConsoleText(messages.text);
    return result;
}
