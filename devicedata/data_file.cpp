#include "devicedata/data_file.hpp"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "devicedata/byte_digest.hpp"
#include "devicedata/stream_codec.hpp"
#include "platform/path_text.hpp"

namespace tolvek {

std::filesystem::path dataPath;

namespace {

// A real table of thousands of devices is well under a megabyte; anything
// beyond this is not the scanner's file and is not read whole.
constexpr std::size_t kMaxDataFileSize = 16 * 1024 * 1024;

[[noreturn]] void fail(const std::filesystem::path& path, const char* what, int error) {
  const std::string reason = error != 0 ? std::generic_category().message(error) : "unknown error";
  throw std::runtime_error("cannot " + std::string(what) + " " + platform::path_text(path) + ": " +
                           reason);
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

namespace {

// The file's size, or -1 when it can't be read or is too large. An oversized
// file is refused from its size alone, so a stray huge file costs nothing on
// every retry.
std::streamoff open_sized(std::ifstream& file, const std::filesystem::path& path) {
  file.open(path, std::ios::binary);
  if (!file) return -1;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < 0 || static_cast<unsigned long long>(size) > kMaxDataFileSize) return -1;
  file.seekg(0, std::ios::beg);
  return file ? size : -1;
}

// The whole file from its start. One read of the expected size, then one more
// byte to find the end; a file that grew since is read on, up to the cap.
std::optional<std::string> read_all(std::ifstream& file, std::streamoff size) {
  std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    const auto got =
        file.rdbuf()->sgetn(bytes.data() + have, static_cast<std::streamsize>(bytes.size() - have));
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
    if (have > kMaxDataFileSize) return std::nullopt;
    if (have == bytes.size()) bytes.resize(bytes.size() + 64 * 1024);
  }
  bytes.resize(have);
  return bytes;
}

// The digest of the file from its start, read in small pieces, so a file
// that has not changed costs no memory beyond them.
Digest digest_of_file(std::ifstream& file) {
  ByteDigest digest;
  char chunk[16 * 1024];
  std::size_t size = 0;
  for (;;) {
    const auto got = file.rdbuf()->sgetn(chunk, sizeof chunk);
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
    if (size > kMaxDataFileSize) break;
    digest.add(std::string_view(chunk, static_cast<std::size_t>(got)));
  }
  return digest.finish();
}

// A scanner that rewrites the file in place while it is being read can leave
// the read with the start of one table and the rest of the next, which may
// even decode. The bytes count only if the file still holds them when read
// again; a rewrite in between fails this reload, and the retry a moment later
// meets the file whole.
bool still_holds(std::ifstream& file, const Digest& read) {
  file.clear();
  file.seekg(0, std::ios::beg);
  return file && digest_of_file(file) == read;
}

// The digest of the bytes of the last successful reload, and the table they
// gave. Only the monitor thread reloads. The table is kept, so the same
// bytes are never decoded twice, even when another table (a grey-out's
// empty one, or one with the broker's sensors added) was stored since.
struct LastReload {
  Digest digest;
  std::shared_ptr<const DeviceTable> table;
};
LastReload last_reload;
std::uint64_t fresh_reload_count = 0;

}  // namespace

std::optional<DeviceTable> read_data_file(const std::filesystem::path& path) {
  std::ifstream file;
  const std::streamoff size = open_sized(file, path);
  if (size < 0) return std::nullopt;
  auto bytes = read_all(file, size);
  if (!bytes) return std::nullopt;
  return decode_device_table(*bytes);
}

std::shared_ptr<const DeviceTable> reload_file_table() {
  std::ifstream file;
  const std::streamoff size = open_sized(file, dataPath);
  if (size < 0) return nullptr;
  // The scanner rewrites the file every few minutes; in between, the same
  // bytes give the same table, which is already in place. The bytes are
  // compared by a 128-bit digest and their length: a time stamp can miss a
  // rewrite, and keeping the bytes themselves would cost as much memory as
  // the file.
  if (last_reload.table && static_cast<std::uint64_t>(size) == last_reload.digest.size) {
    if (digest_of_file(file) == last_reload.digest) return last_reload.table;
    file.clear();
    file.seekg(0, std::ios::beg);
    if (!file) return nullptr;
  }
  auto bytes = read_all(file, size);
  if (!bytes) return nullptr;
  const Digest digest = digest_of(*bytes);
  if (!still_holds(file, digest)) return nullptr;
  auto table = decode_device_table(*bytes);
  if (!table) return nullptr;
  auto stored = std::make_shared<const DeviceTable>(std::move(*table));
  // The same bytes decoded again are no new readings.
  if (!(digest == last_reload.digest)) ++fresh_reload_count;
  last_reload.digest = digest;
  last_reload.table = stored;
  return stored;
}

bool reload_devices() {
  auto table = reload_file_table();
  if (!table) return false;
  if (dict_devices.load() != table) dict_devices.store(std::move(table));
  return true;
}

std::uint64_t fresh_reloads() {
  return fresh_reload_count;
}

void forget_last_reload() {
  last_reload = LastReload{};
}

}  // namespace tolvek
