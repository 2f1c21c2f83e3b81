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
static_assert(sizeof(PieceScan{}.field) == nameFieldLength, "the scan keeps a whole name field");
static_assert(pieceScanCarry == sizeof guidTag - 1 && sizeof biosTag <= sizeof guidTag,
              "the carry holds what every tag beginning in it needs but its first byte");
static_assert(nameFieldOffset > pieceScanCarry, "a name field begins after the carry that its marker began in");

// Bytes of an image from one offset on, held in memory: a piece, or the carry joined to a piece's first bytes.
// The GUID is looked for at the positions that lie a multiple of 8 from the image's start, so at those whose
// distance from the window's start is one of slotPhase, slotPhase + 8, ...
struct Window {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t slotPhase;  // the first position of a GUID slot, below 8
};

bool isSlot(const Window& w, std::size_t g)
{
    return (g + guidAlignment - w.slotPhase) % guidAlignment == 0;
}

// The first slot at or after at.
std::size_t nextSlot(const Window& w, std::size_t at)
{
    return at + (w.slotPhase + guidAlignment - at % guidAlignment) % guidAlignment;
}

bool isGuidAt(const Window& w, std::size_t g)
{
    return isSlot(w, g) && w.size - g >= sizeof guidTag && std::memcmp(w.bytes + g, guidTag, sizeof guidTag) == 0;
}

bool isMarkerAt(const Window& w, std::size_t m)
{
    return w.size - m >= sizeof biosTag && w.bytes[m] == biosTag[0] &&
           std::memcmp(w.bytes + m, biosTag, sizeof biosTag) == 0;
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

// The first offset at or after from that holds the GUID, when guids is set, or a marker, when markers is set; the
// GUID wins where both begin at one offset. The path skips the whole steps that hold neither; the bytes before its
// first step and those of the step it stops at are looked at one by one, and the last ones, too few for a whole
// step, through one more step that ends where the window does and overlaps those already looked at.
Hit firstHit(const ScanPath& path, const Window& w, std::size_t from, bool guids, bool markers)
{
    const auto search = guids && markers ? path.firstGuidOrMarkerStep
                        : guids          ? path.firstGuidStep
                                         : path.firstMarkerStep;
    const auto hitIn = [&](std::size_t begin, std::size_t end) -> Hit {
        for (std::size_t at = begin; at < end; ++at) {
            if (guids && isGuidAt(w, at))
                return {HitKind::guid, at};
            if (markers && isMarkerAt(w, at))
                return {HitKind::marker, at};
        }
        return {HitKind::none, w.size};
    };
    const std::size_t size = w.size;
    const std::size_t wholeStep = path.stepSize + stepReadAhead;
    std::size_t at = from;
    while (at < size) {
        const std::size_t slot = nextSlot(w, at);
        std::size_t start = slot + leadToAlignment(path, w.bytes + slot);
        if (start >= size || size - start < wholeStep)
            start = slot;
        if (start >= size || size - start < wholeStep) {
            // Too few bytes are left for a whole step: the last one that fits, on a slot, looks at them, and only
            // the few after it are looked at one by one.
            if (size < wholeStep + guidAlignment)
                return hitIn(at, size);
            const std::size_t last = nextSlot(w, size - wholeStep - guidAlignment + 1);
            const std::size_t lastEnd = last + path.stepSize;
            if (at >= lastEnd)
                return hitIn(at, size);
            if (search(w.bytes + last, 1) == 0) {
                const Hit inside = hitIn(at, lastEnd);
                if (inside.kind != HitKind::none)
                    return inside;
            }
            return hitIn(lastEnd, size);
        }
        const Hit before = hitIn(at, start);
        if (before.kind != HitKind::none)
            return before;
        const std::size_t steps = (size - start - stepReadAhead) / path.stepSize;
        const std::size_t step = search(w.bytes + start, steps);
        at = start + step * path.stepSize;
        if (step == steps)
            continue;
        const Hit inside = hitIn(at, at + path.stepSize);
        if (inside.kind != HitKind::none)
            return inside;
        at += path.stepSize;
    }
    return {HitKind::none, size};
}

// Judges the positions [from, limit) of a window that lies at base in the image, in order, each with every byte a
// tag beginning there needs: until the GUID turns up, the first marker from the start is looked for in the same
// pass, as the answer where there is no GUID; one found before the GUID is not seen, and the marker search starts
// again there.
void judgePositions(PieceScan* scan, const Window& w, std::size_t base, std::size_t from, std::size_t limit)
{
    while (from < limit && !(scan->guidFound && scan->markerFound)) {
        const Hit hit = firstHit(*scan->path, w, from, !scan->guidFound, !scan->markerFound);
        if (hit.kind == HitKind::none || hit.offset >= limit)
            return;
        if (hit.kind == HitKind::guid) {
            scan->guidFound = true;
            scan->guidOffset = base + hit.offset;
            scan->markerFound = false;
            from = hit.offset;
        } else {
            scan->markerFound = true;
            scan->markerOffset = base + hit.offset;
            from = hit.offset + 1;
        }
        scan->fieldLength = 0;
    }
}

// Keeps the bytes of the marker's name field that a piece at offset in the image holds.
void gatherField(PieceScan* scan, const unsigned char* bytes, std::size_t size, std::size_t offset)
{
    if (!scan->markerFound || scan->fieldLength == nameFieldLength)
        return;
    const std::size_t fieldStart = scan->markerOffset + nameFieldOffset;
    const std::size_t from = fieldStart + scan->fieldLength;
    if (from >= offset + size || from < offset)
        return;
    std::size_t count = offset + size - from;
    if (count > nameFieldLength - scan->fieldLength)
        count = nameFieldLength - scan->fieldLength;
    std::memcpy(scan->field + scan->fieldLength, bytes + (from - offset), count);
    scan->fieldLength += count;
}

}  // namespace

