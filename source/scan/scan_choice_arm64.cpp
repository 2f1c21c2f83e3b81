// The byte scan's paths on a 64-bit ARM CPU: NEON, which the architecture makes every such CPU have, before the
// portable one.
#include "scan_paths.h"

#include <iterator>

namespace {

constexpr const ScanPath* pathsByPreference[] = {&neonPath, &portablePath};
static_assert(pathsByPreference[std::size(pathsByPreference) - 1] == &portablePath,
              "the portable path, which every CPU runs, comes last");

}  // namespace

ScanPathList scanPaths()
{
    return {pathsByPreference, std::size(pathsByPreference)};
}

InstructionSets cpuSupport()
{
    return neon;
}
