// The byte scan of a capsule image: where the GUID and the boot marker lie and what the name field holds.
#include "capsule_scan.h"

#include "capsule_tags.h"
#include "scan_paths.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// The name field lies this far behind the first byte of the marker and is this long.
constexpr std::size_t nameFieldOffset = 145;
constexpr std::size_t nameFieldLength = 12;

bool isGuidAt(const unsigned char* bytes, std::size_t size, std::size_t g)
{
    return g % guidAlignment == 0 && size - g >= sizeof guidTag && std::memcmp(bytes + g, guidTag, sizeof guidTag) == 0;
}

bool isMarkerAt(const unsigned char* bytes, std::size_t size, std::size_t m)
{
    return size - m >= sizeof biosTag && bytes[m] == biosTag[0] && std::memcmp(bytes + m, biosTag, sizeof biosTag) == 0;
}

enum class HitKind { none, guid, marker };

struct Hit {
    HitKind kind;
    std::size_t offset;
};

// How far past at the path's steps should start so that its loads of the bytes 8 behind each position (the GUID's
// second half and the marker's last byte) fall on its alignment and never straddle a cache line; 0 where that would
// take the steps off the multiples of 8 that GUID slots lie at.
std::size_t leadToAlignment(const ScanPath& path, const unsigned char* at)
{
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(at + hintLoadOffset) % path.alignment;
    const std::size_t lead = (path.alignment - misalignment) % path.alignment;
    return lead % guidAlignment == 0 ? lead : 0;
}

// The first offset at or after from (a multiple of 8) that holds the GUID, when guids is set, or a marker, when
// markers is set; the GUID wins where both begin at one offset. The path skips the whole steps that hold neither;
// the bytes before its first step, those of the step it stops at and those too near the end for a whole step are
// looked at one by one.
Hit firstHit(const ScanPath& path, const unsigned char* bytes, std::size_t size, std::size_t from, bool guids,
             bool markers)
{
    const auto search = guids && markers ? path.firstGuidOrMarkerStep
                        : guids          ? path.firstGuidStep
                                         : path.firstMarkerStep;
    const auto hitIn = [&](std::size_t begin, std::size_t end) -> Hit {
        for (std::size_t at = begin; at < end; ++at) {
            if (guids && isGuidAt(bytes, size, at))
                return {HitKind::guid, at};
            if (markers && isMarkerAt(bytes, size, at))
                return {HitKind::marker, at};
        }
        return {HitKind::none, size};
    };
    std::size_t at = from;
    while (at < size) {
        const std::size_t start = at + leadToAlignment(path, bytes + at);
        if (start >= size || size - start < path.stepSize + stepReadAhead)
            return hitIn(at, size);
        const Hit before = hitIn(at, start);
        if (before.kind != HitKind::none)
            return before;
        const std::size_t steps = (size - start - stepReadAhead) / path.stepSize;
        const std::size_t step = search(bytes + start, steps);
        at = start + step * path.stepSize;
        const std::size_t end = step < steps ? at + path.stepSize : size;
        const Hit inside = hitIn(at, end);
        if (inside.kind != HitKind::none)
            return inside;
        at = end;
    }
    return {HitKind::none, size};
}

}  // namespace

ImageLayout scanCapImageAlong(const ScanPath& path, const unsigned char* bytes, std::size_t size)
{
    ImageLayout scan{};
    // Until the GUID turns up, the first marker from the start is looked for in the same pass: it is the answer
    // when there is no GUID. One found before the GUID is not seen, and the marker search starts again there.
    bool markerFound = false;
    std::size_t from = 0;
    for (;;) {
        const Hit hit = firstHit(path, bytes, size, from, true, !markerFound);
        if (hit.kind == HitKind::none)
            break;
        if (hit.kind == HitKind::guid) {
            scan.guidFound = true;
            scan.guidOffset = hit.offset;
            break;
        }
        markerFound = true;
        scan.markerOffset = hit.offset;
        from = hit.offset - hit.offset % guidAlignment + guidAlignment;
    }
    if (scan.guidFound) {
        const Hit hit = firstHit(path, bytes, size, scan.guidOffset, false, true);
        markerFound = hit.kind == HitKind::marker;
        scan.markerOffset = hit.offset;
    }
    // The first marker decides; one so near the end that its name field is cut off is as good as none, so the
    // name is never read from beyond the file's end.
    scan.nameFieldFound = markerFound && size - scan.markerOffset >= nameFieldOffset + nameFieldLength;
    if (!scan.nameFieldFound) {
        scan.markerOffset = 0;
        return scan;
    }
    const unsigned char* field = bytes + scan.markerOffset + nameFieldOffset;
    std::size_t length = 0;
    while (length < nameFieldLength && field[length] != 0)
        ++length;
    std::memcpy(scan.name, field, length);
    scan.name[length] = '\0';
    return scan;
}

const ScanPath& chooseScanPath(ScanPathList paths, InstructionSets support)
{
    for (std::size_t i = 0; i + 1 < paths.count; ++i) {
        if (canRun(*paths.paths[i], support))
            return *paths.paths[i];
    }
    return *paths.paths[paths.count - 1];
}

namespace {

// The path scanCapImage takes, chosen when it is first asked for: asking the CPU costs more than scanning a small
// image. An atomic rather than a guarded static, so that the core needs nothing of the C++ runtime; two first
// scans at once would only both choose the same path.
std::atomic<const ScanPath*> chosenPath{nullptr};

}  // namespace

const ScanPath& scanPathInUse()
{
    const ScanPath* path = chosenPath.load(std::memory_order_relaxed);
    if (path == nullptr) {
        path = &chooseScanPath(scanPaths(), cpuSupport());
        chosenPath.store(path, std::memory_order_relaxed);
    }
    return *path;
}

ImageLayout scanCapImage(const unsigned char* bytes, std::size_t size)
{
    return scanCapImageAlong(scanPathInUse(), bytes, size);
}
