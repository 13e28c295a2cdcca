// Decoding the data file happens every monitor cycle; these measure it on
// tables shaped like the scanner's, from a handful of devices to thousands.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "devicedata/stream_codec.hpp"

namespace tolvek {
namespace {

DeviceTable scanner_table(std::int64_t devices) {
  DeviceTable table;
  for (std::int64_t i = 0; i < devices; ++i) {
    char key[18];
    std::snprintf(key, sizeof key, "AA:BB:CC:%02X:%02X:%02X", static_cast<unsigned>(i >> 16) & 0xFF,
                  static_cast<unsigned>(i >> 8) & 0xFF, static_cast<unsigned>(i) & 0xFF);
    DeviceRecord record(kRecordLength, std::int64_t{0});
    for (std::size_t p = kRssiWindowStart; p < lenOfRssiFilter; ++p) {
      record[p] = std::int64_t{-60} - static_cast<std::int64_t>((i + p) % 30);
    }
    record[0] = std::int64_t{1734000000} + i;   // a time stamp
    record[15] = std::int64_t{2900} + i % 400;  // battery, mV
    record[17] = std::int64_t{4550};            // humidity, 1/100 %
    record[18] = std::int64_t{2150} - i % 100;  // temperature, 1/100 °C
    record[19] = std::int64_t{10132500};        // pressure, 1/10000 mbar
    record[20] = std::int64_t{400} + i % 2000;  // CO2, ppm
    table.set(key, std::move(record));
  }
  return table;
}

void DecodeDeviceTable(benchmark::State& state) {
  const std::string bytes = encode_device_table(scanner_table(state.range(0)));
  for (auto _ : state) {
    auto table = decode_device_table(bytes);
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(DecodeDeviceTable)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

void EncodeDeviceTable(benchmark::State& state) {
  const DeviceTable table = scanner_table(state.range(0));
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
