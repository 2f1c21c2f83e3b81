// The page's window onto the portable core: the worker asks here what the console run decides and says about each
// file, so that the page judges no capsule and words no line about one of its own.
#include "capsule_scan.h"
#include "file_report.h"
#include "image_reading.h"
#include "loaded_file.h"
#include "paths.h"
#include "stored_name.h"
#include "zip_directory.h"
#include "zip_entry_use.h"

#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The answers to the last question, kept until the next one; the worker reads them through the functions below.
Report report;
char storedName[storedNameCapacity];
bool nameFound = false;
char shownName[consoleNameCapacity];
// The kinds of the report's lines, one name a line, in the order of its lines that are not empty.
char lineKinds[reportLineCapacity * 32];
// The file being loaded, piece by piece as the page hands its pieces over, its reading, and the name it was chosen
// by.
PendingLoad pending{};
ImageReading reading{};
char pendingName[consoleNameCapacity];
// Whether the file's last byte has arrived: a piece after it means the file is longer than its size said; and
// whether the file then waits for its scan to be finished.
bool loadEnded = false;
bool scanPending = false;
// The walk over a chosen zip's directory, the entry it read last, and how its last step ended.
ZipDirectory zipDirectory{};
ZipCursor zipCursor{};
ZipEntry zipEntry{};
ZipEntryStatus zipWalkStatus = ZipEntryStatus::done;
// Where the data of the entry looked for last begin.
std::uint64_t zipDataStart = 0;

// The length of the piece that the page handed over last, -1 when the page could not read it.
EM_JS(double, pieceLength, (), {
    var piece = Module["piece"];
    return piece === null ? -1 : piece.length;
});

// Copies count bytes of that piece from at on to bytes.
EM_JS(void, copyPiecePart, (unsigned char* bytes, double at, std::size_t count), {
    HEAPU8.set(Module["piece"].subarray(at, at + (count >>> 0)), bytes >>> 0);
});

// What of the page's last piece is still to be read into the load's buffer.
struct PageSource {
    double at;
    double length;
};

// The page's piece as the console's reads come: each read takes the next part of it that the buffer holds.
std::int64_t readFromPage(void* source, unsigned char* bytes, std::size_t count)
{
    auto* piece = static_cast<PageSource*>(source);
    const double left = piece->length - piece->at;
    const std::size_t part = left < static_cast<double>(count) ? static_cast<std::size_t>(left) : count;
    if (part > 0)
        copyPiecePart(bytes, piece->at, part);
    piece->at += static_cast<double>(part);
    return static_cast<std::int64_t>(part);
}

void copyBounded(char* out, std::size_t capacity, const char* text)
{
    std::strncpy(out, text, capacity - 1);
    out[capacity - 1] = '\0';
}

// What the console run says of a loaded file up to the rename: the reader's lines, the "===>" line, and the line
// for a stored name that is refused.
void reportLoaded()
{
    const CapScanResult result = reportCapImage(pendingName, ConsoleCharset::utf8, LoadStatus::loaded,
                                                imageLayoutOf(reading), imageStartOf(reading), 1, &report);
    if (result.status != CapScanStatus::nameFound)
        return;
    nameFound = true;
    std::memcpy(storedName, result.name, sizeof storedName);
    reportStoredName(pendingName, ConsoleCharset::utf8, storedName, &report);
    NameOutcome refused = NameOutcome::notApplicable;
    if (isRefusedName(storedName, &refused))
        reportOutcome(refused, pendingName, ConsoleCharset::utf8, storedName, &report);
}

}  // namespace

