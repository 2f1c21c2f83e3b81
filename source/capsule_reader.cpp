// The capsule image reader: the pure byte scan and the file scan that loads, reports and returns the name.
#include "capsule_reader.h"

#include "platform.h"

#include <cstdio>
#include <cstring>

namespace {

// The GUID {4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD} in the byte order it has in the file.
constexpr unsigned char guidTag[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                       0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};

// The boot marker, matched without a terminating zero.
constexpr unsigned char biosTag[9] = {'$', 'B', 'O', 'O', 'T', 'E', 'F', 'I', '$'};

// The name field lies this far behind the first byte of the marker and is this long.
constexpr std::size_t nameFieldOffset = 145;
constexpr std::size_t nameFieldLength = 12;

// Images only ever place the GUID at multiples of eight.
constexpr std::size_t guidAlignment = 8;

bool findGuid(const unsigned char* bytes, std::size_t size, std::size_t* offset)
{
    for (std::size_t g = 0; size >= sizeof guidTag && g <= size - sizeof guidTag; g += guidAlignment) {
        if (std::memcmp(bytes + g, guidTag, sizeof guidTag) == 0) {
            *offset = g;
            return true;
        }
    }
    return false;
}

// A marker counts only where its whole name field lies inside the file, so the name is never read from
// beyond the file's end; a marker too near the end is as good as none.
bool findMarker(const unsigned char* bytes, std::size_t size, std::size_t from, std::size_t* offset)
{
    const std::size_t needed = nameFieldOffset + nameFieldLength;
    if (size < needed || from > size - needed)
        return false;
    const std::size_t lastStart = size - needed;
    std::size_t m = from;
    while (m <= lastStart) {
        // The first byte is searched with memchr, which touches each byte once however many dollar signs follow.
        const void* hit = std::memchr(bytes + m, biosTag[0], lastStart - m + 1);
        if (hit == nullptr)
            return false;
        m = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
        if (std::memcmp(bytes + m, biosTag, sizeof biosTag) == 0) {
            *offset = m;
            return true;
        }
        ++m;
    }
    return false;
}

CapScanResult failure(CapScanStatus status)
{
    CapScanResult result{};
    result.status = status;
    return result;
}

}  // namespace

CapImageScan scanCapImage(const unsigned char* bytes, std::size_t size)
{
    CapImageScan scan{};
    scan.guidFound = findGuid(bytes, size, &scan.guidOffset);
    const std::size_t from = scan.guidFound ? scan.guidOffset : 0;
    scan.markerFound = findMarker(bytes, size, from, &scan.markerOffset);
    if (!scan.markerFound)
        return scan;
    const unsigned char* field = bytes + scan.markerOffset + nameFieldOffset;
    std::size_t length = 0;
    while (length < nameFieldLength && field[length] != 0)
        ++length;
    std::memcpy(scan.name, field, length);
    scan.name[length] = '\0';
    return scan;
}

CapScanResult scanCapFile(const char* path)
{
    LoadedFile file{};
    switch (loadWholeFile(path, &file)) {
    case LoadStatus::openFailed:
        std::fputs(openFailedMessage, stdout);
        return failure(CapScanStatus::openFailed);
    case LoadStatus::readFailed:
        std::fputs(readFailedMessage, stdout);
        return failure(CapScanStatus::readFailed);
    case LoadStatus::loaded:
        break;
    }
    const CapImageScan scan = scanCapImage(file.bytes, file.size);
    releaseLoadedFile(&file);

    if (!scan.guidFound)
        std::fputs(guidTagMissingMessage, stdout);
    if (!scan.markerFound) {
        std::fputs(biosTagMissingMessage, stdout);
        return failure(CapScanStatus::biosTagNotFound);
    }
    CapScanResult result{};
    result.status = CapScanStatus::nameFound;
    std::memcpy(result.name, scan.name, sizeof result.name);
    return result;
}
