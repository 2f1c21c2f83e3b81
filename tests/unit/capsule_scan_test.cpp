// Tests of the byte scan over images made here, along every path this CPU runs, against the plain reading.
#include "capsule_scan.h"
#include "scan_paths.h"

#include "capsule_fixture.h"
#include "reference_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// Names a path in test output by its name rather than by its address, which changes from run to run; found by
// argument-dependent lookup, so it lies in the namespace of ScanPath.
static void PrintTo(const ScanPath* path, std::ostream* out)
{
    *out << path->name;
}

using fixture::biosTag;
using fixture::guidTag;
using fixture::image;
using fixture::nameField;

namespace {

struct ScanCase {
    const char* what;
    std::string bytes;
    bool guidFound;
    bool nameFieldFound;
    std::string name;
};

// An image in a heap buffer that ends exactly where the image does, offset bytes into it, so that a scan that
// reads one byte past the end reads outside the allocation, which AddressSanitizer reports.
class ExactBuffer {
public:
    explicit ExactBuffer(const std::string& bytes, std::size_t offset = 0)
        : memory(new unsigned char[offset + bytes.size()]), start(memory.get() + offset), size(bytes.size())
    {
        std::memcpy(start, bytes.data(), size);
    }

    ImageLayout scanAlong(const ScanPath& path) const { return scanCapImageAlong(path, start, size); }
    void scanPiece(PieceScan* scan) const { ::scanPiece(scan, start, size); }
    ImageLayout plainReading() const { return reference::scan(start, size); }

private:
    std::unique_ptr<unsigned char[]> memory;
    unsigned char* start;
    std::size_t size;
};

// Every path this build has that this CPU can run; each test of the byte scan runs once along each of them.
std::vector<const ScanPath*> runnablePaths()
{
    const ScanPathList list = scanPaths();
    const InstructionSets support = cpuSupport();
    std::vector<const ScanPath*> paths;
    for (std::size_t i = 0; i < list.count; ++i) {
        if (canRun(*list.paths[i], support))
            paths.push_back(list.paths[i]);
    }
    return paths;
}

std::string pathName(const ::testing::TestParamInfo<const ScanPath*>& info)
{
    return info.param->name;
}

class ScanAlongEveryPath : public ::testing::TestWithParam<const ScanPath*> {
protected:
    ImageLayout scan(const std::string& bytes) const { return ExactBuffer(bytes).scanAlong(*GetParam()); }

