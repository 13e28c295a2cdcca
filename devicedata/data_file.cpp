#include "devicedata/data_file.hpp"

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "devicedata/stream_codec.hpp"

namespace tolvek {

std::filesystem::path dataPath;

namespace {

// A real table of thousands of devices is well under a megabyte; anything
// beyond this is not the scanner's file and is not read whole.
constexpr std::size_t kMaxDataFileSize = 16 * 1024 * 1024;

[[noreturn]] void fail(const std::filesystem::path& path, const char* what, int error) {
  const std::string reason = error != 0 ? std::generic_category().message(error) : "unknown error";
  // UTF-8, because path::string() may throw for names the code page lacks.
  const auto name = path.u8string();
  throw std::runtime_error("cannot " + std::string(what) + " " +
                           std::string(name.begin(), name.end()) + ": " + reason);
}

}  // namespace

void reset_data_file(const std::filesystem::path& path) {
  const std::string empty = encode_device_table(DeviceTable{});
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) fail(path, "create", errno);
  file.write(empty.data(), static_cast<std::streamsize>(empty.size()));
  file.flush();
  if (!file) fail(path, "write", errno);
  file.close();
  if (file.fail()) fail(path, "write", errno);
}

std::optional<DeviceTable> read_data_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // An oversized file is refused from its size alone, so a stray huge file
  // costs nothing on every retry. The read below still stops at the cap, in
  // case the file grows while it is read.
  file.seekg(0, std::ios::end);
  const auto size = file.tellg();
  if (size < 0 || static_cast<unsigned long long>(size) > kMaxDataFileSize) return std::nullopt;
  file.seekg(0, std::ios::beg);
  if (!file) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  char chunk[64 * 1024];
  while (file) {
    file.read(chunk, sizeof chunk);
    bytes.append(chunk, static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > kMaxDataFileSize) return std::nullopt;
  }
  if (file.bad() || !file.eof()) return std::nullopt;
  return decode_device_table(bytes);
}

bool reload_devices() {
  auto table = read_data_file(dataPath);
  if (!table) return false;
  dict_devices.store(std::move(*table));
  return true;
}

}  // namespace tolvek
