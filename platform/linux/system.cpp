/*
 * Gives the system clock's time as fractional seconds since its epoch, and the user's home
 * directory from HOME or else from the passwd entry.
 */
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/system.hpp"

namespace tolvek::platform {

double wall_clock_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::filesystem::path home_directory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;

  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  int error;
  // ERANGE means the buffer was too small: it doubles, from 4096 to 8192 and so on, until the
  // entry fits or 1 MiB is reached.
  while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (error == 0 && found && found->pw_dir && *found->pw_dir) return found->pw_dir;
  throw std::runtime_error("no home directory: HOME is not set and the user has no passwd entry");
}

}  // namespace tolvek::platform