    // The path's scan and the plain reading of the same buffer, which must say the same.
    void expectAgreement(const std::string& bytes, const std::string& what, std::size_t offset = 0) const
    {
        const ExactBuffer buffer(bytes, offset);
        const ImageLayout fast = buffer.scanAlong(*GetParam());
        const ImageLayout plain = buffer.plainReading();
        EXPECT_TRUE(reference::sameScan(fast, plain))
            << what << ": guid " << fast.guidFound << "/" << plain.guidFound << " at " << fast.guidOffset << "/"
            << plain.guidOffset << ", marker " << fast.nameFieldFound << "/" << plain.nameFieldFound << " at "
            << fast.markerOffset << "/" << plain.markerOffset;
    }
};

INSTANTIATE_TEST_SUITE_P(EveryPath, ScanAlongEveryPath, ::testing::ValuesIn(runnablePaths()), pathName);

std::string guidWithByteChanged(std::size_t index)
{
    std::string changed = guidTag();
    changed[index] = static_cast<char>(changed[index] ^ 0x01);
    return changed;
}

std::vector<ScanCase> scanCases()
{
    const std::string nameAbc = nameField("ABCDEFGH.CAP");
    std::vector<ScanCase> cases = {
        {"empty file", "", false, false, ""},
        {"GUID at 64, marker at 300", image(1024, {{64, guidTag()}, {300, biosTag()}, {445, nameAbc}}), true, true,
         "ABCDEFGH.CAP"},
        {"GUID at 0", image(600, {{0, guidTag()}, {16, biosTag()}, {161, nameAbc}}), true, true, "ABCDEFGH.CAP"},
        {"misaligned GUID: marker searched from 0", image(1024, {{68, guidTag()}, {300, biosTag()}, {445, nameAbc}}),
         false, true, "ABCDEFGH.CAP"},
        {"marker only before the GUID", image(1024, {{16, biosTag()}, {161, nameAbc}, {64, guidTag()}}), true, false,
         ""},
        {"marker before and after the GUID: the later one",
         image(1024, {{16, biosTag()}, {161, nameField("EARLY.CAP")}, {64, guidTag()}, {300, biosTag()},
                      {445, nameField("LATE.CAP")}}),
         true, true, "LATE.CAP"},
        {"marker right behind the GUID",
         image(1024, {{64, guidTag()}, {80, biosTag()}, {225, nameField("AT80.CAP")}}), true, true, "AT80.CAP"},
        {"two GUIDs and several markers: the first of each",
         image(2048, {{64, guidTag()}, {200, biosTag()}, {345, nameField("FIRST.CAP")}, {400, biosTag()},
                      {545, nameField("SECOND.CAP")}, {1024, guidTag()}, {1100, biosTag()},
                      {1245, nameField("THIRD.CAP")}}),
         true, true, "FIRST.CAP"},
        {"second GUID aligned, first not: the aligned one decides",
         image(2048, {{12, guidTag()}, {100, biosTag()}, {245, nameField("EARLY.CAP")}, {512, guidTag()},
                      {600, biosTag()}, {745, nameField("ALIGNED.CAP")}}),
         true, true, "ALIGNED.CAP"},
        {"name AB then zeros", image(1024, {{64, guidTag()}, {300, biosTag()}, {445, nameField("AB")}}), true, true,
         "AB"},
        {"twelve non-zero bytes, no terminator in the field",
         image(1024, {{64, guidTag()}, {300, biosTag()}, {445, "ABCDEFGHIJKL"}, {457, "MNOP"}}), true, true,
         "ABCDEFGHIJKL"},
        {"first byte of the field zero", image(1024, {{64, guidTag()}, {300, biosTag()}, {445, nameField("")}}), true,
         true, ""},
        {"zero inside the field ends the name",
         image(1024, {{64, guidTag()}, {300, biosTag()}, {445, std::string("AB\0CDEFGHIJK", 12)}}), true, true,
         "AB"},
        {"marker with a different last byte", image(1024, {{64, guidTag()}, {300, "$BOOTEFI#"}, {445, nameAbc}}), true,
         false, ""},
        {"marker's first eight bytes at the very end", image(1024, {{64, guidTag()}, {1016, "$BOOTEFI"}}), true,
         false, ""},
        {"run of dollar signs before the marker",
         image(1024, {{64, guidTag()}, {200, std::string(100, '$')}, {300, biosTag()}, {445, nameAbc}}), true, true,
         "ABCDEFGH.CAP"},
        {"name field ends exactly at the end of the file",
         image(457, {{64, guidTag()}, {300, biosTag()}, {445, nameAbc}}), true, true, "ABCDEFGH.CAP"},
        {"name field one byte past the end: the marker does not count",
         image(456, {{64, guidTag()}, {300, biosTag()}, {445, "ABCDEFGH.CA"}}), true, false, ""},
        {"marker at the very end of the file", image(512, {{64, guidTag()}, {503, biosTag()}}), true, false, ""},
        {"GUID in the last 16 bytes", image(1040, {{300, biosTag()}, {445, nameAbc}, {1024, guidTag()}}), true, false,
         ""},
        {"GUID cut by the end of the file", image(1032, {{300, biosTag()}, {445, nameAbc}, {1024, guidTag().substr(0, 8)}}),
         false, true, "ABCDEFGH.CAP"},
        {"last slot holds the GUID's first 15 bytes, and the file ends there",
         image(1039, {{300, biosTag()}, {445, nameAbc}, {1024, guidTag().substr(0, 15)}}), false, true, "ABCDEFGH.CAP"},
        {"GUID's first four bytes at several multiples of 8 before the real GUID, markers before and after them",
         image(2048, {{2, biosTag()}, {147, nameField("EARLY.CAP")}, {200, guidTag().substr(0, 4)},
                      {208, guidTag().substr(0, 4)}, {216, guidTag().substr(0, 4)}, {400, guidTag().substr(0, 4)},
                      {640, biosTag()}, {785, nameField("MIDDLE.CAP")}, {1024, guidTag()}, {1100, biosTag()},
                      {1245, nameField("LATE.CAP")}}),
         true, true, "LATE.CAP"},
        {"GUID's second half at several multiples of 8 before the real GUID",
         image(2048, {{2, biosTag()}, {147, nameField("EARLY.CAP")}, {200, guidTag().substr(8)},
                      {208, guidTag().substr(8)}, {336, guidTag().substr(8)}, {1024, guidTag()}, {1100, biosTag()},
                      {1245, nameField("LATE.CAP")}}),
         true, true, "LATE.CAP"},
    };
    for (std::size_t index = 0; index < 16; ++index) {
        cases.push_back({"GUID with one byte changed",
                         image(1024, {{64, guidWithByteChanged(index)}, {300, biosTag()}, {445, nameAbc}}), false, true,
                         "ABCDEFGH.CAP"});
    }
    for (const char other : std::string("ABZ#\x00\xFF", 6)) {
        cases.push_back({"marker with its last byte not a dollar sign",
                         image(1024, {{64, guidTag()}, {300, std::string("$BOOTEFI") + other}, {445, nameAbc}}), true,
                         false, ""});
    }
    return cases;
}

}  // namespace