extern "C" {

// Whether the page takes up a chosen file at all: only names that end in .CAP, in any case.
EMSCRIPTEN_KEEPALIVE int pageIsCapsuleName(const char* name)
{
    return hasCapExtension(name);
}

// The name as the lines show it, with the console's UTF-8 rule.
EMSCRIPTEN_KEEPALIVE const char* pageShownName(const char* name)
{
    formatForConsole(name, ConsoleCharset::utf8, shownName, sizeof shownName);
    return shownName;
}

// Starts on a chosen file of size bytes (a double holds any file size exactly) with the same limit as the
// console's loaders: 1 when its pieces are wanted, 0 when it was refused unread and the report says why. A load
// that was still going on is dropped.
EMSCRIPTEN_KEEPALIVE int pageStartFile(const char* entryName, double size)
{
    endLoad(&pending);
    startReport(&report);
    nameFound = false;
    storedName[0] = '\0';
    copyBounded(pendingName, sizeof pendingName, entryName);
    loadEnded = false;
    scanPending = false;
    // The page counts every byte, so that a piece after the last one tells a file longer than its size.
    startImageReading(&reading, true);
    if (startLoad(static_cast<std::uint64_t>(size), &pending))
        return 1;
    reportLoadFailure(LoadStatus::readFailed, &report);
    return 0;
}

// Takes the piece that the page handed over as the next reads of the load, through the same buffer and loop as the
// console's reads, and answers a LoadStep: more while more pieces are wanted, loaded once every byte has arrived
// and the file waits for pageScanLoaded, failed when the file is done and the report holds what is said of it. A
// piece with bytes after the last one, or more bytes than are still wanted (an entry of a zip that inflates past
// its size), makes the file one that could not be read whole, as a read that ends early does.
EMSCRIPTEN_KEEPALIVE int pageTakePiece()
{
    PageSource piece{0, pieceLength()};
    if (loadEnded) {
        if (piece.length != 0) {
            scanPending = false;
            startReport(&report);
            nameFound = false;
            storedName[0] = '\0';
            reportLoadFailure(LoadStatus::readFailed, &report);
        }
        return static_cast<int>(scanPending ? LoadStep::loaded : LoadStep::failed);
    }
    LoadStep step = LoadStep::more;
    if (piece.length < 0 || piece.length > static_cast<double>(pending.size - pending.done)) {
        endLoad(&pending);
        step = LoadStep::failed;
    } else {
        // An empty piece is the end of the file, which the load takes for a file that ended early.
        do
            step = continueLoad(&pending, readFromPage, &piece, takeImagePiece, &reading);
        while (step == LoadStep::more && piece.at < piece.length);
    }
    if (step != LoadStep::more)
        loadEnded = true;
    if (step == LoadStep::failed)
        reportLoadFailure(LoadStatus::readFailed, &report);
    scanPending = step == LoadStep::loaded;
    return static_cast<int>(step);
}

// Finishes the scan of the file whose bytes have all arrived, apart from the taking of its pieces, so that the page
// can say that the reading is done and the scan ends; nothing where no file waits.
EMSCRIPTEN_KEEPALIVE void pageScanLoaded()
{
    if (!scanPending)
        return;
    scanPending = false;
    reportLoaded();
}

EMSCRIPTEN_KEEPALIVE const char* pageReportText()
{
    return report.text;
}

// The kind of each line of the report that is not empty, one name a line.
EMSCRIPTEN_KEEPALIVE const char* pageReportKinds()
{
    std::size_t length = 0;
    lineKinds[0] = '\0';
    for (std::size_t i = 0; i < report.lineCount; ++i) {
        const char* name = reportLineName(report.lines[i]);
        const std::size_t nameLength = std::strlen(name);
        if (length + nameLength + 2 > sizeof lineKinds)
            break;
        std::memcpy(lineKinds + length, name, nameLength);
        length += nameLength;
        lineKinds[length++] = '\n';
        lineKinds[length] = '\0';
    }
    return lineKinds;
}

// The stored name of the last file scanned, and whether it may be given to a copy; empty when none was found.
EMSCRIPTEN_KEEPALIVE const char* pageStoredName()
{
    return storedName;
}

EMSCRIPTEN_KEEPALIVE int pageStoredNameApplicable()
{
    return nameFound && isApplicableName(storedName);
}

// Whether two names are one on the stick: the same, or the same but for the case of ASCII letters, since the FAT
// file system of a stick takes those for one name.
EMSCRIPTEN_KEEPALIVE int pageSameName(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0 || differOnlyInCase(a, b);
}

EMSCRIPTEN_KEEPALIVE const char* pageNotCapsuleText()
{
    startReport(&report);
    reportNotCapsuleName(&report);
    return report.text;
}

// The note on chosen files that store one name on a stick; kind is a SameNameKind, names holds their names, each
// terminated, one after another.
EMSCRIPTEN_KEEPALIVE const char* pageSameNameText(int kind, const char* names, int count, const char* name)
{
    constexpr int most = 64;
    const char* entryNames[most];
    const int listed = count < most ? count : most;
    for (int i = 0; i < listed; ++i) {
        entryNames[i] = names;
        names += std::strlen(names) + 1;
    }
    startReport(&report);
    reportSameName(static_cast<SameNameKind>(kind), entryNames, static_cast<std::size_t>(listed), name, &report);
    return report.text;
}

// The line of one copy onto a stick; outcome is a CopyOutcome.
EMSCRIPTEN_KEEPALIVE const char* pageCopyText(int outcome, const char* entryName, const char* name,
                                              const char* nameOnStick, double size)
{
    startReport(&report);
    reportCopy(static_cast<CopyOutcome>(outcome), entryName, name, nameOnStick, static_cast<std::uint64_t>(size),
               &report);
    return report.text;
}

// The line when no copy was made; refusal is a CopyRefusal.
EMSCRIPTEN_KEEPALIVE const char* pageCopyRefusedText(int refusal)
{
    startReport(&report);
    reportCopyRefused(static_cast<CopyRefusal>(refusal), &report);
    return report.text;
}

EMSCRIPTEN_KEEPALIVE const char* pageCopySummaryText(const char* folderName, int written, int refused)
{
    startReport(&report);
    reportCopySummary(folderName, static_cast<unsigned>(written), static_cast<unsigned>(refused), &report);
    return report.text;
}

// Whether a chosen file is taken for a zip archive.
EMSCRIPTEN_KEEPALIVE int pageIsZipName(const char* name)
{
    return hasZipExtension(name);
}

// The steps of the walk over a zip's directory (see zip_directory.h); each answers a ZipEndStatus or
// ZipEntryStatus, and what it found is read through the functions after them.
EMSCRIPTEN_KEEPALIVE int pageZipEnd(const unsigned char* tail, double tailLength, double archiveSize)
{
    zipDirectory = ZipDirectory{};
    return static_cast<int>(findZipEnd(tail, static_cast<std::size_t>(tailLength),
                                       static_cast<std::uint64_t>(archiveSize), &zipDirectory));
}

EMSCRIPTEN_KEEPALIVE int pageZip64End(const unsigned char* record, double recordLength)
{
    return static_cast<int>(readZip64End(record, static_cast<std::size_t>(recordLength), &zipDirectory));
}

EMSCRIPTEN_KEEPALIVE void pageZipStartEntries()
{
    startZipEntries(zipDirectory, &zipCursor);
}

EMSCRIPTEN_KEEPALIVE int pageZipNextEntry(const unsigned char* bytes, double bytesOffset, double bytesLength)
{
    zipWalkStatus = nextZipEntry(&zipCursor, bytes, static_cast<std::uint64_t>(bytesOffset),
                                 static_cast<std::size_t>(bytesLength), &zipEntry);
    return static_cast<int>(zipWalkStatus);
}

// Where the directory is, and the zip64 end record where the end record says there is one.
EMSCRIPTEN_KEEPALIVE double pageZipDirectoryOffset()
{
    return static_cast<double>(zipDirectory.directoryOffset);
}

EMSCRIPTEN_KEEPALIVE double pageZipDirectorySize()
{
    return static_cast<double>(zipDirectory.directorySize);
}

EMSCRIPTEN_KEEPALIVE double pageZip64RecordOffset()
{
    return static_cast<double>(zipDirectory.zip64RecordOffset);
}

// Where the walk goes on, and how many bytes from there its next step needs at least.
EMSCRIPTEN_KEEPALIVE double pageZipWalkPosition()
{
    return static_cast<double>(zipCursor.position);
}

EMSCRIPTEN_KEEPALIVE double pageZipWalkNeeds()
{
    return static_cast<double>(zipCursor.neededLength);
}

// Whether the page takes up the entry read last (see isCapsuleEntry).
EMSCRIPTEN_KEEPALIVE int pageZipEntryTaken()
{
    return isCapsuleEntry(zipEntry);
}

// The entry read last: the name its card and lines give it, and where and how its data are kept.
EMSCRIPTEN_KEEPALIVE const char* pageZipEntryName()
{
    return entryLineName(zipEntry);
}

EMSCRIPTEN_KEEPALIVE int pageZipEntryStored()
{
    return zipEntry.method == ZipMethod::stored;
}

EMSCRIPTEN_KEEPALIVE double pageZipEntryCompressedSize()
{
    return static_cast<double>(zipEntry.compressedSize);
}

EMSCRIPTEN_KEEPALIVE double pageZipEntrySize()
{
    return static_cast<double>(zipEntry.uncompressedSize);
}

EMSCRIPTEN_KEEPALIVE double pageZipEntryHeaderOffset()
{
    return static_cast<double>(zipEntry.localHeaderOffset);
}

// What is said of the entry read last where its data cannot be read; empty where they can.
EMSCRIPTEN_KEEPALIVE const char* pageZipEntryProblemText()
{
    startReport(&report);
    ZipEntryProblem problem = ZipEntryProblem::damaged;
    if (isUnreadableEntry(zipEntry, &problem))
        reportZipEntryProblem(problem, entryLineName(zipEntry), zipEntry.methodCode, &report);
    return report.text;
}

// Finds where an entry's data begin, from its local header: a ZipDataStatus, and where it is found the offset that
// pageZipDataStart reads.
EMSCRIPTEN_KEEPALIVE int pageZipFindData(const unsigned char* header, double headerLength, double localHeaderOffset,
                                         double compressedSize, double archiveSize)
{
    ZipEntry entry{};
    entry.localHeaderOffset = static_cast<std::uint64_t>(localHeaderOffset);
    entry.compressedSize = static_cast<std::uint64_t>(compressedSize);
    zipDataStart = 0;
    return static_cast<int>(findZipEntryData(entry, header, static_cast<std::size_t>(headerLength),
                                             static_cast<std::uint64_t>(archiveSize), &zipDataStart));
}

EMSCRIPTEN_KEEPALIVE double pageZipDataStart()
{
    return static_cast<double>(zipDataStart);
}

EMSCRIPTEN_KEEPALIVE const char* pageZipProblemText(int problem, const char* zipName)
{
    startReport(&report);
    reportZipProblem(static_cast<ZipProblem>(problem), zipName, &report);
    return report.text;
}

// What is said of a zip in which no entry was taken up, by how the walk over its directory ended.
EMSCRIPTEN_KEEPALIVE const char* pageZipWithoutEntriesText(const char* zipName)
{
    startReport(&report);
    reportZipProblem(zipProblemWithoutEntries(zipWalkStatus), zipName, &report);
    return report.text;
}

}  // extern "C"
