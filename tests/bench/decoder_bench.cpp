// Decoding the data file happens every monitor cycle; these measure it on
// tables shaped like the scanner's, from a handful of devices to thousands.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "devicedata/stream_codec.hpp"
#include "tests/bench/scanner_tables.hpp"

namespace tolvek {
namespace {

void DecodeDeviceTable(benchmark::State& state) {
  const std::string bytes = encode_device_table(bench::scanner_table(state.range(0)));
  for (auto _ : state) {
    auto table = decode_device_table(bytes);
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
// Up to 320,000 devices (32 MB), beyond what the data file may hold, to show
// that the cost grows linearly.
BENCHMARK(DecodeDeviceTable)
    ->Arg(10)
    ->Arg(50)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(320000)
    ->Unit(benchmark::kMicrosecond);

void EncodeDeviceTable(benchmark::State& state) {
  const DeviceTable table = bench::scanner_table(state.range(0));
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = encode_device_table(table);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(EncodeDeviceTable)->Arg(10)->Arg(10000);

}  // namespace
}  // namespace tolvek
