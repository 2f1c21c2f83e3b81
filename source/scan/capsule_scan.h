// The byte scan of a capsule image: where the GUID and the boot marker lie and what the name field holds. Pure:
// it needs no platform and links alone, so that every front end asks the same scan.
#pragma once

#include <cstddef>

// A stored name has at most 12 characters; one more for the terminator.
constexpr std::size_t storedNameCapacity = 13;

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
