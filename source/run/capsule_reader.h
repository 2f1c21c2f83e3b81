// The capsule file reader: loads one capsule file through the platform, says what its scan found and hands back the
// stored name.
#pragma once

#include "capsule_scan.h"
#include "file_report.h"

// Loads the capsule file at path, writes the reader's messages into messages and returns its stored name.
CapScanResult reportCapFile(const char* path, Report* messages);

// Loads the capsule file at path, prints the reader's messages on the console and returns its stored name.
CapScanResult scanCapFile(const char* path);
