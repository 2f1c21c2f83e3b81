// Tests of the load that goes on one read at a time: the limit and the memory at its start, one read a step, and
// the memory given back whenever it ends early.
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

// The memory of a front end, as each passes its own: the sizes it was asked for are kept.
std::vector<std::size_t> sizesAsked;

unsigned char* allocateFresh(std::size_t size)
{
    sizesAsked.push_back(size);
    return static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
}

unsigned char* allocateNothing(std::size_t size)
{
    sizesAsked.push_back(size);
    return nullptr;
}

void neverRead(const unsigned char*, std::size_t, void* called)
{
    *static_cast<bool*>(called) = true;
}

}  // namespace

TEST(ContinueLoad, Table)
{
    struct Case {
        std::string what;
        std::uint64_t size;
        std::vector<std::int64_t> counts;
        std::vector<LoadStep> steps;
    };
    const Case cases[] = {
        {"an empty file needs no read", 0, {}, {LoadStep::loaded}},
        {"one read of the whole", 10, {10}, {LoadStep::loaded}},
        {"short reads, one a step", 10, {4, 3, 3}, {LoadStep::more, LoadStep::more, LoadStep::loaded}},
        // A read of one byte is a read like any other, the last piece of a file read in pieces of 4 MiB as the page
        // reads, and the whole of a file of one byte.
        {"a last piece of one byte", (std::uint64_t{4} << 20) + 1, {std::int64_t{4} << 20, 1},
         {LoadStep::more, LoadStep::loaded}},
        {"a file of one byte", 1, {1}, {LoadStep::loaded}},
        {"pieces of one byte", 3, {1, 1, 1}, {LoadStep::more, LoadStep::more, LoadStep::loaded}},
        {"a file that ends early", 10, {4, 0}, {LoadStep::more, LoadStep::failed}},
        {"a read error", 10, {4, -1}, {LoadStep::more, LoadStep::failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = liveLoadBufferCount();
        PendingLoad load;
        ASSERT_TRUE(startLoad(c.size, allocateFresh, &load));
        EXPECT_EQ(liveLoadBufferCount(), before + 1);
        ScriptedReads script{c.counts};
        for (const LoadStep expected : c.steps)
            EXPECT_EQ(continueLoad(&load, readScripted, &script), expected);
        EXPECT_EQ(script.reads, c.size == 0 ? 0u : c.steps.size());
        if (c.steps.back() == LoadStep::loaded) {
            ASSERT_EQ(load.file.size, c.size);
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < load.file.size; ++i)
                wrong += load.file.bytes[i] == static_cast<unsigned char>(i) ? 0 : 1;
            EXPECT_EQ(wrong, 0u) << "bytes not where the reads put them";
            releaseLoadedFile(&load.file);
        } else {
            EXPECT_EQ(load.file.bytes, nullptr);
        }
        EXPECT_EQ(liveLoadBufferCount(), before);
    }
}

TEST(StartLoad, RefusesFourGibibytesWithoutTakingMemory)
{
    const std::size_t before = liveLoadBufferCount();
    PendingLoad load;
    EXPECT_FALSE(startLoad(std::uint64_t{1} << 32, allocateFresh, &load));
    EXPECT_EQ(load.file.bytes, nullptr);
    EXPECT_EQ(liveLoadBufferCount(), before);
}

// The loader takes its memory from the allocator it is given, once, for the whole size, and a front end whose
// memory is short gets a read failure with nothing counted as in use and nothing read.
TEST(StartLoad, TakesTheWholeSizeFromTheGivenAllocator)
{
    const std::size_t before = liveLoadBufferCount();
    sizesAsked.clear();
    PendingLoad load;
    ASSERT_TRUE(startLoad(10, allocateFresh, &load));
    EXPECT_EQ(sizesAsked, std::vector<std::size_t>{10});
    releaseLoadedFile(&load.file);

    sizesAsked.clear();
    EXPECT_FALSE(startLoad(10, allocateNothing, &load));
    EXPECT_EQ(load.file.bytes, nullptr);
    EXPECT_EQ(sizesAsked, std::vector<std::size_t>{10});

    sizesAsked.clear();
    ScriptedReads script{{10}};
    bool read = false;
    EXPECT_EQ(readOpenFile(10, allocateNothing, readScripted, &script, neverRead, &read), LoadStatus::readFailed);
    EXPECT_FALSE(read);
    EXPECT_EQ(script.reads, 0u);
    EXPECT_EQ(liveLoadBufferCount(), before);
}
