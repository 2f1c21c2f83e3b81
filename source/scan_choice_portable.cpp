// Which of the byte scan's paths a CPU without a path of its own runs (WebAssembly among them): the portable one.
#include "scan_paths.h"

std::size_t runnableScanPaths(const ScanPath* paths[maxScanPaths])
{
    paths[0] = &portablePath;
    return 1;
}
