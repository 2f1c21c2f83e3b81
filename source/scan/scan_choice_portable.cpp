// The byte scan's paths on a CPU without a path of its own (WebAssembly among them): the portable one alone.
#include "scan_paths.h"

#include <iterator>

namespace {

constexpr const ScanPath* pathsByPreference[] = {&portablePath};
static_assert(pathsByPreference[std::size(pathsByPreference) - 1] == &portablePath,
              "the portable path, which every CPU runs, comes last");

}  // namespace

ScanPathList scanPaths()
{
    return {pathsByPreference, std::size(pathsByPreference)};
}

InstructionSets cpuSupport()
{
    return 0;
}
