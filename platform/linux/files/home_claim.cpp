// One copy per home on Linux: an flock held until the process ends, and the
// running copy's well-known bus name to tell it about another start.
#include "platform/home_claim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <system_error>

#include "platform/claim_wait.hpp"
#include "platform/linux/files/home_bus_name.hpp"
#include "platform/system.hpp"

namespace tolvek::platform {

namespace {

namespace fs = std::filesystem;

// A running copy answers at once; one that doesn't is tried again.
constexpr std::chrono::seconds kAnswerTimeout{2};

// In the home itself, whatever the environment says: every start for one
// home must meet the same lock, and a session's runtime folder or cache
// folder can differ between starts (a terminal, a login item, a cron job).
fs::path lock_path(const std::string& home_hash) {
  return home_directory() / ".cache" / "tolvek-tray" / ("home-" + home_hash + ".lock");
}

enum class Lock { taken, held, unavailable };

// The file stays open on success and is never closed: the lock lasts as long
// as the process, and the kernel drops it when the process ends, however it
// ends. Close-on-exec, or the scanner (started later) would inherit it and
// keep the home claimed after the tray has ended.
Lock take_lock(const fs::path& path, std::string& problem) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    problem = std::strerror(errno);
    return Lock::unavailable;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::taken;
  const int error = errno;
  close(fd);
  if (error == EWOULDBLOCK) return Lock::held;
  problem = std::strerror(error);
  return Lock::unavailable;
}

bool tell_holder(const std::string& home_hash) {
  try {
    auto connection = sdbus::createSessionBusConnection();
    auto holder = sdbus::createProxy(*connection, home_bus_name(home_hash), kHomeObjectPath);
    auto call = holder->createMethodCall(kHomeInterface, kAnotherStartMethod);
    holder->callMethod(call, std::chrono::microseconds(kAnswerTimeout).count());
    return true;
  } catch (const sdbus::Error&) {
    // No bus, no owner of the name yet, or no answer in time.
    return false;
  }
}

}  // namespace

std::string home_identity(const fs::path& home) {
  std::error_code error;
  const fs::path canonical = fs::canonical(home, error);
  return (error ? home.lexically_normal() : canonical).string();
}

bool claim_home(const std::string& home_hash) {
  fs::path path;
  std::string problem;
  try {
    path = lock_path(home_hash);
    std::error_code ignored;  // opening the file tells what is wrong
    fs::create_directories(path.parent_path(), ignored);
  } catch (const std::exception& e) {
    problem = e.what();
  }
  bool ours =
      !problem.empty() || take_or_tell([&] { return take_lock(path, problem) != Lock::held; },
                                       [&] { return tell_holder(home_hash); });
  // A copy that keeps its lock elsewhere (one started by an older version,
  // or one whose lock can't be made) still answers on the home's bus name.
  if (ours && tell_holder(home_hash)) ours = false;
  if (!problem.empty()) {
    std::cerr << "Tolvek Tray: cannot lock " << path.string() << ": " << problem
              << "; another copy for this home directory would go unnoticed." << std::endl;
  }
  return ours;
}

}  // namespace tolvek::platform
