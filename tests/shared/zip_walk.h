// The zip directory reader's whole call sequence over an archive held in memory, as the tests and the fuzz target
// drive it: each step is handed a copy of exactly the bytes it asks for, so that the sanitizers catch a read beyond.
#pragma once

#include "zip_directory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zipwalk {

// How the directory is handed to the walk: whole at once, as a page that reads it in one piece does, or one record
// at a time, each first with its fixed part only and then with as many bytes as it asks for.
enum class Windows { wholeDirectory, recordByRecord };

struct Entry {
    ZipEntry entry;
    // Whether the local header was read, as it is for each entry that is neither damaged nor a folder.
    bool headerRead;
    ZipDataStatus dataStatus;
    std::uint64_t dataOffset;
};

struct Walk {
    // The status of the end: findZipEnd's, or readZip64End's after needsZip64Record, with zip64 saying which.
    ZipEndStatus endStatus;
    bool zip64;
    ZipDirectory directory;
    std::vector<Entry> entries;
    // What ended the walk over the directory: done or damaged (read, when the end gave no directory).
    ZipEntryStatus lastStatus;
    // A step asked for bytes it had been given already, or past the directory: the walk could not go on.
    bool stuck;
};

// Whether length bytes from offset lie within size bytes, with no sum that could wrap.
inline bool liesWithin(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    return offset <= size && length <= size - offset;
}

// A copy of length bytes of archive from offset, in a buffer of exactly that size.
inline std::vector<unsigned char> bytesOf(const std::string& archive, std::uint64_t offset, std::uint64_t length)
{
    const auto begin = archive.begin() + static_cast<std::ptrdiff_t>(offset);
    return {begin, begin + static_cast<std::ptrdiff_t>(length)};
}

inline Walk walk(const std::string& archive, Windows windows)
{
    Walk result{};
    result.lastStatus = ZipEntryStatus::read;
    const std::uint64_t size = archive.size();
    const std::uint64_t tailLength = size < zipEndSearchLength ? size : zipEndSearchLength;
    const std::vector<unsigned char> tail = bytesOf(archive, size - tailLength, tailLength);
    result.endStatus = findZipEnd(tail.data(), tail.size(), size, &result.directory);
    if (result.endStatus == ZipEndStatus::needsZip64Record) {
        result.zip64 = true;
        if (!liesWithin(result.directory.zip64RecordOffset, zip64EndRecordLength, size)) {
            result.stuck = true;
            return result;
        }
        const std::vector<unsigned char> record =
            bytesOf(archive, result.directory.zip64RecordOffset, zip64EndRecordLength);
        result.endStatus = readZip64End(record.data(), record.size(), &result.directory);
    }
    if (result.endStatus != ZipEndStatus::found)
        return result;
    const ZipDirectory& directory = result.directory;
    if (!liesWithin(directory.directoryOffset, directory.directorySize, size)) {
        result.stuck = true;
        return result;
    }

    ZipCursor cursor{};
    startZipEntries(directory, &cursor);
    const std::uint64_t directoryEnd = directory.directoryOffset + directory.directorySize;
    std::vector<unsigned char> window;
    std::uint64_t windowOffset = directory.directoryOffset;
    if (windows == Windows::wholeDirectory)
        window = bytesOf(archive, directory.directoryOffset, directory.directorySize);
    Entry entry{};
    for (;;) {
        const ZipEntryStatus status = nextZipEntry(&cursor, window.data(), windowOffset, window.size(), &entry.entry);
        if (status == ZipEntryStatus::needsBytes) {
            // A whole directory holds every record, and a window of the bytes asked for holds the one asked for.
            const bool givenAlready = windows == Windows::wholeDirectory ||
                                      (windowOffset == cursor.position && window.size() >= cursor.neededLength);
            if (givenAlready || cursor.neededLength > zipEntryRecordMaxLength ||
                !liesWithin(cursor.position, cursor.neededLength, directoryEnd)) {
                result.stuck = true;
                return result;
            }
            window = bytesOf(archive, cursor.position, cursor.neededLength);
            windowOffset = cursor.position;
            continue;
        }
        if (status != ZipEntryStatus::read) {
            result.lastStatus = status;
            return result;
        }
        entry.headerRead = false;
        entry.dataStatus = ZipDataStatus::damaged;
        entry.dataOffset = 0;
        if (!entry.entry.damaged && !entry.entry.isFolder) {
            if (!liesWithin(entry.entry.localHeaderOffset, zipLocalHeaderLength, size)) {
                result.stuck = true;
                return result;
            }
            entry.headerRead = true;
            const std::vector<unsigned char> header =
                bytesOf(archive, entry.entry.localHeaderOffset, zipLocalHeaderLength);
            entry.dataStatus = findZipEntryData(entry.entry, header.data(), header.size(), size, &entry.dataOffset);
        }
        result.entries.push_back(entry);
        if (windows == Windows::recordByRecord) {
            const std::uint64_t left = directoryEnd - cursor.position;
            window = bytesOf(archive, cursor.position, left < zipEntryRecordLength ? left : zipEntryRecordLength);
            windowOffset = cursor.position;
        }
    }
}

}  // namespace zipwalk
