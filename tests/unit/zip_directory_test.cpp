// Tests of the zip directory reader on archives built byte by byte here and on archives made by zip and Python.
#include "zip_directory.h"

#include "test_folder.h"
#include "zip_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using zipwalk::Windows;

void put16(std::string* out, std::uint64_t value)
{
    for (int i = 0; i < 2; ++i)
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put32(std::string* out, std::uint64_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}

void put64(std::string* out, std::uint64_t value)
{
    put32(out, value & 0xFFFFFFFF);
    put32(out, value >> 32);
}

void patch16(std::string* bytes, std::size_t at, std::uint64_t value)
{
    std::string field;
    put16(&field, value);
    bytes->replace(at, 2, field);
}

void patch32(std::string* bytes, std::size_t at, std::uint64_t value)
{
    std::string field;
    put32(&field, value);
    bytes->replace(at, 4, field);
}

void patch64(std::string* bytes, std::size_t at, std::uint64_t value)
{
    std::string field;
    put64(&field, value);
    bytes->replace(at, 8, field);
}

constexpr std::uint64_t sameAsData = ~std::uint64_t{0};

// One entry as the builder writes it; its data are taken as they stand, since the reader inflates nothing.
struct Member {
    std::string path;
    std::string data;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint64_t uncompressedSize = sameAsData;
    // Sizes and offset in the zip64 extra field, with 0xFFFFFFFF in the record's fields.
    bool zip64 = false;
    // An extra field in the local header alone, as makers that write a zip64 field only there do.
    std::string localExtra;
    std::uint32_t externalAttributes = 0;
    // The directory record's own extra fields after any zip64 field, and its comment.
    std::string directoryExtra;
    std::string comment;
    // 0xFFFFFFFF in the record's size fields even without the zip64 field: uncompressed, compressed.
    bool noUncompressedSize = false;
    bool noCompressedSize = false;
};

struct Archive {
    Archive(std::vector<Member> theMembers = {}, std::string theComment = "", bool withZip64End = false)
        : members(std::move(theMembers)), comment(std::move(theComment)), zip64End(withZip64End)
    {
    }
    std::vector<Member> members;
    std::string comment;
    // The directory's place in a zip64 end record, with 0xFFFF and 0xFFFFFFFF in the end record.
    bool zip64End;
};

// An archive's bytes and where the builder put its parts, for the cases that damage one of them.
struct Built {
    std::string bytes;
    std::vector<std::size_t> localHeaders;
    std::vector<std::size_t> records;
    std::size_t directoryOffset = 0;
    std::size_t endRecord = 0;
};

Built build(const Archive& archive)
{
    Built built;
    std::string& out = built.bytes;
    for (const Member& member : archive.members) {
        built.localHeaders.push_back(out.size());
        put32(&out, 0x04034B50);
        put16(&out, 20);
        put16(&out, member.flags);
        put16(&out, member.method);
        put32(&out, 0);
        put32(&out, 0x12345678);
        put32(&out, member.data.size());
        put32(&out, member.uncompressedSize == sameAsData ? member.data.size() : member.uncompressedSize);
        put16(&out, member.path.size());
        put16(&out, member.localExtra.size());
        out += member.path + member.localExtra + member.data;
    }
    built.directoryOffset = out.size();
    for (std::size_t i = 0; i < archive.members.size(); ++i) {
        const Member& member = archive.members[i];
        const std::uint64_t uncompressed =
            member.uncompressedSize == sameAsData ? member.data.size() : member.uncompressedSize;
        std::string extra;
        if (member.zip64) {
            put16(&extra, 0x0001);
            put16(&extra, 24);
            put64(&extra, uncompressed);
            put64(&extra, member.data.size());
            put64(&extra, built.localHeaders[i]);
        }
        extra += member.directoryExtra;
        built.records.push_back(out.size());
        put32(&out, 0x02014B50);
        put16(&out, 0x031E);
        put16(&out, 20);
        put16(&out, member.flags);
        put16(&out, member.method);
        put32(&out, 0);
        put32(&out, 0x12345678);
        put32(&out, member.zip64 || member.noCompressedSize ? 0xFFFFFFFF : member.data.size());
        put32(&out, member.zip64 || member.noUncompressedSize ? 0xFFFFFFFF : uncompressed);
        put16(&out, member.path.size());
        put16(&out, extra.size());
        put16(&out, member.comment.size());
        put16(&out, 0);
        put16(&out, 0);
        put32(&out, member.externalAttributes);
        put32(&out, member.zip64 ? 0xFFFFFFFF : built.localHeaders[i]);
        out += member.path + extra + member.comment;
    }
    const std::uint64_t directorySize = out.size() - built.directoryOffset;
    const std::uint64_t count = archive.members.size();
    if (archive.zip64End) {
        const std::uint64_t zip64Record = out.size();
        put32(&out, 0x06064B50);
        put64(&out, 44);
        put16(&out, 0x031E);
        put16(&out, 45);
        put32(&out, 0);
        put32(&out, 0);
        put64(&out, count);
        put64(&out, count);
        put64(&out, directorySize);
        put64(&out, built.directoryOffset);
        put32(&out, 0x07064B50);
        put32(&out, 0);
        put64(&out, zip64Record);
        put32(&out, 1);
    }
    built.endRecord = out.size();
    put32(&out, 0x06054B50);
    put16(&out, 0);
    put16(&out, 0);
    put16(&out, archive.zip64End ? 0xFFFF : count);
    put16(&out, archive.zip64End ? 0xFFFF : count);
    put32(&out, archive.zip64End ? 0xFFFFFFFF : directorySize);
    put32(&out, archive.zip64End ? 0xFFFFFFFF : built.directoryOffset);
    put16(&out, archive.comment.size());
    out += archive.comment;
    return built;
}

const char* nameStatusText(ZipNameStatus status)
{
    switch (status) {
    case ZipNameStatus::usable: return "usable";
    case ZipNameStatus::empty: return "empty";
    case ZipNameStatus::dots: return "dots";
    case ZipNameStatus::holdsNul: return "holdsNul";
    case ZipNameStatus::tooLong: return "tooLong";
    case ZipNameStatus::notUtf8: return "notUtf8";
    }
    return "?";
}

const char* endStatusText(ZipEndStatus status)
{
    switch (status) {
    case ZipEndStatus::found: return "found";
    case ZipEndStatus::needsZip64Record: return "needsZip64Record";
    case ZipEndStatus::notAZip: return "notAZip";
    case ZipEndStatus::damaged: return "damaged";
    case ZipEndStatus::spanned: return "spanned";
    }
    return "?";
}

// One entry as a line: its name (or, where it has none, its status and its shown form in brackets), what it is,
// its sizes and offset, and where its data begin.
std::string describe(const zipwalk::Entry& walked)
{
    const ZipEntry& entry = walked.entry;
    std::ostringstream line;
    if (entry.nameStatus == ZipNameStatus::usable) {
        line << entry.name;
        if (std::string(entry.name) != entry.shownName)
            line << " [shown " << entry.shownName << "]";
    } else {
        line << "[" << nameStatusText(entry.nameStatus) << " " << entry.shownName << "]";
    }
    if (entry.isFolder)
        line << " folder";
    if (entry.encrypted)
        line << " encrypted";
    if (entry.method == ZipMethod::stored)
        line << " stored";
    else if (entry.method == ZipMethod::deflated)
        line << " deflated";
    else
        line << " method " << entry.methodCode;
    line << " " << entry.compressedSize << "/" << entry.uncompressedSize << " at " << entry.localHeaderOffset;
    if (entry.damaged)
        line << " damaged";
    else if (walked.headerRead && walked.dataStatus == ZipDataStatus::found)
        line << " data " << walked.dataOffset;
    else if (walked.headerRead)
        line << " header damaged";
    return line.str();
}

// The whole walk as lines: the end, each entry, and what ended the directory; the same whichever way the
// directory is handed over, or a line saying how the two differ.
std::vector<std::string> listing(const std::string& archive)
{
    std::vector<std::string> lines[2];
    const Windows ways[2] = {Windows::wholeDirectory, Windows::recordByRecord};
    for (int way = 0; way < 2; ++way) {
        const zipwalk::Walk walk = zipwalk::walk(archive, ways[way]);
        std::vector<std::string>& out = lines[way];
        out.push_back(std::string(walk.zip64 ? "zip64 " : "") + endStatusText(walk.endStatus));
        for (const zipwalk::Entry& entry : walk.entries)
            out.push_back(describe(entry));
        if (walk.stuck)
            out.emplace_back("stuck");
        else if (walk.endStatus == ZipEndStatus::found)
            out.emplace_back(walk.lastStatus == ZipEntryStatus::done ? "done" : "directory damaged");
    }
    if (lines[0] != lines[1])
        lines[0].emplace_back("record by record differs");
    return lines[0];
}

Member folder(const std::string& path)
{
    Member member;
    member.path = path;
    member.externalAttributes = 0x10;
    return member;
}

Member stored(const std::string& path, const std::string& data)
{
    Member member;
    member.path = path;
    member.data = data;
    return member;
}

Member deflated(const std::string& path, const std::string& data, std::uint64_t uncompressedSize)
{
    Member member = stored(path, data);
    member.method = 8;
    member.uncompressedSize = uncompressedSize;
    return member;
}

Member utf8(Member member)
{
    member.flags |= 1U << 11;
    return member;
}

}  // namespace

