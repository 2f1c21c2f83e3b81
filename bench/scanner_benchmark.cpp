// Throughput of the byte scanner on images of 1, 16 and 64 MiB, beside memchr over the same bytes as the ceiling:
// the path the tool takes on every input, and the worst case along every path this CPU runs.
#include "capsule_scan.h"
#include "scan_paths.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t mebibyte = std::size_t{1} << 20;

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

void scan(benchmark::State& state, std::vector<unsigned char> (*make)(std::size_t))
{
    const std::vector<unsigned char> bytes = make(static_cast<std::size_t>(state.range(0)) * mebibyte);
    for (auto _ : state) {
        ImageLayout result = scanCapImage(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void memchrCeiling(benchmark::State& state)
{
    const std::vector<unsigned char> bytes(static_cast<std::size_t>(state.range(0)) * mebibyte, 0x5A);
    for (auto _ : state) {
        const void* found = std::memchr(bytes.data(), 0x24, bytes.size());
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void worstCaseScan(benchmark::State& state) { scan(state, worstCase); }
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
    const std::vector<unsigned char> bytes = worstCase(static_cast<std::size_t>(state.range(0)) * mebibyte);
    for (auto _ : state) {
        ImageLayout result = scanCapImageAlong(*path, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

}  // namespace

BENCHMARK(memchrCeiling)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(worstCaseScan)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(typicalScan)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(allDollarsScan)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(markerNearMissesScan)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(markerLastByteMissesScan)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(guidNearMissesScan)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(guidSecondHalvesScan)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(markerHintBytesScan)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const ScanPathList paths = scanPaths();
    for (std::size_t i = 0; i < paths.count; ++i) {
        if (!canRun(*paths.paths[i], cpuSupport()))
            continue;
        benchmark::RegisterBenchmark((std::string("worstCaseAlong/") + paths.paths[i]->name).c_str(), worstCaseAlong,
                                     paths.paths[i])
            ->Arg(1)
            ->Arg(64)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
