// Fuzz target for the zip directory reader: the whole call sequence over one input taken as an archive.
#include "stored_name.h"
#include "unicode_text.h"
#include "utf8_oracle.h"
#include "zip_directory.h"
#include "zip_walk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using zipwalk::liesWithin;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Whether text is well-formed UTF-8, read apart from the core's decoder.
bool isWellFormed(const char* text)
{
    while (*text != '\0') {
        char32_t c = 0;
        const std::size_t length = oracle::readCharacter(text, &c);
        if (length == 0)
            return false;
        text += length;
    }
    return true;
}

// Whether a shown name holds nothing a terminal could act on or that could make it pass for another name:
// well-formed UTF-8, read apart from the core, with no control or format character. Which characters are format
// characters is the core's own list, the rule itself, so it is asked of the core.
bool isInert(const char* text)
{
    while (*text != '\0') {
        char32_t c = 0;
        const std::size_t length = oracle::readCharacter(text, &c);
        if (length == 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F) || isFormatCharacter(c))
            return false;
        text += length;
    }
    return true;
}

void checkEntry(const zipwalk::Entry& walked, std::uint64_t size)
{
    const ZipEntry& entry = walked.entry;
    require(std::strlen(entry.name) < sizeof entry.name);
    require(std::strlen(entry.shownName) < sizeof entry.shownName);
    if (entry.nameStatus == ZipNameStatus::usable) {
        // A bare name: nothing that could make it a path, well-formed, and shown with the console's rule.
        require(entry.name[0] != '\0');
        require(std::strcmp(entry.name, ".") != 0 && std::strcmp(entry.name, "..") != 0);
        require(std::strpbrk(entry.name, "/\\") == nullptr);
        require(isWellFormed(entry.name));
        char shown[zipShownNameCapacity];
        formatForConsole(entry.name, ConsoleCharset::utf8, shown, sizeof shown);
        require(std::strcmp(shown, entry.shownName) == 0);
    } else {
        require(entry.name[0] == '\0');
    }
    require(isInert(entry.shownName));
    if (!entry.damaged) {
        require(liesWithin(entry.localHeaderOffset, zipLocalHeaderLength, size));
        require(liesWithin(entry.localHeaderOffset + zipLocalHeaderLength, entry.compressedSize, size));
    }
    if (walked.headerRead && walked.dataStatus == ZipDataStatus::found) {
        require(walked.dataOffset >= entry.localHeaderOffset + zipLocalHeaderLength);
        require(liesWithin(walked.dataOffset, entry.compressedSize, size));
    }
}

bool sameEntry(const zipwalk::Entry& a, const zipwalk::Entry& b)
{
    return std::strcmp(a.entry.name, b.entry.name) == 0 && std::strcmp(a.entry.shownName, b.entry.shownName) == 0 &&
           a.entry.nameStatus == b.entry.nameStatus && a.entry.isFolder == b.entry.isFolder &&
           a.entry.encrypted == b.entry.encrypted && a.entry.methodCode == b.entry.methodCode &&
           a.entry.crc32 == b.entry.crc32 && a.entry.compressedSize == b.entry.compressedSize &&
           a.entry.uncompressedSize == b.entry.uncompressedSize &&
           a.entry.localHeaderOffset == b.entry.localHeaderOffset && a.entry.damaged == b.entry.damaged &&
           a.headerRead == b.headerRead && a.dataStatus == b.dataStatus && a.dataOffset == b.dataOffset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string archive(reinterpret_cast<const char*>(data), size);
    const zipwalk::Walk whole = zipwalk::walk(archive, zipwalk::Windows::wholeDirectory);
    const zipwalk::Walk pieces = zipwalk::walk(archive, zipwalk::Windows::recordByRecord);

    // No step asked for bytes outside the archive, or for bytes it had been given already.
    require(!whole.stuck && !pieces.stuck);
    if (whole.endStatus == ZipEndStatus::found) {
        const ZipDirectory& directory = whole.directory;
        require(directory.archiveSize == size);
        require(liesWithin(directory.directoryOffset, directory.directorySize, size));
        require(directory.entryCount <= directory.directorySize / zipEntryRecordLength);
        require(whole.entries.size() <= directory.entryCount);
        require(whole.lastStatus == ZipEntryStatus::done || whole.lastStatus == ZipEntryStatus::damaged);
    } else {
        require(whole.entries.empty());
    }
    if (whole.zip64)
        require(liesWithin(whole.directory.zip64RecordOffset, zip64EndRecordLength, size));
    for (const zipwalk::Entry& entry : whole.entries)
        checkEntry(entry, size);

    // However the directory is handed over, it reads the same.
    require(whole.endStatus == pieces.endStatus && whole.lastStatus == pieces.lastStatus);
    require(whole.entries.size() == pieces.entries.size());
    for (std::size_t i = 0; i < whole.entries.size(); ++i)
        require(sameEntry(whole.entries[i], pieces.entries[i]));
    return 0;
}