TEST_P(ScanAlongEveryPath, TableOfImages)
{
    for (const ScanCase& c : scanCases()) {
        SCOPED_TRACE(c.what);
        const ImageLayout result = scan(c.bytes);
        EXPECT_EQ(result.guidFound, c.guidFound);
        EXPECT_EQ(result.nameFieldFound, c.nameFieldFound);
        EXPECT_EQ(std::string(result.name), c.name);
    }
}

TEST_P(ScanAlongEveryPath, ReportsWhereItFoundTheTags)
{
    const ImageLayout result = scan(fixture::namedImage("ABCDEFGH.CAP"));
    EXPECT_EQ(result.guidOffset, 64u);
    EXPECT_EQ(result.markerOffset, 300u);
}

// Every slot of several whole steps of every path, and of the bytes behind the last one.
TEST_P(ScanAlongEveryPath, EveryAlignedGuidOffsetIsFound)
{
    for (std::size_t offset = 0; offset + 16 <= 1040; offset += 8) {
        const std::string bytes = image(1040, {{offset, guidTag()}});
        const ImageLayout result = scan(bytes);
        EXPECT_TRUE(result.guidFound) << offset;
        EXPECT_EQ(result.guidOffset, offset);
    }
}

// Every position of several whole steps, and of the bytes behind the last one.
TEST_P(ScanAlongEveryPath, EveryMarkerOffsetIsFound)
{
    for (std::size_t offset = 0; offset + 157 <= 1200; ++offset) {
        const std::string bytes = image(1200, {{offset, biosTag()}, {offset + 145, nameField("X.CAP")}});
        const ImageLayout result = scan(bytes);
        EXPECT_TRUE(result.nameFieldFound) << offset;
        EXPECT_EQ(result.markerOffset, offset);
    }
}

