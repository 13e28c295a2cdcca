#include "simulator/home_lock.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <cwctype>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace tolvek::simulator {

namespace {

// FNV-1a of the home's canonical path: one name per home, whatever way the
// path was written.
template <typename Text>
std::string hash_name(const Text& text) {
  std::uint64_t hash = 14695981039346656037u;
  for (const auto c : text) hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211u;
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

std::filesystem::path canonical_home(const std::filesystem::path& home) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(home, error), error);
  return error ? home : canonical;
}

}  // namespace

#ifdef _WIN32

bool lock_home(const std::filesystem::path& home) {
  std::wstring path = canonical_home(home).native();
  // Windows paths are the same whatever their letter case.
  for (auto& c : path) c = static_cast<wchar_t>(std::towlower(c));
  const std::string name = "Local\\TolvekScanner-" + hash_name(path);
  // Kept open until the process ends, which frees it.
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  return mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS;
}

#else

namespace {

std::filesystem::path lock_folder() {
  // Relative values are to be ignored, as the base directory rules say.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
    return runtime;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
    return std::filesystem::path(cache) / "tolvek-tray";
  if (const char* user_home = std::getenv("HOME"); user_home && *user_home == '/')
    return std::filesystem::path(user_home) / ".cache" / "tolvek-tray";
  return {};
}

}  // namespace

bool lock_home(const std::filesystem::path& home) {
  const auto folder = lock_folder();
  if (folder.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const auto file =
      folder / ("tolvek-scanner-" + hash_name(canonical_home(home).native()) + ".lock");
  // Never through a link someone else put there.
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  // Kept open until the process ends, which releases it.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  const bool taken = errno == EWOULDBLOCK;
  close(fd);
  return !taken;
}

#endif

}  // namespace tolvek::simulator
