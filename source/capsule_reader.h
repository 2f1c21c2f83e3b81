// The capsule image reader: finds the file name stored behind the boot marker of a capsule image.
#pragma once

#include <cstddef>

// A stored name has at most 12 characters; one more for the terminator.
constexpr std::size_t storedNameCapacity = 13;

// The reader's words for a file that cannot be opened; the run prints the same when no capsule is found.
constexpr char openFailedMessage[] = "Open BIOS.CAP Fail !!\n";
constexpr char readFailedMessage[] = "Read file Fail\n";
constexpr char guidTagMissingMessage[] = "Not found guidTag !!!\n";
constexpr char biosTagMissingMessage[] = "Not found biosTag !!!\n";

// Where the byte scan of one image found the GUID and the marker, and the text of the name field, with no
// judgement on the name itself; what the file scan hands back to the run is a CapScanResult.
struct ImageLayout {
    bool guidFound;            // false: "Not found guidTag" applies and the marker was looked for from offset 0
    bool nameFieldFound;       // false: no marker with its whole name field inside the file, so "Not found biosTag"
                               // applies and name is empty; a marker whose field is cut off counts as none
    std::size_t guidOffset;    // meaningful when guidFound
    std::size_t markerOffset;  // meaningful when nameFieldFound
    char name[storedNameCapacity];
};

// Scans the bytes of one image; pure, reads nothing outside bytes[0, size).
ImageLayout scanCapImage(const unsigned char* bytes, std::size_t size);

enum class CapScanStatus { nameFound, openFailed, readFailed, biosTagNotFound };

struct CapScanResult {
    CapScanStatus status;
    char name[storedNameCapacity];  // the stored name when status is nameFound, else empty
};

// Loads the capsule file at path, prints the reader's messages on the console and returns its stored name.
CapScanResult scanCapFile(const char* path);
