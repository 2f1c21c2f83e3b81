// Reading a zip archive's directory step by step from byte ranges the caller reads for it.
#include "zip_directory.h"

#include "stored_name.h"
#include "unicode_text.h"

#include <cstring>

namespace {

constexpr std::uint32_t endRecordSignature = 0x06054B50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t zip64EndRecordSignature = 0x06064B50;
constexpr std::uint32_t entryRecordSignature = 0x02014B50;
constexpr std::uint32_t localHeaderSignature = 0x04034B50;
constexpr std::uint16_t zip64ExtraId = 0x0001;
constexpr std::uint32_t noValue32 = 0xFFFFFFFF;
constexpr std::uint16_t noValue16 = 0xFFFF;
constexpr std::uint16_t encryptedFlag = 1U << 0;
constexpr std::uint16_t utf8NameFlag = 1U << 11;
constexpr std::uint32_t dosFolderAttribute = 0x10;

// Code page 437, the character set of names not marked as UTF-8: the characters of its bytes 0x80 to 0xFF; the
// bytes below are ASCII.
constexpr char16_t cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::uint16_t read16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t read32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(read16(p)) | (static_cast<std::uint32_t>(read16(p + 2)) << 16);
}

std::uint64_t read64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(read32(p)) | (static_cast<std::uint64_t>(read32(p + 4)) << 32);
}

// Whether length bytes from offset lie within size bytes, with no sum that could wrap.
bool liesWithin(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    return offset <= size && length <= size - offset;
}

// Fills in the directory's place if it lies before end, the offset of the record that gave it, and if the
// directory can hold count entries; every later step relies on this.
ZipEndStatus placeDirectory(std::uint64_t offset, std::uint64_t size, std::uint64_t count, std::uint64_t end,
                            ZipDirectory* directory)
{
    if (!liesWithin(offset, size, end) || count > size / zipEntryRecordLength)
        return ZipEndStatus::damaged;
    directory->directoryOffset = offset;
    directory->directorySize = size;
    directory->entryCount = count;
    return ZipEndStatus::found;
}

bool isSeparator(unsigned char c)
{
    return c == '/' || c == '\\';
}

// Writes the UTF-8 form of length bytes of a name into out, through code page 437 unless utf8 says the bytes are
// UTF-8 already; zero bytes stay in it. false when it does not fit with a terminator into zipNameCapacity bytes.
bool convertName(const unsigned char* raw, std::size_t length, bool utf8, char* out, std::size_t* outLength)
{
    std::size_t used = 0;
    for (std::size_t i = 0; i < length; ++i) {
        char bytes[4];
        std::size_t count = 1;
        bytes[0] = static_cast<char>(raw[i]);
        if (!utf8 && raw[i] >= 0x80)
            count = encodeUtf8(cp437High[raw[i] - 0x80], bytes);
        if (used + count >= zipNameCapacity)
            return false;
        std::memcpy(out + used, bytes, count);
        used += count;
    }
    out[used] = '\0';
    *outLength = used;
    return true;
}

// Shows the length bytes of text, which may hold zero bytes, as the console shows a name.
void showName(char* text, std::size_t length, char* shown)
{
    std::size_t used = 0;
    std::size_t start = 0;
    for (;;) {
        // Each piece ends at a zero byte of its own or at the terminator after the last.
        formatForConsole(text + start, ConsoleCharset::utf8, shown + used, zipShownNameCapacity - used);
        used += std::strlen(shown + used);
        start += std::strlen(text + start);
        if (start >= length)
            return;
        std::memcpy(shown + used, "\\x00", 5);
        used += 4;
        ++start;
    }
}

bool isWellFormedUtf8(const char* text)
{
    while (*text != '\0') {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(text, &c);
        if (length == 0)
            return false;
        text += length;
    }
    return true;
}

// Takes the last part of the entry's path of length bytes as its name, and judges it.
void takeName(const unsigned char* path, std::size_t length, bool utf8, ZipEntry* entry)
{
    while (length > 0 && isSeparator(path[length - 1]))
        --length;
    std::size_t start = length;
    while (start > 0 && !isSeparator(path[start - 1]))
        --start;
    const unsigned char* part = path + start;
    const std::size_t partLength = length - start;

    char converted[zipNameCapacity];
    std::size_t convertedLength = 0;
    if (!convertName(part, partLength, utf8, converted, &convertedLength)) {
        entry->nameStatus = ZipNameStatus::tooLong;
        return;
    }
    showName(converted, convertedLength, entry->shownName);
    if (convertedLength == 0)
        entry->nameStatus = ZipNameStatus::empty;
    else if (std::strcmp(converted, ".") == 0 || std::strcmp(converted, "..") == 0)
        entry->nameStatus = ZipNameStatus::dots;
    else if (std::strlen(converted) != convertedLength)
        entry->nameStatus = ZipNameStatus::holdsNul;
    else if (!isWellFormedUtf8(converted))
        entry->nameStatus = ZipNameStatus::notUtf8;
    else {
        entry->nameStatus = ZipNameStatus::usable;
        std::memcpy(entry->name, converted, convertedLength + 1);
    }
}