// Tags inside runs of the very bytes that the steps' hints look for, at every place in several whole steps, so that
// in the step that holds the tag every other position is a near miss. A hint that compared the wrong way round
// would take the near misses for the tag and miss the tag itself, and only the byte-by-byte reading of a hinted
// step keeps false hits from counting, so this is where such a hint shows.
TEST_P(ScanAlongEveryPath, TagsInsideRunsOfTheirOwnBytesAreFound)
{
    constexpr std::size_t size = 1200;
    // A marker among dollar signs, its name field of dollar signs too: after a GUID at 0 the marker alone is looked
    // for, and with no GUID both searches run in one pass.
    for (const bool guid : {true, false}) {
        for (std::size_t offset = guid ? 16 : 0; offset + 157 <= size; ++offset) {
            std::string bytes(size, '$');
            if (guid)
                bytes.replace(0, 16, guidTag());
            bytes.replace(offset, biosTag().size(), biosTag());
            const ImageLayout result = scan(bytes);
            ASSERT_TRUE(result.nameFieldFound) << "marker at " << offset << (guid ? " after a GUID" : "");
            EXPECT_EQ(result.markerOffset, offset);
            EXPECT_EQ(std::string(result.name), std::string(12, '$'));
        }
    }
    // The GUID among copies of one of its halves at every slot; with a marker at 0, the GUID alone is looked for
    // once the marker is found, and without, both searches run in one pass.
    for (const std::size_t half : {std::size_t{0}, std::size_t{8}}) {
        for (const bool marker : {true, false}) {
            for (std::size_t offset = 16; offset + 16 <= size; offset += 8) {
                std::string bytes(size, '\0');
                for (std::size_t at = 0; at < size; at += 8)
                    bytes.replace(at, 8, guidTag().substr(half, 8));
                if (marker)
                    bytes.replace(0, 9, biosTag());
                bytes.replace(offset, 16, guidTag());
                const ImageLayout result = scan(bytes);
                ASSERT_TRUE(result.guidFound) << "GUID at " << offset << " among copies of its "
                                              << (half == 0 ? "first" : "second") << " half"
                                              << (marker ? " behind a marker" : "");
                EXPECT_EQ(result.guidOffset, offset);
            }
        }
    }
}

// The scan starts its steps where the loads fall on the vector width, so images starting at every address
// within it take every way in.
TEST_P(ScanAlongEveryPath, ImagesAtEveryAlignmentAgree)
{
    const std::string bytes = image(1500, {{264, guidTag()}, {700, "$BOOTEFI#"}, {901, biosTag()}, {1046, "AT901"}});
    for (std::size_t offset = 0; offset < 64; ++offset)
        expectAgreement(bytes, "image at offset " + std::to_string(offset), offset);
}

TEST(ScanCapImage, TakesTheFastestPathThisCpuRuns)
{
    // The paths stand fastest first, so the first one this CPU runs is the fastest; the portable one comes last and
    // needs nothing, so that every CPU has a path.
    const ScanPathList list = scanPaths();
    ASSERT_GT(list.count, 0u);
    EXPECT_EQ(list.paths[list.count - 1], &portablePath);
    EXPECT_EQ(portablePath.needs, 0u);
    EXPECT_EQ(&chooseScanPath(list, 0), &portablePath) << "a CPU with none of the instruction sets";
    EXPECT_EQ(&scanPathInUse(), runnablePaths().front());
}

namespace {

// Random bytes with tags planted at random places, some of them cut or shifted, so that the two scanners meet
// near misses as often as hits.
std::string randomImage(std::mt19937& random)
{
    std::uniform_int_distribution<std::size_t> sizes(0, 1200);
    std::string bytes(sizes(random), '\0');
    std::uniform_int_distribution<int> byteValues(0, 255);
    const int alphabet = std::uniform_int_distribution<int>(0, 2)(random);
    for (char& b : bytes) {
        // Narrow alphabets make accidental partial matches common.
        const int value = alphabet == 0 ? byteValues(random) : alphabet == 1 ? "$BO\x19\x00"[byteValues(random) % 5] : 0;
        b = static_cast<char>(value);
    }
    const int pieces = std::uniform_int_distribution<int>(0, 5)(random);
    for (int i = 0; i < pieces && !bytes.empty(); ++i) {
        std::string piece = byteValues(random) % 2 ? guidTag() : biosTag();
        piece.resize(std::uniform_int_distribution<std::size_t>(piece.size() - 2, piece.size())(random));
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
        bytes.replace(at, std::min(piece.size(), bytes.size() - at), piece.substr(0, bytes.size() - at));
    }
    return bytes;
}

}  // namespace

TEST_P(ScanAlongEveryPath, AgreesWithThePlainReadingOnRandomImages)
{
    std::mt19937 random(20261220);
    for (int round = 0; round < 20000; ++round) {
        const ExactBuffer buffer(randomImage(random));
        ASSERT_TRUE(reference::sameScan(buffer.scanAlong(*GetParam()), buffer.plainReading())) << "round " << round;
    }
}

TEST_P(ScanAlongEveryPath, AgreesWithThePlainReadingOnTheTableOfImages)
{
    for (const ScanCase& c : scanCases())
        expectAgreement(c.bytes, c.what);
}

