// Fuzz target for the byte scanner: any bytes as a capsule image, checked along every path this CPU runs against
// the plain reading, in one piece and in pieces of random sizes down to one byte, and against what must hold of any
// name the scanner returns.
#include "capsule_scan.h"
#include "reference_scanner.h"
#include "scan_paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The scan of the bytes in pieces, each copied to a buffer of its own that ends where it does, so that a read past
// a piece is reported: their sizes, from 1 byte to a few pages, come from a generator seeded by the bytes, so that
// each input always meets the same pieces and the fuzzer's changes to it meet others.
ImageLayout scanInPieces(const ScanPath& path, const std::uint8_t* data, std::size_t size)
{
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ size;
    for (std::size_t i = 0; i < size && i < 64; ++i)
        state = (state ^ data[i]) * 0x100000001B3ull;
    const auto next = [&state] {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    };
    const std::size_t largest = std::size_t{1} << (next() % 14);
    PieceScan scan;
    startPieceScanAlong(path, &scan);
    for (std::size_t at = 0; at < size;) {
        std::size_t length = 1 + static_cast<std::size_t>(next() % largest);
        if (length > size - at)
            length = size - at;
        auto* piece = static_cast<unsigned char*>(std::malloc(length));
        std::memcpy(piece, data + at, length);
        scanPiece(&scan, piece, length);
        std::free(piece);
        at += length;
    }
    return finishPieceScan(scan);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ImageLayout scan = scanCapImage(data, size);
    const std::size_t length = std::strlen(scan.name);
    require(length <= 12);
    if (scan.guidFound) {
        require(scan.guidOffset % 8 == 0 && scan.guidOffset + 16 <= size);
    }
    if (scan.nameFieldFound) {
        require(std::memcmp(data + scan.markerOffset, "$BOOTEFI$", 9) == 0);
        require(!scan.guidFound || scan.markerOffset >= scan.guidOffset);
        // The name is the field's bytes up to its first zero, all of them inside the buffer.
        require(scan.markerOffset + 145 + 12 <= size);
        require(std::memcmp(scan.name, data + scan.markerOffset + 145, length) == 0);
        require(length == 12 || data[scan.markerOffset + 145 + length] == 0);
    } else {
        require(length == 0);
    }
    const ImageLayout plain = reference::scan(data, size);
    require(reference::sameScan(scan, plain));
    // The CPU is asked once: the scan itself asks only once, and the fuzzer runs this for every input.
    static const InstructionSets support = cpuSupport();
    const ScanPathList paths = scanPaths();
    for (std::size_t i = 0; i < paths.count; ++i) {
        if (canRun(*paths.paths[i], support)) {
            require(reference::sameScan(scanCapImageAlong(*paths.paths[i], data, size), plain));
            require(reference::sameScan(scanInPieces(*paths.paths[i], data, size), plain));
        }
    }
    return 0;
}
