// The capsule image reader: loads one capsule file, says what its scan found and hands back the stored name.
#pragma once

#include "capsule_scan.h"
#include "file_report.h"

enum class CapScanStatus { nameFound, openFailed, readFailed, biosTagNotFound };

struct CapScanResult {
    CapScanStatus status;
    char name[storedNameCapacity];  // the stored name when status is nameFound, else empty
    unsigned nameCount;             // how many names the file had when it was read, when status is nameFound
};

// Loads the capsule file at path, writes the reader's messages into messages and returns its stored name.
CapScanResult readCapFile(const char* path, Report* messages);

// Loads the capsule file at path, prints the reader's messages on the console and returns its stored name.
CapScanResult scanCapFile(const char* path);
