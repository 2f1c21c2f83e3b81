// Throughput of the byte scanner beside memchr over the same number of bytes as the ceiling: the path the tool
// takes on every input at 1, 16 and 64 MiB, and the worst case along every path this CPU runs from 256 KiB (a piece
// that stays in the L2 cache) to 256 MiB (far beyond the L3 cache). Every size is given in KiB.
#include "capsule_scan.h"
#include "scan_paths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kibibyte = 1024;
constexpr std::size_t mebibyte = 1024 * kibibyte;

const unsigned char guid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};

// Random bytes in which neither tag occurs, so that both searches run to the end; '$' still turns up as often
// as in any compressed image.
std::vector<unsigned char> worstCase(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    std::mt19937_64 random(size);
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = random();
        std::memcpy(&bytes[i], &value, std::min<std::size_t>(8, size - i));
    }
    return bytes;
}

// What a real image looks like to the scanner: the GUID at the start and the marker a few MiB in.
std::vector<unsigned char> typical(std::size_t size)
{
    std::vector<unsigned char> bytes = worstCase(size);
    std::memcpy(bytes.data(), guid, sizeof guid);
    const std::size_t marker = std::min(size - 200, 3 * mebibyte + 123);
    std::memcpy(&bytes[marker], "$BOOTEFI$", 9);
    std::memcpy(&bytes[marker + 145], "ABCDEFGH.CAP", 12);
    return bytes;
}

std::vector<unsigned char> repeated(std::size_t size, const std::string& unit)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(unit[i % unit.size()]);
    return bytes;
}

// The GUID's first 15 bytes at every multiple of 16, each a near miss for the GUID search.
std::vector<unsigned char> guidNearMisses(std::size_t size)
{
    std::string unit(reinterpret_cast<const char*>(guid), 16);
    unit[15] = static_cast<char>(unit[15] ^ 0x01);
    return repeated(size, unit);
}

// The GUID's second half at every multiple of 8: every slot a near miss that only its first half turns down.
std::vector<unsigned char> guidSecondHalves(std::size_t size)
{
    return repeated(size, std::string(reinterpret_cast<const char*>(guid) + 8, 8));
}

std::size_t sizeOf(const benchmark::State& state)
{
    return static_cast<std::size_t>(state.range(0)) * kibibyte;
}

// The worst case and memchr's bytes of each size, made once: the benchmark library calls a case several times a
// repetition, and making 256 MiB of random bytes takes longer than scanning them.
const std::vector<unsigned char>& kept(std::vector<unsigned char> (*make)(std::size_t), std::size_t size)
{
    static std::map<std::pair<std::vector<unsigned char> (*)(std::size_t), std::size_t>, std::vector<unsigned char>>
        made;
    auto found = made.find({make, size});
    if (found == made.end())
        found = made.emplace(std::pair{make, size}, make(size)).first;
    return found->second;
}

// Bytes that hold no '$', which memchr looks for.
std::vector<unsigned char> noDollar(std::size_t size)
{
    return std::vector<unsigned char>(size, 0x5A);
}

