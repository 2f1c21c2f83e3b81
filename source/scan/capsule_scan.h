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

// Scans the bytes of one image; pure, reads nothing outside bytes[0, size). The scan of one piece holding them all.
ImageLayout scanCapImage(const unsigned char* bytes, std::size_t size);

struct ScanPath;

// The bytes behind a position that the scan must see before it can judge it: the GUID's, less the one there.
constexpr std::size_t pieceScanCarry = 15;

// The scan of one image whose bytes arrive one piece after another, in order, pieces of any size: after
// startPieceScan, each piece goes to scanPiece and finishPieceScan gives what scanCapImage gives for the bytes of
// all the pieces together. What it keeps is this state alone: the last bytes, which tags beginning there need, and
// what was found.
struct PieceScan {
    const ScanPath* path;
    std::size_t offset;  // where the next piece begins in the image: how many bytes the pieces so far held
    unsigned char carry[pieceScanCarry];  // the image's last bytes so far, whose positions are not yet judged
    std::size_t carryLength;
    bool guidFound;
    std::size_t guidOffset;
    bool markerFound;  // the first marker from the start until the GUID turns up, from the GUID on after it
    std::size_t markerOffset;
    unsigned char field[12];  // that marker's name field, as far as its bytes have arrived
    std::size_t fieldLength;
};

// Starts the scan of an image along the path that scanCapImage takes.
void startPieceScan(PieceScan* scan);

// Goes on with the image's next piece; reads nothing outside bytes[0, size), and keeps no pointer into them.
void scanPiece(PieceScan* scan, const unsigned char* bytes, std::size_t size);

// Whether the answer is known whatever bytes follow: the GUID, the first marker after it and its whole name field
// have arrived.
bool isPieceScanDone(const PieceScan& scan);

// The scan of the bytes of every piece given, in order, as scanCapImage gives it.
ImageLayout finishPieceScan(const PieceScan& scan);