TEST(ZipDirectory, ArchivesBuiltHere)
{
    struct Case {
        const char* what;
        Archive archive;
        std::vector<std::string> lines;
    };
    Member encrypted = deflated("SECRET.CAP", "0123456789abcdef", 4);
    encrypted.flags = 1;
    Member otherMethod = deflated("BZIP.CAP", "xyz", 9);
    otherMethod.method = 12;
    Member zip64 = deflated("BIG.CAP", "abc", 5000000000);
    zip64.zip64 = true;
    Member localZip64 = stored("L.CAP", "data");
    put16(&localZip64.localExtra, 0x0001);
    put16(&localZip64.localExtra, 16);
    put64(&localZip64.localExtra, 4);
    put64(&localZip64.localExtra, 4);
    std::string fakeEnd;
    put32(&fakeEnd, 0x06054B50);
    fakeEnd += std::string(18, '\0');
    const std::string cp437Longest(255, '\xC4');
    const Case cases[] = {
        {"stored and deflated entries in a nested folder",
         {{folder("BIOS/"), folder("BIOS/sub/"), stored("BIOS/sub/X.CAP", "hello"),
           deflated("BIOS/sub/Y.CAP", "ab", 1000)}},
         {"found", "BIOS folder stored 0/0 at 0", "sub folder stored 0/0 at 35", "X.CAP stored 5/5 at 74 data 118",
          "Y.CAP deflated 2/1000 at 123 data 167", "done"}},
        {"no entry", {}, {"found", "done"}},
        {"a folder by its trailing slash alone, and a Windows path",
         {{stored("a/b/", ""), stored("dir\\sub\\X.CAP", "x")}},
         {"found", "b folder stored 0/0 at 0", "X.CAP stored 1/1 at 34 data 77", "done"}},
        {"names in code page 437 and in UTF-8",
         {{stored("\x8E\x94\xE1.CAP", "1"), utf8(stored("\xC3\x84\xC3\xB6\xC3\x9F.CAP", "2")),
           stored("\xC3\x84.CAP", "3")}},
         {"found", "\xC3\x84\xC3\xB6\xC3\x9F.CAP stored 1/1 at 0 data 37",
          "\xC3\x84\xC3\xB6\xC3\x9F.CAP stored 1/1 at 38 data 78",
          // UTF-8 bytes with no flag are read as code page 437, as the format says.
          "\xE2\x94\x9C\xC3\xA4.CAP stored 1/1 at 79 data 115", "done"}},
        {"a code page 437 control stays in the name and is escaped where shown",
         {{stored("\x1B[2J.CAP", "1")}},
         {"found", "\x1B[2J.CAP [shown \\x1B[2J.CAP] stored 1/1 at 0 data 38", "done"}},
        {"a format character stays in the name and is escaped where shown",
         {{utf8(stored("abc\xE2\x80\xAEgnp.CAP", "1"))}},
         {"found", "abc\xE2\x80\xAEgnp.CAP [shown abc\\xE2\\x80\\xAEgnp.CAP] stored 1/1 at 0 data 43", "done"}},
        {"names that are none",
         {{stored("", "1"), stored(".", "2"), stored("a/..", "3"), stored(std::string("x\0y.CAP", 7), "4"),
           utf8(stored("caf\xE9.CAP", "5")), utf8(stored("\xC0\xAF.CAP", "6"))}},
         {"found", "[empty ] stored 1/1 at 0 data 30", "[dots .] stored 1/1 at 31 data 62",
          "[dots ..] stored 1/1 at 63 data 97", "[holdsNul x\\x00y.CAP] stored 1/1 at 98 data 135",
          "[notUtf8 caf\\xE9.CAP] stored 1/1 at 136 data 174", "[notUtf8 \\xC0\\xAF.CAP] stored 1/1 at 175 data 211",
          "done"}},
        {"only the last part of a path is a name", {{stored("../../etc/X.CAP", "1"), stored("/abs/Y.CAP", "2")}},
         {"found", "X.CAP stored 1/1 at 0 data 45", "Y.CAP stored 1/1 at 46 data 86", "done"}},
        {"the longest name that fits, and one byte more",
         {{stored(std::string(765, 'A'), "1"), stored(std::string(766, 'A'), "2"), stored(cp437Longest, "3"),
           stored(cp437Longest + "\xC4", "4")}},
         {"found", std::string(765, 'A') + " stored 1/1 at 0 data 795", "[tooLong ] stored 1/1 at 796 data 1592",
          [&] {
              std::string line;
              for (int i = 0; i < 255; ++i)
                  line += "\xE2\x94\x80";
              return line + " stored 1/1 at 1593 data 1878";
          }(),
          "[tooLong ] stored 1/1 at 1879 data 2165", "done"}},
        {"encrypted and other methods", {{encrypted, otherMethod}},
         {"found", "SECRET.CAP encrypted deflated 16/4 at 0 data 40", "BZIP.CAP method 12 3/9 at 56 data 94", "done"}},
        {"zip64 fields and end record", {{stored("A.CAP", "aa"), zip64}, "", true},
         {"zip64 found", "A.CAP stored 2/2 at 0 data 35", "BIG.CAP deflated 3/5000000000 at 37 data 74", "done"}},
        {"a zip64 field in the local header alone moves the data", {{localZip64}},
         {"found", "L.CAP stored 4/4 at 0 data 55", "done"}},
        {"a comment", {{stored("X.CAP", "x")}, "made by hand"}, {"found", "X.CAP stored 1/1 at 0 data 35", "done"}},
        {"the longest comment", {{stored("X.CAP", "x")}, std::string(65535, 'c')},
         {"found", "X.CAP stored 1/1 at 0 data 35", "done"}},
        {"a comment that holds an end record", {{stored("X.CAP", "x")}, "PK" + fakeEnd + "tail"},
         {"found", "X.CAP stored 1/1 at 0 data 35", "done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listing(build(c.archive).bytes), c.lines);
    }
}

// What Python's cp437 codec makes of each byte from 0x80 on, in UTF-8; generated once with
//   python3 -c "print([bytes([b]).decode('cp437').encode('utf-8') for b in range(0x80, 0x100)])"
// and written out here four to a line, the first byte of each line beside it.
const char* const cp437AsPythonReadsIt[128] = {
    "\xC3\x87", "\xC3\xBC", "\xC3\xA9", "\xC3\xA2",  // 0x80
    "\xC3\xA4", "\xC3\xA0", "\xC3\xA5", "\xC3\xA7",  // 0x84
    "\xC3\xAA", "\xC3\xAB", "\xC3\xA8", "\xC3\xAF",  // 0x88
    "\xC3\xAE", "\xC3\xAC", "\xC3\x84", "\xC3\x85",  // 0x8C
    "\xC3\x89", "\xC3\xA6", "\xC3\x86", "\xC3\xB4",  // 0x90
    "\xC3\xB6", "\xC3\xB2", "\xC3\xBB", "\xC3\xB9",  // 0x94
    "\xC3\xBF", "\xC3\x96", "\xC3\x9C", "\xC2\xA2",  // 0x98
    "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xA7", "\xC6\x92",  // 0x9C
    "\xC3\xA1", "\xC3\xAD", "\xC3\xB3", "\xC3\xBA",  // 0xA0
    "\xC3\xB1", "\xC3\x91", "\xC2\xAA", "\xC2\xBA",  // 0xA4
    "\xC2\xBF", "\xE2\x8C\x90", "\xC2\xAC", "\xC2\xBD",  // 0xA8
    "\xC2\xBC", "\xC2\xA1", "\xC2\xAB", "\xC2\xBB",  // 0xAC
    "\xE2\x96\x91", "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x94\x82",  // 0xB0
    "\xE2\x94\xA4", "\xE2\x95\xA1", "\xE2\x95\xA2", "\xE2\x95\x96",  // 0xB4
    "\xE2\x95\x95", "\xE2\x95\xA3", "\xE2\x95\x91", "\xE2\x95\x97",  // 0xB8
    "\xE2\x95\x9D", "\xE2\x95\x9C", "\xE2\x95\x9B", "\xE2\x94\x90",  // 0xBC
    "\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\xAC", "\xE2\x94\x9C",  // 0xC0
    "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x95\x9E", "\xE2\x95\x9F",  // 0xC4
    "\xE2\x95\x9A", "\xE2\x95\x94", "\xE2\x95\xA9", "\xE2\x95\xA6",  // 0xC8
    "\xE2\x95\xA0", "\xE2\x95\x90", "\xE2\x95\xAC", "\xE2\x95\xA7",  // 0xCC
    "\xE2\x95\xA8", "\xE2\x95\xA4", "\xE2\x95\xA5", "\xE2\x95\x99",  // 0xD0
    "\xE2\x95\x98", "\xE2\x95\x92", "\xE2\x95\x93", "\xE2\x95\xAB",  // 0xD4
    "\xE2\x95\xAA", "\xE2\x94\x98", "\xE2\x94\x8C", "\xE2\x96\x88",  // 0xD8
    "\xE2\x96\x84", "\xE2\x96\x8C", "\xE2\x96\x90", "\xE2\x96\x80",  // 0xDC
    "\xCE\xB1", "\xC3\x9F", "\xCE\x93", "\xCF\x80",  // 0xE0
    "\xCE\xA3", "\xCF\x83", "\xC2\xB5", "\xCF\x84",  // 0xE4
    "\xCE\xA6", "\xCE\x98", "\xCE\xA9", "\xCE\xB4",  // 0xE8
    "\xE2\x88\x9E", "\xCF\x86", "\xCE\xB5", "\xE2\x88\xA9",  // 0xEC
    "\xE2\x89\xA1", "\xC2\xB1", "\xE2\x89\xA5", "\xE2\x89\xA4",  // 0xF0
    "\xE2\x8C\xA0", "\xE2\x8C\xA1", "\xC3\xB7", "\xE2\x89\x88",  // 0xF4
    "\xC2\xB0", "\xE2\x88\x99", "\xC2\xB7", "\xE2\x88\x9A",  // 0xF8
    "\xE2\x81\xBF", "\xC2\xB2", "\xE2\x96\xA0", "\xC2\xA0",  // 0xFC
};

// A name not marked as UTF-8 is read through code page 437, every byte of its upper half as Python reads it.
TEST(ZipDirectory, EveryByteOfCodePage437IsReadAsPythonReadsIt)
{
    Archive archive;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        archive.members.push_back(stored("BIOS/" + std::string(1, static_cast<char>(byte)) + ".CAP", "x"));
    for (const Windows windows : {Windows::wholeDirectory, Windows::recordByRecord}) {
        const zipwalk::Walk walk = zipwalk::walk(build(archive).bytes, windows);
        ASSERT_EQ(walk.endStatus, ZipEndStatus::found);
        ASSERT_EQ(walk.entries.size(), 128u);
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            const ZipEntry& entry = walk.entries[static_cast<std::size_t>(byte - 0x80)].entry;
            const std::string expected = std::string(cp437AsPythonReadsIt[byte - 0x80]) + ".CAP";
            EXPECT_EQ(entry.nameStatus, ZipNameStatus::usable) << std::hex << byte;
            EXPECT_EQ(std::string(entry.name), expected) << std::hex << byte;
            EXPECT_EQ(std::string(entry.shownName), expected) << std::hex << byte;
        }
    }
}

TEST(ZipDirectory, DamagedArchives)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Archive two = {{stored("A.CAP", "aaaa"), stored("B.CAP", "bb")}};
    const Built base = build(two);
    const auto damaged = [&](auto change) {
        Built copy = base;
        change(&copy);
        return copy.bytes;
    };
    const std::string good = base.bytes;
    const Built zip64 = build({{stored("A.CAP", "aaaa")}, "", true});
    const auto damagedZip64 = [&](auto change) {
        Built copy = zip64;
        change(&copy);
        return copy.bytes;
    };
    // A deflated entry whose record says 0xFFFFFFFF for its uncompressed size, with the directory extra fields and
    // the comment given; its data begin 35 bytes in, after the local header and the name.
    const auto sizeOnlyInZip64 = [](const std::string& extra, const std::string& comment) {
        Member member = deflated("U.CAP", "ab", 1000);
        member.noUncompressedSize = true;
        member.directoryExtra = extra;
        member.comment = comment;
        return build({{member}}).bytes;
    };
    std::string zip64Size;
    put16(&zip64Size, 0x0001);
    put16(&zip64Size, 8);
    put64(&zip64Size, 5000000000);
    std::string emptyZip64;
    put16(&emptyZip64, 0x0001);
    put16(&emptyZip64, 0);
    // A field that declares 12 bytes where the extra area holds 4 more, so that a walk that went on past the area
    // would find the zip64 field that the comment holds where the declared length ends.
    std::string overlong;
    put16(&overlong, 0x7777);
    put16(&overlong, 12);
    overlong += "xxxx";
    // Two end records whose comments reach the archive's end: the outer one declares one entry, the one in its
    // comment, nearest the end, both.
    const std::string twoEnds = [&] {
        Built copy = base;
        const std::string inner = copy.bytes.substr(copy.endRecord, zipEndRecordLength);
        patch16(&copy.bytes, copy.endRecord + 8, 1);
        patch16(&copy.bytes, copy.endRecord + 10, 1);
        patch16(&copy.bytes, copy.endRecord + 20, inner.size());
        return copy.bytes + inner;
    }();
    const Case cases[] = {
        {"the archive as it is", good,
         {"found", "A.CAP stored 4/4 at 0 data 35", "B.CAP stored 2/2 at 39 data 74", "done"}},
        {"empty", "", {"notAZip"}},
        {"no zip at all", std::string(5000, 'x'), {"notAZip"}},
        {"the end record cut off", good.substr(0, good.size() - 3), {"notAZip"}},
        {"a comment longer than the archive holds",
         damaged([](Built* b) { patch16(&b->bytes, b->endRecord + 20, 1); }), {"notAZip"}},
        {"the directory's offset past the end",
         damaged([](Built* b) { patch32(&b->bytes, b->endRecord + 16, b->bytes.size() + 10); }), {"damaged"}},
        {"the directory running into the end record",
         damaged([](Built* b) { patch32(&b->bytes, b->endRecord + 12, b->endRecord - b->directoryOffset + 1); }),
         {"damaged"}},
        {"more entries than the directory can hold",
         damaged([](Built* b) {
             patch16(&b->bytes, b->endRecord + 8, 3);
             patch16(&b->bytes, b->endRecord + 10, 3);
         }),
         {"damaged"}},
        {"fewer entries than the directory holds",
         damaged([](Built* b) {
             patch16(&b->bytes, b->endRecord + 8, 1);
             patch16(&b->bytes, b->endRecord + 10, 1);
         }),
         {"found", "A.CAP stored 4/4 at 0 data 35", "done"}},
        {"a part of a split archive", damaged([](Built* b) { patch16(&b->bytes, b->endRecord + 4, 1); }),
         {"spanned"}},
        {"an entry whose name runs past the directory",
         damaged([](Built* b) { patch16(&b->bytes, b->records[1] + 28, 100); }),
         {"found", "A.CAP stored 4/4 at 0 data 35", "directory damaged"}},
        {"an entry that is no record", damaged([](Built* b) { b->bytes[b->records[1]] = 'X'; }),
         {"found", "A.CAP stored 4/4 at 0 data 35", "directory damaged"}},
        {"a compressed size past the archive",
         damaged([](Built* b) {
             patch32(&b->bytes, b->records[0] + 20, 1000);
             patch32(&b->bytes, b->records[0] + 24, 1000);
         }),
         {"found", "A.CAP stored 1000/1000 at 0 damaged", "B.CAP stored 2/2 at 39 data 74", "done"}},
        {"a local header offset past the archive",
         damaged([](Built* b) { patch32(&b->bytes, b->records[1] + 42, b->bytes.size() - 20); }),
         {"found", "A.CAP stored 4/4 at 0 data 35", "B.CAP stored 2/2 at 180 damaged", "done"}},
        {"a stored entry whose two sizes differ", damaged([](Built* b) { patch32(&b->bytes, b->records[0] + 24, 5); }),
         {"found", "A.CAP stored 4/5 at 0 damaged", "B.CAP stored 2/2 at 39 data 74", "done"}},
        {"a zip64 field said but not there",
         damaged([](Built* b) { patch32(&b->bytes, b->records[0] + 20, 0xFFFFFFFF); }),
         {"found", "A.CAP stored 4294967295/4 at 0 damaged", "B.CAP stored 2/2 at 39 data 74", "done"}},
        {"an uncompressed size in the zip64 field", sizeOnlyInZip64(zip64Size, ""),
         {"found", "U.CAP deflated 2/5000000000 at 0 data 35", "done"}},
        {"an uncompressed size of 0xFFFFFFFF and no zip64 field", sizeOnlyInZip64("", ""),
         {"found", "U.CAP deflated 2/4294967295 at 0 damaged", "done"}},
        {"an uncompressed size of 0xFFFFFFFF and a zip64 field without it", sizeOnlyInZip64(emptyZip64, ""),
         {"found", "U.CAP deflated 2/4294967295 at 0 damaged", "done"}},
        {"an extra field longer than the extra area ends the look for the zip64 field",
         sizeOnlyInZip64(overlong, "cccccccc" + zip64Size),
         {"found", "U.CAP deflated 2/4294967295 at 0 damaged", "done"}},
        {"of two end records whose comments reach the end, the one nearest the end", twoEnds,
         {"found", "A.CAP stored 4/4 at 0 data 35", "B.CAP stored 2/2 at 39 data 74", "done"}},
        {"a local header whose lengths run past the archive",
         damaged([](Built* b) { patch16(&b->bytes, b->localHeaders[1] + 28, 200); }),
         {"found", "A.CAP stored 4/4 at 0 data 35", "B.CAP stored 2/2 at 39 header damaged", "done"}},
        {"a local header that is none", damaged([](Built* b) { b->bytes[b->localHeaders[0]] = 'X'; }),
         {"found", "A.CAP stored 4/4 at 0 header damaged", "B.CAP stored 2/2 at 39 data 74", "done"}},
        {"the zip64 archive as it is", zip64.bytes, {"zip64 found", "A.CAP stored 4/4 at 0 data 35", "done"}},
        {"a zip64 locator that points past itself",
         damagedZip64([](Built* b) { patch64(&b->bytes, b->endRecord - 12, b->endRecord - 20 - 55); }),
         {"damaged"}},
        {"a zip64 end record that is none", damagedZip64([](Built* b) { b->bytes[b->directoryOffset + 51] = 'X'; }),
         {"zip64 damaged"}},
        {"a zip64 directory past its end record",
         damagedZip64([](Built* b) { patch64(&b->bytes, b->directoryOffset + 51 + 48, b->directoryOffset + 1); }),
         {"zip64 damaged"}},
        {"a zip64 part of a split archive",
         damagedZip64([](Built* b) { patch32(&b->bytes, b->endRecord - 4, 2); }), {"spanned"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listing(c.bytes), c.lines);
    }
}

TEST(ZipDirectory, EveryOffsetAndSizeOfAWindowIsTakenAsGiven)
{
    // A window that starts before the cursor, or one that ends inside the record, is used as far as it goes.
    const Built built = build({{stored("A.CAP", "aaaa"), stored("B.CAP", "bb")}});
    ZipDirectory directory{};
    const auto* bytes = reinterpret_cast<const unsigned char*>(built.bytes.data());
    ASSERT_EQ(findZipEnd(bytes, built.bytes.size(), built.bytes.size(), &directory), ZipEndStatus::found);
    ZipCursor cursor{};
    startZipEntries(directory, &cursor);
    ZipEntry entry{};
    EXPECT_EQ(nextZipEntry(&cursor, bytes, 0, built.directoryOffset + 50, &entry), ZipEntryStatus::needsBytes);
    EXPECT_EQ(cursor.neededLength, zipEntryRecordLength + 5);
    EXPECT_EQ(cursor.position, built.directoryOffset);
    EXPECT_EQ(nextZipEntry(&cursor, bytes, 0, built.directoryOffset + 51, &entry), ZipEntryStatus::read);
    EXPECT_STREQ(entry.name, "A.CAP");
    EXPECT_EQ(nextZipEntry(&cursor, bytes + 10, 10, built.directoryOffset, &entry), ZipEntryStatus::needsBytes);
    EXPECT_EQ(nextZipEntry(&cursor, bytes, 0, built.bytes.size(), &entry), ZipEntryStatus::read);
    EXPECT_STREQ(entry.name, "B.CAP");
    EXPECT_EQ(nextZipEntry(&cursor, bytes, 0, built.bytes.size(), &entry), ZipEntryStatus::done);
}

namespace {

// The archives that tests/unit/make-zip-archives makes with zip and with Python's zipfile, each with the listing that
// Python's own reader gives of it.
class MadeArchive : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(MadeArchive, ListsAsPythonReadsIt)
{
    const char* folderVariable = std::getenv("CORVANTELIS_ZIP_FOLDER");
    if (folderVariable == nullptr)
        SKIP_WHERE_UNAVAILABLE("CORVANTELIS_ZIP_FOLDER names no folder of archives (run the tests through ctest)");
    const std::filesystem::path folder = std::filesystem::u8path(folderVariable);
    const std::string missing = fixture::contents(folder / "missing");
    if (!missing.empty())
        SKIP_WHERE_UNAVAILABLE(missing);
    const std::string name = GetParam();
    const std::string archive = fixture::contents(folder / (name + ".zip"));
    ASSERT_FALSE(archive.empty()) << name;
    std::vector<std::string> expected;
    std::istringstream lines(fixture::contents(folder / (name + ".expected")));
    for (std::string line; std::getline(lines, line);)
        expected.push_back(line);
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_EQ(listing(archive), expected);
}

INSTANTIATE_TEST_SUITE_P(ZipDirectory, MadeArchive,
                         testing::Values("zip_deflated", "zip_stored", "zip_zip64", "zip_damaged", "python_deflated",
                                         "python_stored", "python_zip64", "python_damaged"));
