// Reading a zip archive's directory step by step from byte ranges the caller reads for it, so that no step needs
// the whole archive, none allocates, and none reads a byte beyond those it was given.
//
// The call sequence, for an archive of archiveSize bytes of which the caller can read any range:
//  1. Read the archive's last min(archiveSize, zipEndSearchLength) bytes and hand them to findZipEnd.
//     - ZipEndStatus::found: the directory's place is in the ZipDirectory; go on with step 3.
//     - ZipEndStatus::needsZip64Record: read zip64EndRecordLength bytes at directory.zip64RecordOffset and go on
//       with step 2.
//     - notAZip, damaged, spanned: stop; the archive has no entry that can be read.
//  2. Hand those bytes to readZip64End: found, go on with step 3; damaged or spanned, stop.
//  3. startZipEntries, then call nextZipEntry again and again, each time with bytes of the directory that begin at
//     or before cursor.position: the whole directory at once (directory.directorySize bytes at
//     directory.directoryOffset), or any window of it.
//     - ZipEntryStatus::read: the entry is filled in; call again.
//     - needsBytes: the record at cursor.position needs cursor.neededLength bytes from there (at most
//       zipEntryRecordMaxLength); read them and call again with them.
//     - done: every entry the end record announced has been read.
//     - damaged: the directory is broken at cursor.position; the entries read before stay good, no later one can
//       be found.
//  4. For an entry whose data are wanted (not damaged, not a folder): read zipLocalHeaderLength bytes at
//     entry.localHeaderOffset and hand them to findZipEntryData, which tells where the entry's compressedSize bytes
//     of data begin. A stored entry's data are the file's bytes, a deflated one's are raw deflate.
#pragma once

#include <cstddef>
#include <cstdint>

// The fixed parts of the records the caller reads: the end record, the zip64 locator in front of it, the zip64
// end record, a directory entry's record before its name, and an entry's local header before its name.
constexpr std::size_t zipEndRecordLength = 22;
constexpr std::size_t zip64LocatorLength = 20;
constexpr std::size_t zip64EndRecordLength = 56;
constexpr std::size_t zipEntryRecordLength = 46;
constexpr std::size_t zipLocalHeaderLength = 30;

// The longest name, extra field or comment a record can announce.
constexpr std::size_t zipFieldMaxLength = 65535;

// How many bytes at the archive's end hold the end record with the longest comment and the zip64 locator.
constexpr std::size_t zipEndSearchLength = zip64LocatorLength + zipEndRecordLength + zipFieldMaxLength;

// The longest directory record: its fixed part, then a name, an extra field and a comment of the longest length.
constexpr std::size_t zipEntryRecordMaxLength = zipEntryRecordLength + 3 * zipFieldMaxLength;

// Room for an entry's name with its terminator: the longest name Windows gives a file, 255 UTF-16 units of up to
// three UTF-8 bytes each.
constexpr std::size_t zipNameCapacity = 3 * 255 + 1;

// Room for an entry's name as the console shows it, where each byte may become a four-character escape.
constexpr std::size_t zipShownNameCapacity = 4 * (zipNameCapacity - 1) + 1;

// What the end of an archive says: where its directory lies, that a zip64 end record must be read first, or why
// no directory can be read (no end record, one whose fields contradict the archive, one part of a split archive).
enum class ZipEndStatus { found, needsZip64Record, notAZip, damaged, spanned };

// Where the directory lies and what it holds, as the end records give it; every range in it lies within the archive.
struct ZipDirectory {
    std::uint64_t archiveSize;
    std::uint64_t directoryOffset;
    std::uint64_t directorySize;
    std::uint64_t entryCount;
    // Where the zip64 end record lies, for ZipEndStatus::needsZip64Record.
    std::uint64_t zip64RecordOffset;
};

