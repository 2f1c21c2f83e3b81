// The capsule image reader: the file scan that loads an image, prints what its byte scan found and returns the name.
#include "capsule_reader.h"

#include "file_report.h"
#include "platform.h"

#include <cstring>

CapScanResult scanCapFile(const char* path)
{
    CapScanResult result{};
    LoadedFile file{};
    const LoadStatus load = loadWholeFile(path, &file);
    Report report;
    startReport(&report);
    if (load != LoadStatus::loaded) {
        reportLoadFailure(load, &report);
        writeConsoleText(report.text);
        result.status = load == LoadStatus::openFailed ? CapScanStatus::openFailed : CapScanStatus::readFailed;
        return result;
    }
    const ImageLayout scan = scanCapImage(file.bytes, file.size);
    releaseLoadedFile(&file);
    reportScan(scan, &report);
    writeConsoleText(report.text);
    if (!scan.nameFieldFound) {
        result.status = CapScanStatus::biosTagNotFound;
        return result;
    }
    result.status = CapScanStatus::nameFound;
    std::memcpy(result.name, scan.name, sizeof result.name);
    return result;
}
