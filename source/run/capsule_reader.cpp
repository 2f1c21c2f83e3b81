// The capsule file reader: the file scan that loads an image, prints what its byte scan found and returns the name.
#include "capsule_reader.h"

#include "platform.h"

#include <cstring>

namespace {

// What the reader keeps of a file's bytes: their scan, and how they begin.
struct ReadOut {
    ImageLayout scan;
    FileStart start;
};

// The byte scan as the platform hands a file's bytes to it; the layout is written only once the scan has ended.
void scanBytes(const unsigned char* bytes, std::size_t size, void* context)
{
    auto* out = static_cast<ReadOut*>(context);
    out->start = lookAtStart(bytes, size);
    out->scan = scanCapImage(bytes, size);
}

}  // namespace

CapScanResult reportCapFile(const char* path, Report* messages)
{
    ReadOut out{};
    unsigned nameCount = 1;
    FileIdentity identity{};
    OpenFailure whyNotOpened = OpenFailure::other;
    const LoadStatus load = readWholeFile(path, scanBytes, &out, &nameCount, &identity, &whyNotOpened);
    const char* separator = std::strrchr(path, pathSeparator);
    const char* entryName = separator == nullptr ? path : separator + 1;
    CapScanResult result =
        reportCapImage(entryName, consoleCharset(), load, out.scan, out.start, nameCount, messages);
    result.identity = identity;
    result.whyNotOpened = whyNotOpened;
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
