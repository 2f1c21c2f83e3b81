// The capsule file reader: the file scan that loads an image, prints what its byte scan found and returns the name.
#include "capsule_reader.h"

#include "platform.h"

namespace {

// The byte scan as the platform hands a file's bytes to it; the layout is written only once the scan has ended.
void scanBytes(const unsigned char* bytes, std::size_t size, void* layout)
{
    *static_cast<ImageLayout*>(layout) = scanCapImage(bytes, size);
}

}  // namespace

CapScanResult reportCapFile(const char* path, Report* messages)
{
    ImageLayout scan{};
    unsigned nameCount = 1;
    FileIdentity identity{};
    const LoadStatus load = readWholeFile(path, scanBytes, &scan, &nameCount, &identity);
    CapScanResult result = reportCapImage(load, scan, nameCount, messages);
    result.identity = identity;
    return result;
}

CapScanResult scanCapFile(const char* path)
{
    Report messages;
    startReport(&messages);
    const CapScanResult result = reportCapFile(path, &messages);
    writeConsoleText(messages.text);
    return result;
}