// Applies the zip64 extra field, if the extra fields of length bytes hold one, to the fields that say 0xFFFFFFFF,
// in the order the format gives them; false when such a field finds no value there.
bool applyZip64Extra(const unsigned char* extra, std::size_t length, bool wantsUncompressed, bool wantsCompressed,
                     bool wantsOffset, ZipEntry* entry)
{
    std::size_t at = 0;
    while (length - at >= 4) {
        const std::uint16_t id = read16(extra + at);
        const std::size_t size = read16(extra + at + 2);
        at += 4;
        if (size > length - at)
            break;
        if (id == zip64ExtraId) {
            const unsigned char* field = extra + at;
            std::size_t left = size;
            const auto take = [&](std::uint64_t* value) {
                if (left < 8)
                    return false;
                *value = read64(field);
                field += 8;
                left -= 8;
                return true;
            };
            return (!wantsUncompressed || take(&entry->uncompressedSize)) &&
                   (!wantsCompressed || take(&entry->compressedSize)) &&
                   (!wantsOffset || take(&entry->localHeaderOffset));
        }
        at += size;
    }
    return !wantsUncompressed && !wantsCompressed && !wantsOffset;
}

}  // namespace

ZipEndStatus findZipEnd(const unsigned char* tail, std::size_t tailLength, std::uint64_t archiveSize,
                        ZipDirectory* directory)
{
    *directory = ZipDirectory{};
    directory->archiveSize = archiveSize;
    if (tailLength > archiveSize || tailLength < zipEndRecordLength)
        return ZipEndStatus::notAZip;
    const std::uint64_t tailOffset = archiveSize - tailLength;

    // The comment follows the record and may itself hold the signature, so a record whose comment ends exactly at
    // the archive's end counts before the one nearest the end whose comment merely fits, as trailing bytes may
    // follow; no record further back than the longest comment allows is looked at.
    const std::size_t last = tailLength - zipEndRecordLength;
    const std::size_t first = last > zipFieldMaxLength ? last - zipFieldMaxLength : 0;
    std::size_t found = tailLength;
    for (std::size_t at = last + 1; at-- > first;) {
        if (read32(tail + at) != endRecordSignature)
            continue;
        const std::size_t commentLength = read16(tail + at + 20);
        if (commentLength == last - at) {
            found = at;
            break;
        }
        if (commentLength < last - at && found == tailLength)
            found = at;
    }
    if (found == tailLength)
        return ZipEndStatus::notAZip;
    const std::size_t at = found;
    const unsigned char* record = tail + at;
    const std::uint64_t recordOffset = tailOffset + at;

    if (at >= zip64LocatorLength && read32(record - zip64LocatorLength) == zip64LocatorSignature) {
        const unsigned char* locator = record - zip64LocatorLength;
        if (read32(locator + 4) != 0 || read32(locator + 16) > 1)
            return ZipEndStatus::spanned;
        const std::uint64_t zip64Offset = read64(locator + 8);
        if (!liesWithin(zip64Offset, zip64EndRecordLength, recordOffset - zip64LocatorLength))
            return ZipEndStatus::damaged;
        directory->zip64RecordOffset = zip64Offset;
        return ZipEndStatus::needsZip64Record;
    }

    const std::uint16_t disk = read16(record + 4);
    const std::uint16_t directoryDisk = read16(record + 6);
    const std::uint16_t entriesHere = read16(record + 8);
    const std::uint16_t entries = read16(record + 10);
    if (disk != 0 || directoryDisk != 0 || entriesHere != entries)
        return ZipEndStatus::spanned;
    return placeDirectory(read32(record + 16), read32(record + 12), entries, recordOffset, directory);
}

ZipEndStatus readZip64End(const unsigned char* record, std::size_t recordLength, ZipDirectory* directory)
{
    if (recordLength < zip64EndRecordLength || read32(record) != zip64EndRecordSignature ||
        read64(record + 4) < zip64EndRecordLength - 12)
        return ZipEndStatus::damaged;
    if (read32(record + 16) != 0 || read32(record + 20) != 0 || read64(record + 24) != read64(record + 32))
        return ZipEndStatus::spanned;
    return placeDirectory(read64(record + 48), read64(record + 40), read64(record + 32), directory->zip64RecordOffset,
                          directory);
}

