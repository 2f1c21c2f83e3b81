// The capsule file reader: the file scan that loads an image, prints what its byte scan found and returns the name.
#include "capsule_reader.h"

#include "image_reading.h"
#include "platform.h"

#include <cstring>

CapScanResult reportCapFile(const char* path, Report* messages)
{
    ImageReading reading;
    startImageReading(&reading, false);
    unsigned nameCount = 1;
    FileIdentity identity{};
    OpenFailure whyNotOpened = OpenFailure::other;
    const LoadStatus load = readFilePieces(path, takeImagePiece, &reading, &nameCount, &identity, &whyNotOpened);
    const char* separator = std::strrchr(path, pathSeparator);
    const char* entryName = separator == nullptr ? path : separator + 1;
    // The scan is read only once the load has ended well: a file that failed midway is judged by nothing it held.
    const bool loaded = load == LoadStatus::loaded;
    CapScanResult result = reportCapImage(entryName, consoleCharset(), load,
                                          loaded ? imageLayoutOf(reading) : ImageLayout{},
                                          loaded ? imageStartOf(reading) : FileStart{}, nameCount, messages);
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