namespace {

std::string repeatedUnit(std::size_t size, const std::string& unit)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = unit[i % unit.size()];
    return bytes;
}

}  // namespace

TEST_P(ScanAlongEveryPath, AgreesWithThePlainReadingOnAdversarialBuffers)
{
    std::string nearMissGuid = guidTag();
    nearMissGuid[15] = static_cast<char>(nearMissGuid[15] ^ 0x01);
    for (const std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 77}) {
        expectAgreement(std::string(size, '$'), "all dollar signs");
        expectAgreement(repeatedUnit(size, "$BOOTEFI"), "$BOOTEFI repeated");
        expectAgreement(repeatedUnit(size, "$BOOTEFI#"), "$BOOTEFI# repeated");
        expectAgreement(repeatedUnit(size, "$B......$"), "second and last byte repeated");
        expectAgreement(repeatedUnit(size, nearMissGuid), "GUID near misses");
        expectAgreement(repeatedUnit(size, guidTag().substr(0, 4) + "XXXX"), "GUID's first four bytes");
        expectAgreement(repeatedUnit(size, guidTag().substr(0, 8)), "GUID's first half");
        expectAgreement(repeatedUnit(size, guidTag().substr(8)), "GUID's second half");
    }
}

namespace {

// A small, fast generator (xorshift64*), so that filling megabytes of test buffers costs little beside the scans
// they check; the sequence is fixed by the seed, so every run sees the same buffers.
struct FastRandom {
    std::uint64_t state;
    std::uint64_t operator()()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
};

}  // namespace

// Every size up to several whole steps, at every start a multiple of 8 into the widest vector, so that for some of
// them the last step ends exactly where the bytes it may read end, and a search that read one byte further would
// read outside the buffer.
TEST_P(ScanAlongEveryPath, ImagesOfEverySizeAgree)
{
    FastRandom random{11};
    for (std::size_t size = 0; size <= 1100; ++size) {
        std::string bytes(size, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random() >> 56);
        for (std::size_t offset = 0; offset < 64; offset += 8) {
            const std::string where = ", size " + std::to_string(size) + " at offset " + std::to_string(offset);
            expectAgreement(bytes, "random bytes" + where, offset);
            if (size >= 16) {
                std::string withGuid = bytes;
                expectAgreement(withGuid.replace(size - 16 - size % 8, 16, guidTag()), "GUID near the end" + where,
                                offset);
            }
            if (size >= 157) {
                std::string withMarker = bytes;
                expectAgreement(withMarker.replace(size - 157, 9, biosTag()), "marker at the last place" + where,
                                offset);
            }
        }
    }
}

TEST_P(ScanAlongEveryPath, AgreesWithThePlainReadingAcrossSteps)
{
    // Tags placed around the steps of every path (64, 128 and 256 bytes), near the end of the file, where the vector
    // search hands over to the byte-by-byte one, and where the search stops asking for the bytes ahead.
    FastRandom random{7};
    const std::size_t block = 64 * 1024;
    std::vector<std::size_t> places = {0,   8,   56,  64,  120,        128,       136,   248,      256,
                                       264, 504, 512, 520, block - 16, block - 8, block, block + 8};
    for (std::size_t delta = 0; delta < 80; ++delta)
        places.push_back(block - 40 + delta);
    for (const std::size_t size : {2 * block, 2 * block + 1, 3 * block - 157, 3 * block + 200}) {
        for (int round = 0; round < 100; ++round) {
            std::string bytes(size, '\0');
            for (char& b : bytes) {
                const std::uint64_t bits = random();
                b = static_cast<char>((bits & 3) == 0 ? '$' : bits >> 56);
            }
            const int pieces = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < pieces; ++i) {
                std::size_t at = places[static_cast<std::size_t>(random() % places.size())];
                if (random() % 3 == 0)
                    at = size - 1 - static_cast<std::size_t>(random() % 300);
                else if (random() % 4 == 0)
                    at = size - prefetchDistance - 512 + static_cast<std::size_t>(random() % 1024);
                const bool guid = random() % 2 == 0;
                const std::string piece = guid ? guidTag() : biosTag();
                if (guid)
                    at -= at % 8;
                if (at < size)
                    bytes.replace(at, std::min(piece.size(), size - at), piece.substr(0, size - at));
            }
            expectAgreement(bytes, "size " + std::to_string(size) + ", round " + std::to_string(round));
        }
    }
}

