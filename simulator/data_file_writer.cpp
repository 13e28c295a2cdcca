/*
 * Looks up the home folder in the environment and replaces a file by writing a temporary one
 * beside it and renaming that over the target. The temporary has to share the target's folder,
 * because a rename can't be relied on across file systems. Both failure paths remove it before
 * they throw.
 */
#include "simulator/data_file_writer.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace tolvek::simulator {

namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

// Unique per write, so two stand-ins running at once never share a temporary.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  std::random_device random;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08x%08x.tmp", random(), random());
  return target.parent_path() / (target.filename().string() + suffix);
}

}  // namespace

std::optional<std::filesystem::path> home_from_environment() {
#ifdef _WIN32
  if (auto profile = env_path("USERPROFILE")) return profile;
#endif
  return env_path("HOME");
}

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path temporary = temporary_beside(target);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, so that a failure to flush the last buffered bytes counts too, as
    // does a file that never opened.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw std::runtime_error("cannot write " + temporary.string());
    }
  }
  std::error_code error;
  // Each refusal is followed by a 50 ms wait, so a lasting one holds the caller for about a
  // second.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::filesystem::rename(temporary, target, error);
    if (!error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A separate code, so the message below still carries the rename's error.
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  throw std::runtime_error("cannot replace " + target.string() + ": " + error.message());
}

}  // namespace tolvek::simulator
