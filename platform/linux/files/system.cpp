#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/system.hpp"

namespace tolvek::platform {

double monotonic_seconds() {
  // CLOCK_BOOTTIME, unlike CLOCK_MONOTONIC, goes on counting while the
  // machine sleeps, so a launch is due at once after a resume.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

LocalTime local_time() {
  const time_t now = time(nullptr);
  tm local{};
  LocalTime t;
  t.utc_seconds = static_cast<std::int64_t>(now);
  if (localtime_r(&now, &local)) t.utc_offset_seconds = static_cast<std::int32_t>(local.tm_gmtoff);
  return t;
}

std::filesystem::path home_directory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;

  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  int error;
  while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (error == 0 && found && found->pw_dir && *found->pw_dir) return found->pw_dir;
  throw std::runtime_error("no home directory: HOME is not set and the user has no passwd entry");
}

std::filesystem::path cache_directory() {
  // A relative XDG_CACHE_HOME is to be ignored, as the base directory rules say.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
    return std::filesystem::path(cache) / "tolvek-tray";
  return home_directory() / ".cache" / "tolvek-tray";
}

}  // namespace tolvek::platform