namespace {

// The scan of bytes handed over in pieces whose sizes come from nextSize, each piece in a buffer of its own that
// ends where the piece does.
template <typename NextSize>
ImageLayout scanInPieces(const ScanPath& path, const std::string& bytes, NextSize nextSize)
{
    PieceScan scan;
    startPieceScanAlong(path, &scan);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t size = std::min(std::max<std::size_t>(nextSize(), 1), bytes.size() - at);
        const ExactBuffer piece(bytes.substr(at, size));
        piece.scanPiece(&scan);
        at += size;
    }
    return finishPieceScan(scan);
}

std::string describe(const ImageLayout& scan)
{
    return "guid " + std::to_string(scan.guidFound) + " at " + std::to_string(scan.guidOffset) + ", name field " +
           std::to_string(scan.nameFieldFound) + " at " + std::to_string(scan.markerOffset) + ", name " + scan.name;
}

}  // namespace

// The tags and the name field cut by a piece's end anywhere, pieces of every size from one byte on: the scan of the
// pieces is the scan of the whole.
TEST_P(ScanAlongEveryPath, PiecesOfAnySizeGiveTheScanOfTheWhole)
{
    for (const ScanCase& c : scanCases()) {
        const ImageLayout whole = reference::scan(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        for (std::size_t size = 1; size <= 300; size += size < 40 ? 1 : 37) {
            const ImageLayout pieces = scanInPieces(*GetParam(), c.bytes, [size] { return size; });
            EXPECT_TRUE(reference::sameScan(pieces, whole))
                << c.what << ", pieces of " << size << ": " << describe(pieces) << " against " << describe(whole);
        }
        // A first piece of every size, and the rest in one.
        for (std::size_t first = 1; first < c.bytes.size(); first += first < 200 ? 1 : 61) {
            bool firstPiece = true;
            const ImageLayout pieces = scanInPieces(*GetParam(), c.bytes, [&] {
                const std::size_t size = firstPiece ? first : c.bytes.size();
                firstPiece = false;
                return size;
            });
            EXPECT_TRUE(reference::sameScan(pieces, whole))
                << c.what << ", first piece " << first << ": " << describe(pieces) << " against " << describe(whole);
        }
    }
}

TEST_P(ScanAlongEveryPath, PiecesOfRandomSizesGiveTheScanOfTheWhole)
{
    std::mt19937 random(20270103);
    for (int round = 0; round < 5000; ++round) {
        const std::string bytes = randomImage(random);
        const ImageLayout whole = reference::scan(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        const std::size_t largest = std::size_t{1} << (random() % 12);
        const ImageLayout pieces =
            scanInPieces(*GetParam(), bytes, [&] { return 1 + static_cast<std::size_t>(random() % largest); });
        ASSERT_TRUE(reference::sameScan(pieces, whole))
            << "round " << round << ": " << describe(pieces) << " against " << describe(whole);
    }
}

// Once the answer is known, no later byte changes it: a reader may stop there.
TEST_P(ScanAlongEveryPath, ScanDoneIsTheAnswerWhateverFollows)
{
    const std::string bytes = image(4096, {{64, guidTag()}, {300, biosTag()}, {445, nameField("ABCDEFGH.CAP")}});
    PieceScan scan;
    startPieceScanAlong(*GetParam(), &scan);
    const ExactBuffer head(bytes.substr(0, 456));
    head.scanPiece(&scan);
    EXPECT_FALSE(isPieceScanDone(scan));
    const ExactBuffer fieldEnd(bytes.substr(456, 1));
    fieldEnd.scanPiece(&scan);
    EXPECT_TRUE(isPieceScanDone(scan));
    const ExactBuffer other(image(600, {{0, guidTag()}, {16, biosTag()}, {161, nameField("OTHER.CAP")}}));
    other.scanPiece(&scan);
    EXPECT_STREQ(finishPieceScan(scan).name, "ABCDEFGH.CAP");
}