// Finds the end record in tail, the last tailLength bytes of an archive of archiveSize bytes (tailLength at most
// archiveSize), and fills in directory: found when it gives the directory's place, needsZip64Record when the zip64
// end record must be read first, notAZip when there is no end record, damaged when its fields point outside the
// archive, spanned for a part of a split archive.
ZipEndStatus findZipEnd(const unsigned char* tail, std::size_t tailLength, std::uint64_t archiveSize,
                        ZipDirectory* directory);

// Reads the zip64 end record, the recordLength bytes at directory->zip64RecordOffset, into directory: found, or
// damaged when the record is cut short, is none, or points outside the archive, or spanned.
ZipEndStatus readZip64End(const unsigned char* record, std::size_t recordLength, ZipDirectory* directory);

// Where the walk over the directory stands.
struct ZipCursor {
    ZipDirectory directory;
    // Where the next entry's record begins in the archive.
    std::uint64_t position;
    std::uint64_t entriesRead;
    // After ZipEntryStatus::needsBytes, how many bytes from position the next call must be given.
    std::size_t neededLength;
};

// Places cursor before the first entry of directory, as findZipEnd or readZip64End filled it in.
void startZipEntries(const ZipDirectory& directory, ZipCursor* cursor);

// Whether an entry's name may be given to a file: usable; empty; dots, "." or ".."; holdsNul, a zero byte in it;
// tooLong, more than zipNameCapacity - 1 bytes in UTF-8; notUtf8, marked as UTF-8 but not well-formed.
enum class ZipNameStatus { usable, empty, dots, holdsNul, tooLong, notUtf8 };

// How an entry's data are compressed; any method but these two is other, with its number in methodCode.
enum class ZipMethod { stored, deflated, other };

// One entry of the directory. Only the last part of its path is taken, since a path from an archive leads nowhere
// on the reader's side.
struct ZipEntry {
    // The last part of the path in UTF-8, terminated, with no separator in it; empty unless nameStatus is usable.
    char name[zipNameCapacity];
    // The last part as the console shows it, with the console's UTF-8 rule (a zero byte as \x00), for every
    // nameStatus but tooLong, where it is empty.
    char shownName[zipShownNameCapacity];
    ZipNameStatus nameStatus;
    bool isFolder;
    // The data are encrypted (general-purpose flag bit 0) and cannot be read as they are.
    bool encrypted;
    ZipMethod method;
    std::uint16_t methodCode;
    std::uint32_t crc32;
    // With the zip64 extra field applied where the record's field says 0xFFFFFFFF.
    std::uint64_t compressedSize;
    std::uint64_t uncompressedSize;
    std::uint64_t localHeaderOffset;
    // Its sizes or offset contradict the archive (past its end, a stored entry whose two sizes differ, a zip64
    // field missing); its data are not to be read.
    bool damaged;
};

// What a step of the walk over the directory gave; see the call sequence above.
enum class ZipEntryStatus { read, needsBytes, done, damaged };

// Reads the entry at cursor->position from bytes, the bytesLength bytes of the archive from bytesOffset on, into
// entry, and moves the cursor past it: read; needsBytes when bytes do not hold the whole record (cursor->neededLength
// then says how many are needed from cursor->position); done after the last entry; damaged when the record is none
// or runs past the directory's end. Reads at most zipEntryRecordMaxLength bytes of bytes.
ZipEntryStatus nextZipEntry(ZipCursor* cursor, const unsigned char* bytes, std::uint64_t bytesOffset,
                            std::size_t bytesLength, ZipEntry* entry);

// Where an entry's data begin and whether they are there.
enum class ZipDataStatus { found, damaged };

// Reads the entry's local header, the headerLength bytes at entry.localHeaderOffset, and writes where its data
// begin into dataOffset: found when the header is one and compressedSize bytes of data follow it within the
// archive's archiveSize bytes; damaged otherwise.
ZipDataStatus findZipEntryData(const ZipEntry& entry, const unsigned char* header, std::size_t headerLength,
                               std::uint64_t archiveSize, std::uint64_t* dataOffset);
