// Which of the byte scan's paths a 64-bit ARM CPU runs: NEON, which the architecture makes every such CPU have.
#include "scan_paths.h"

std::size_t runnableScanPaths(const ScanPath* paths[maxScanPaths])
{
    paths[0] = &portablePath;
    paths[1] = &neonPath;
    return 2;
}