void startZipEntries(const ZipDirectory& directory, ZipCursor* cursor)
{
    cursor->directory = directory;
    cursor->position = directory.directoryOffset;
    cursor->entriesRead = 0;
    cursor->neededLength = 0;
}

ZipEntryStatus nextZipEntry(ZipCursor* cursor, const unsigned char* bytes, std::uint64_t bytesOffset,
                            std::size_t bytesLength, ZipEntry* entry)
{
    const ZipDirectory& directory = cursor->directory;
    if (cursor->entriesRead >= directory.entryCount)
        return ZipEntryStatus::done;
    const std::uint64_t left = directory.directoryOffset + directory.directorySize - cursor->position;
    if (left < zipEntryRecordLength)
        return ZipEntryStatus::damaged;

    // How many bytes of the window lie at and after the cursor.
    std::uint64_t available = 0;
    if (cursor->position >= bytesOffset && cursor->position - bytesOffset < bytesLength)
        available = bytesLength - (cursor->position - bytesOffset);
    cursor->neededLength = zipEntryRecordLength;
    if (available < zipEntryRecordLength)
        return ZipEntryStatus::needsBytes;
    const unsigned char* record = bytes + (cursor->position - bytesOffset);
    if (read32(record) != entryRecordSignature)
        return ZipEntryStatus::damaged;
    const std::size_t nameLength = read16(record + 28);
    const std::size_t extraLength = read16(record + 30);
    const std::size_t commentLength = read16(record + 32);
    const std::size_t recordLength = zipEntryRecordLength + nameLength + extraLength + commentLength;
    if (recordLength > left)
        return ZipEntryStatus::damaged;
    cursor->neededLength = recordLength;
    if (available < recordLength)
        return ZipEntryStatus::needsBytes;

    const std::uint16_t flags = read16(record + 8);
    const std::uint16_t method = read16(record + 10);
    const std::uint32_t compressed = read32(record + 20);
    const std::uint32_t uncompressed = read32(record + 24);
    const std::uint16_t firstDisk = read16(record + 34);
    const std::uint32_t offset = read32(record + 42);
    entry->name[0] = '\0';
    entry->shownName[0] = '\0';
    entry->encrypted = (flags & encryptedFlag) != 0;
    entry->methodCode = method;
    entry->method = method == 0 ? ZipMethod::stored : method == 8 ? ZipMethod::deflated : ZipMethod::other;
    entry->crc32 = read32(record + 16);
    entry->compressedSize = compressed;
    entry->uncompressedSize = uncompressed;
    entry->localHeaderOffset = offset;
    const unsigned char* path = record + zipEntryRecordLength;
    entry->isFolder = (nameLength > 0 && isSeparator(path[nameLength - 1])) ||
                      (read32(record + 38) & dosFolderAttribute) != 0;
    takeName(path, nameLength, (flags & utf8NameFlag) != 0, entry);

    const bool hasAllFields = applyZip64Extra(path + nameLength, extraLength, uncompressed == noValue32,
                                              compressed == noValue32, offset == noValue32, entry);
    // The data and the local header in front of them must lie in the archive, and a stored entry's data are the
    // file itself; an archive split over several disks is not read.
    const bool sizesAgree = entry->method != ZipMethod::stored || entry->encrypted ||
                            entry->compressedSize == entry->uncompressedSize;
    entry->damaged = !hasAllFields || (firstDisk != 0 && firstDisk != noValue16) || !sizesAgree ||
                     !liesWithin(entry->localHeaderOffset, zipLocalHeaderLength, directory.archiveSize) ||
                     !liesWithin(entry->localHeaderOffset + zipLocalHeaderLength, entry->compressedSize,
                                 directory.archiveSize);

    cursor->position += recordLength;
    ++cursor->entriesRead;
    cursor->neededLength = 0;
    return ZipEntryStatus::read;
}

ZipDataStatus findZipEntryData(const ZipEntry& entry, const unsigned char* header, std::size_t headerLength,
                               std::uint64_t archiveSize, std::uint64_t* dataOffset)
{
    *dataOffset = 0;
    if (headerLength < zipLocalHeaderLength || read32(header) != localHeaderSignature ||
        !liesWithin(entry.localHeaderOffset, zipLocalHeaderLength, archiveSize))
        return ZipDataStatus::damaged;
    // The local header's name and extra field may differ in length from the directory's, a zip64 field among them.
    const std::uint64_t begin =
        entry.localHeaderOffset + zipLocalHeaderLength + read16(header + 26) + read16(header + 28);
    if (!liesWithin(begin, entry.compressedSize, archiveSize))
        return ZipDataStatus::damaged;
    *dataOffset = begin;
    return ZipDataStatus::found;
}
