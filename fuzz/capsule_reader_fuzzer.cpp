// Fuzz target for the byte scanner: any bytes as a capsule image, checked along every path this CPU runs against
// the plain reading, and against what must hold of any name the scanner returns.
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
        if (canRun(*paths.paths[i], support))
            require(reference::sameScan(scanCapImageAlong(*paths.paths[i], data, size), plain));
    }
    return 0;
}
