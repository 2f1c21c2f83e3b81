// The capsule image reader: the file scan that loads an image, prints what its byte scan found and returns the name.
#include "capsule_reader.h"

#include "platform.h"

#include <cstring>

namespace {

// The byte scan as the platform hands a file's bytes to it; the layout is written only once the scan has ended.
void scanBytes(const unsigned char* bytes, std::size_t size, void* layout)
{
    *static_cast<ImageLayout*>(layout) = scanCapImage(bytes, size);
}

}  // namespace

CapScanResult readCapFile(const char* path, Report* messages)
{
    CapScanResult result{};
    ImageLayout scan{};
    unsigned nameCount = 1;
    const LoadStatus load = readWholeFile(path, scanBytes, &scan, &nameCount);
    if (load != LoadStatus::loaded) {
        reportLoadFailure(load, messages);
        result.status = load == LoadStatus::openFailed ? CapScanStatus::openFailed : CapScanStatus::readFailed;
        return result;
    }
    result.nameCount = nameCount;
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
    Report messages;
    startReport(&messages);
    const CapScanResult result = readCapFile(path, &messages);
    writeConsoleText(messages.text);
    return result;
}
