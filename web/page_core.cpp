// The page's window onto the portable core: the worker asks here what the console run decides and says about each
// file, so that the page judges no capsule and words no line about one of its own.
#include "capsule_scan.h"
#include "file_report.h"
#include "loaded_file.h"
#include "paths.h"
#include "stored_name.h"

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

// The page reads a chosen file piece by piece in its worker: the next piece of at most count bytes is copied to
// bytes. How many bytes came, 0 at the end of the file, -1 when the browser could not read it.
EM_JS(int, readNextPiece, (unsigned char* bytes, std::size_t count), {
    var piece = Module["readNextPiece"](count >>> 0);
    if (piece === null)
        return -1;
    HEAPU8.set(piece, bytes >>> 0);
    return piece.length;
});

std::int64_t readFromPage(void*, unsigned char* bytes, std::size_t count)
{
    return readNextPiece(bytes, count);
}

}  // namespace

// The page's memory is one growable heap; null, as on any platform, when the file does not fit into it.
unsigned char* allocateLoadBuffer(std::size_t size)
{
    return static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
}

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

// Loads the chosen file of size bytes through the same loop, limits and failures as the console's loaders, scans
// it, and writes what the console run says of it up to the rename: the reader's lines, the "===>" line, and the
// line for a stored name that is not applied. size comes as a double, which holds any file size exactly.
EMSCRIPTEN_KEEPALIVE void pageScanFile(const char* entryName, double size)
{
    startReport(&report);
    nameFound = false;
    storedName[0] = '\0';
    LoadedFile file{};
    const LoadStatus load = loadOpenFile(static_cast<std::uint64_t>(size), readFromPage, nullptr, &file);
    if (load != LoadStatus::loaded) {
        reportLoadFailure(load, &report);
        return;
    }
    const ImageLayout layout = scanCapImage(file.bytes, file.size);
    releaseLoadedFile(&file);
    reportScan(layout, &report);
    if (!layout.nameFieldFound)
        return;
    nameFound = true;
    std::memcpy(storedName, layout.name, sizeof storedName);
    reportStoredName(entryName, ConsoleCharset::utf8, storedName, &report);
    if (!isApplicableName(storedName))
        reportOutcome(NameOutcome::notApplicable, entryName, ConsoleCharset::utf8, storedName, &report);
}

EMSCRIPTEN_KEEPALIVE const char* pageReportText()
{
    return report.text;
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

// The console's line for a file whose stored name another file already has.
EMSCRIPTEN_KEEPALIVE const char* pageTakenText(const char* entryName, const char* name)
{
    startReport(&report);
    reportOutcome(NameOutcome::targetExists, entryName, ConsoleCharset::utf8, name, &report);
    return report.text;
}

}  // extern "C"
