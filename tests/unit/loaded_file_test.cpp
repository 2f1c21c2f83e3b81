// Tests of the load that goes on one read at a time: the limit at its start, one read a step through the one
// buffer, the taker that may end it, and the load ended however it ends.
#include "loaded_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads as a file would: each step gives the next count from the script (at most what is asked), 0 for the end
// of the file, -1 for a read error, filling the bytes with their offsets.
struct ScriptedReads {
    std::vector<std::int64_t> counts;
    std::size_t next = 0;
    std::size_t offset = 0;
    std::size_t reads = 0;
};

std::int64_t readScripted(void* source, unsigned char* bytes, std::size_t count)
{
    auto* script = static_cast<ScriptedReads*>(source);
    ++script->reads;
    std::int64_t got = script->next < script->counts.size() ? script->counts[script->next++] : 0;
    if (got > static_cast<std::int64_t>(count))
        got = static_cast<std::int64_t>(count);
    for (std::int64_t i = 0; i < got; ++i)
        bytes[i] = static_cast<unsigned char>(script->offset++);
    return got;
}

// What a taker was handed: every byte in order, the sizes of its pieces and where they lay; it wants no more once
// it has wanted bytes, where that is not 0.
struct Taken {
    std::string bytes;
    std::vector<std::size_t> sizes;
    std::vector<const unsigned char*> places;
    std::size_t wanted = 0;
};

bool takeScripted(const unsigned char* bytes, std::size_t size, void* context)
{
    auto* taken = static_cast<Taken*>(context);
    taken->bytes.append(reinterpret_cast<const char*>(bytes), size);
    taken->sizes.push_back(size);
    taken->places.push_back(bytes);
    return taken->wanted == 0 || taken->bytes.size() < taken->wanted;
}

}  // namespace

TEST(ContinueLoad, Table)
{
    struct Case {
        std::string what;
        std::uint64_t size;
        std::vector<std::int64_t> counts;
        std::vector<LoadStep> steps;
        std::size_t wanted;  // what the taker wants, 0 for all
    };
    constexpr auto whole = static_cast<std::int64_t>(loadPieceSize);
    const Case cases[] = {
        {"an empty file needs no read", 0, {}, {LoadStep::loaded}, 0},
        {"one read of the whole", 10, {10}, {LoadStep::loaded}, 0},
        {"short reads, one a step", 10, {4, 3, 3}, {LoadStep::more, LoadStep::more, LoadStep::loaded}, 0},
        // A read of one byte is a read like any other, the last piece of a file larger than the buffer, and the
        // whole of a file of one byte.
        {"a last piece of one byte", loadPieceSize + 1, {whole, 1}, {LoadStep::more, LoadStep::loaded}, 0},
        {"a file of one byte", 1, {1}, {LoadStep::loaded}, 0},
        {"pieces of one byte", 3, {1, 1, 1}, {LoadStep::more, LoadStep::more, LoadStep::loaded}, 0},
        // A read never asks for more than the buffer holds, nor for more than the size, whatever the file gives.
        {"a file of three buffers", 3 * loadPieceSize, {4 * whole, 4 * whole, 4 * whole},
         {LoadStep::more, LoadStep::more, LoadStep::loaded}, 0},
        {"a file that grew since its size was taken", 10, {4, 100}, {LoadStep::more, LoadStep::loaded}, 0},
        {"a file that ends early", 10, {4, 0}, {LoadStep::more, LoadStep::failed}, 0},
        {"a read error", 10, {4, -1}, {LoadStep::more, LoadStep::failed}, 0},
        {"a taker that wants no more", 3 * loadPieceSize, {whole, whole, whole}, {LoadStep::more, LoadStep::loaded},
         loadPieceSize + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = liveLoadBufferCount();
        PendingLoad load;
        ASSERT_TRUE(startLoad(c.size, &load));
        EXPECT_EQ(liveLoadBufferCount(), before + 1);
        ScriptedReads script{c.counts};
        Taken taken;
        taken.wanted = c.wanted;
        for (const LoadStep expected : c.steps)
            EXPECT_EQ(continueLoad(&load, readScripted, &script, takeScripted, &taken), expected);
        EXPECT_EQ(script.reads, c.size == 0 ? 0u : c.steps.size());
        for (const std::size_t size : taken.sizes)
            EXPECT_LE(size, loadPieceSize);
        if (c.steps.back() == LoadStep::loaded) {
            EXPECT_EQ(taken.bytes.size(), c.wanted == 0 ? c.size : 2 * loadPieceSize);
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < taken.bytes.size(); ++i)
                wrong += static_cast<unsigned char>(taken.bytes[i]) == static_cast<unsigned char>(i) ? 0 : 1;
            EXPECT_EQ(wrong, 0u) << "bytes not where the reads put them";
        }
        EXPECT_EQ(liveLoadBufferCount(), before);
    }
}

TEST(StartLoad, RefusesFourGibibytesWithNothingUnderWay)
{
    const std::size_t before = liveLoadBufferCount();
    PendingLoad load;
    EXPECT_FALSE(startLoad(std::uint64_t{1} << 32, &load));
    EXPECT_EQ(liveLoadBufferCount(), before);
    ScriptedReads script{{10}};
    Taken taken;
    EXPECT_EQ(readOpenFile(std::uint64_t{1} << 32, readScripted, &script, takeScripted, &taken),
              LoadStatus::readFailed);
    EXPECT_EQ(script.reads, 0u);
    EXPECT_TRUE(taken.sizes.empty());
}

// Every file is read through one buffer, kept for the run: two loads hand their pieces over in the same place, and
// a load dropped midway is no longer under way.
TEST(ReadOpenFile, ReadsEveryFileThroughOneBuffer)
{
    const std::size_t before = liveLoadBufferCount();
    ScriptedReads first{{1000}};
    Taken firstTaken;
    ASSERT_EQ(readOpenFile(1000, readScripted, &first, takeScripted, &firstTaken), LoadStatus::loaded);
    ScriptedReads second{{10}};
    Taken secondTaken;
    ASSERT_EQ(readOpenFile(10, readScripted, &second, takeScripted, &secondTaken), LoadStatus::loaded);
    EXPECT_EQ(firstTaken.places, secondTaken.places);
    PendingLoad dropped;
    ASSERT_TRUE(startLoad(10, &dropped));
    EXPECT_EQ(liveLoadBufferCount(), before + 1);
    endLoad(&dropped);
    endLoad(&dropped);
    EXPECT_EQ(liveLoadBufferCount(), before);
}
