// A stand-in for "Tolvek_scanner.exe" in the Windows tests. It leaves
// traces of what it found so the tests can see how and where it was started:
//   <own name>.ran       in the working directory, once it has run;
//   scanner_saw.dat      in the working directory: the data file as it found it;
// and then writes a table with two sensors to the data file in USERPROFILE.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "devicedata/device_table.hpp"
#include "devicedata/stream_codec.hpp"

namespace {

namespace fs = std::filesystem;
using tolvek::DeviceRecord;

std::wstring environment_value(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

// Written beside and moved into place, so a reader never sees half a file.
bool write_whole(const fs::path& path, const std::string& bytes) {
  fs::path partial = path;
  partial += L".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      return false;
    }
  }
  return MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

DeviceRecord record(std::int64_t battery_mv, std::int64_t co2) {
  DeviceRecord values(21, std::int64_t{0});
  for (std::size_t i = 3; i < 12; ++i) {
    values[i] = std::int64_t{-70} - static_cast<std::int64_t>(i);
  }
  values[15] = battery_mv;
  values[17] = std::int64_t{4537};     // 45.37 %
  values[18] = std::int64_t{2245};     // 22.45 °C
  values[19] = std::int64_t{9982500};  // 998.25 mbar
  values[20] = co2;
  return values;
}

}  // namespace

int main() {
  wchar_t own_path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, own_path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return 1;
  }
  const fs::path home = environment_value(L"USERPROFILE");
  if (home.empty()) {
    return 1;
  }
  const fs::path data_file = home / L"Tolvek_data.dat";

  std::ifstream in(data_file, std::ios::binary);
  const std::string found(std::istreambuf_iterator<char>(in), {});
  in.close();
  if (!write_whole(L"scanner_saw.dat", found)) {
    return 1;
  }

  tolvek::DeviceTable table;
  table.set("AA:BB:CC:DD:EE:FF", record(4499, 1500));
  table.set(
      "K\xC3\xBC"
      "che \xC2\xB0 \xE6\xB8\xA9",
      record(3000, 650));  // "Küche ° 温"
  if (!write_whole(data_file, tolvek::encode_device_table(table))) {
    return 1;
  }

  fs::path marker = fs::path(own_path).stem();
  marker += L".ran";
  return write_whole(marker, "ran") ? 0 : 1;
}
