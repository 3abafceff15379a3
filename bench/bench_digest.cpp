// Throughput of the file digest: the largest digested part a parameter file may have (10001 bytes) and
// the largest input the digest takes (32768 bytes).
#include "files/st_hash32.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

void BM_ComputeDigest(benchmark::State& state) {
    const auto length = static_cast<std::int32_t>(state.range(0));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    ppkop::Block256 digest{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ppkop::ComputeDigest(data.data(), length, digest.data()));
        benchmark::DoNotOptimize(digest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

} // namespace

BENCHMARK(BM_ComputeDigest)->Arg(10001)->Arg(32768);

BENCHMARK_MAIN();