void startPieceScanAlong(const ScanPath& path, PieceScan* scan)
{
    *scan = PieceScan{};
    scan->path = &path;
}

bool isPieceScanDone(const PieceScan& scan)
{
    return scan.guidFound && scan.markerFound && scan.fieldLength == nameFieldLength;
}

void scanPiece(PieceScan* scan, const unsigned char* bytes, std::size_t size)
{
    if (size == 0 || isPieceScanDone(*scan))
        return;
    const std::size_t offset = scan->offset;
    // A position is judged once the bytes of a GUID beginning there have all arrived: first those of the carry,
    // through the carry joined to the piece's first bytes, then those of the piece, through the piece itself.
    const std::size_t joined = size < pieceScanCarry ? size : pieceScanCarry;
    unsigned char seam[2 * pieceScanCarry];
    std::memcpy(seam, scan->carry, scan->carryLength);
    std::memcpy(seam + scan->carryLength, bytes, joined);
    const std::size_t seamBase = offset - scan->carryLength;
    const Window seamWindow{seam, scan->carryLength + joined, (guidAlignment - seamBase % guidAlignment) % guidAlignment};
    if (seamWindow.size > pieceScanCarry)
        judgePositions(scan, seamWindow, seamBase, 0, seamWindow.size - pieceScanCarry);
    if (size > pieceScanCarry) {
        const Window piece{bytes, size, (guidAlignment - offset % guidAlignment) % guidAlignment};
        judgePositions(scan, piece, offset, 0, size - pieceScanCarry);
    }
    gatherField(scan, bytes, size, offset);
    // The positions left to judge are the image's last bytes so far.
    if (size >= pieceScanCarry) {
        std::memcpy(scan->carry, bytes + size - pieceScanCarry, pieceScanCarry);
        scan->carryLength = pieceScanCarry;
    } else {
        // The whole piece is in the seam, behind the carry.
        const std::size_t kept = seamWindow.size < pieceScanCarry ? seamWindow.size : pieceScanCarry;
        std::memmove(scan->carry, seam + seamWindow.size - kept, kept);
        scan->carryLength = kept;
    }
    scan->offset = offset + size;
}

ImageLayout finishPieceScan(const PieceScan& scan)
{
    PieceScan last = scan;
    // The last positions can hold no GUID, which is longer than they are, but they may hold a marker.
    if (!last.markerFound) {
        const std::size_t base = last.offset - last.carryLength;
        const Window rest{last.carry, last.carryLength, (guidAlignment - base % guidAlignment) % guidAlignment};
        for (std::size_t at = 0; at < rest.size && !last.markerFound; ++at) {
            if (isMarkerAt(rest, at)) {
                last.markerFound = true;
                last.markerOffset = base + at;
            }
        }
    }
    ImageLayout layout{};
    layout.guidFound = last.guidFound;
    layout.guidOffset = last.guidFound ? last.guidOffset : 0;
    // The first marker decides; one so near the end that its name field is cut off is as good as none, so the
    // name is never read from beyond the file's end.
    layout.nameFieldFound = last.markerFound && last.fieldLength == nameFieldLength;
    if (!layout.nameFieldFound)
        return layout;
    layout.markerOffset = last.markerOffset;
    std::size_t length = 0;
    while (length < nameFieldLength && last.field[length] != 0)
        ++length;
    std::memcpy(layout.name, last.field, length);
    layout.name[length] = '\0';
    return layout;
}

ImageLayout scanCapImageAlong(const ScanPath& path, const unsigned char* bytes, std::size_t size)
{
    PieceScan scan;
    startPieceScanAlong(path, &scan);
    scanPiece(&scan, bytes, size);
    return finishPieceScan(scan);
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

void startPieceScan(PieceScan* scan)
{
    startPieceScanAlong(scanPathInUse(), scan);
}