void scan(benchmark::State& state, std::vector<unsigned char> (*make)(std::size_t))
{
    const std::vector<unsigned char> bytes = make(sizeOf(state));
    for (auto _ : state) {
        ImageLayout result = scanCapImage(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void memchrCeiling(benchmark::State& state)
{
    const std::vector<unsigned char>& bytes = kept(noDollar, sizeOf(state));
    for (auto _ : state) {
        const void* found = std::memchr(bytes.data(), 0x24, bytes.size());
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void worstCaseScan(benchmark::State& state)
{
    const std::vector<unsigned char>& bytes = kept(worstCase, sizeOf(state));
    for (auto _ : state) {
        ImageLayout result = scanCapImage(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
void typicalScan(benchmark::State& state) { scan(state, typical); }
void allDollarsScan(benchmark::State& state)
{
    scan(state, [](std::size_t size) { return repeated(size, "$"); });
}
void markerNearMissesScan(benchmark::State& state)
{
    scan(state, [](std::size_t size) { return repeated(size, "$BOOTEFI"); });
}
void markerLastByteMissesScan(benchmark::State& state)
{
    scan(state, [](std::size_t size) { return repeated(size, "$BOOTEFI#"); });
}
void guidNearMissesScan(benchmark::State& state) { scan(state, guidNearMisses); }
void guidSecondHalvesScan(benchmark::State& state) { scan(state, guidSecondHalves); }
// The marker's second and last byte every ninth byte: every position a near miss for the first marker hint.
void markerHintBytesScan(benchmark::State& state)
{
    scan(state, [](std::size_t size) { return repeated(size, "$B......$"); });
}

void worstCaseAlong(benchmark::State& state, const ScanPath* path)
{
    const std::vector<unsigned char>& bytes = kept(worstCase, sizeOf(state));
    for (auto _ : state) {
        ImageLayout result = scanCapImageAlong(*path, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

// A file's bytes as a reader through one buffer sees them: 64 MiB, more than the L3 cache holds, copied a piece
// at a time into one buffer used again and again, and each piece looked at there, from the L2 cache. Each piece is
// scanned as an image of its own: the bytes looked at are the same as those of one scan across the pieces.
constexpr std::size_t piecesSourceSize = 64 * mebibyte;

template <typename Look>
void throughPieces(benchmark::State& state, std::vector<unsigned char> (*make)(std::size_t), Look look)
{
    const std::vector<unsigned char>& source = kept(make, piecesSourceSize);
    std::vector<unsigned char> piece(sizeOf(state));
    for (auto _ : state) {
        for (std::size_t at = 0; at < source.size(); at += piece.size()) {
            const std::size_t length = std::min(piece.size(), source.size() - at);
            std::memcpy(piece.data(), source.data() + at, length);
            look(piece.data(), length);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}

// The floor of that reading: each piece copied and passed over by memchr.
void piecesMemchr(benchmark::State& state)
{
    throughPieces(state, noDollar, [](const unsigned char* bytes, std::size_t size) {
        const void* found = std::memchr(bytes, 0x24, size);
        benchmark::DoNotOptimize(found);
    });
}

void piecesAlong(benchmark::State& state, const ScanPath* path)
{
    throughPieces(state, worstCase, [path](const unsigned char* bytes, std::size_t size) {
        ImageLayout result = scanCapImageAlong(*path, bytes, size);
        benchmark::DoNotOptimize(result);
    });
}

// The sizes, in KiB, at which the paths are compared with one another and with memchr.
void pathSizes(benchmark::internal::Benchmark* b)
{
    for (const std::int64_t kib : {256, 1024, 4096, 16384, 65536, 262144})
        b->Arg(kib);
    b->Unit(benchmark::kMicrosecond);
}

// The pieces' sizes, in KiB, for a buffer of the reader's size.
void pieceSizes(benchmark::internal::Benchmark* b)
{
    for (const std::int64_t kib : {64, 128, 256, 1024})
        b->Arg(kib);
    b->Unit(benchmark::kMicrosecond);
}

// 1, 16 and 64 MiB, for the inputs other than the worst case.
void inputSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1024)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(memchrCeiling)->Apply(pathSizes);
BENCHMARK(piecesMemchr)->Apply(pieceSizes);
BENCHMARK(worstCaseScan)->Apply(pathSizes);
BENCHMARK(typicalScan)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(allDollarsScan)->Apply(inputSizes);
BENCHMARK(markerNearMissesScan)->Apply(inputSizes);
BENCHMARK(markerLastByteMissesScan)->Apply(inputSizes);
BENCHMARK(guidNearMissesScan)->Apply(inputSizes);
BENCHMARK(guidSecondHalvesScan)->Apply(inputSizes);
BENCHMARK(markerHintBytesScan)->Apply(inputSizes);

int main(int argc, char** argv)
{
    const ScanPathList paths = scanPaths();
    for (std::size_t i = 0; i < paths.count; ++i) {
        if (!canRun(*paths.paths[i], cpuSupport()))
            continue;
        benchmark::RegisterBenchmark((std::string("worstCaseAlong/") + paths.paths[i]->name).c_str(), worstCaseAlong,
                                     paths.paths[i])
            ->Apply(pathSizes);
        benchmark::RegisterBenchmark((std::string("piecesAlong/") + paths.paths[i]->name).c_str(), piecesAlong,
                                     paths.paths[i])
            ->Apply(pieceSizes);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
