#include "platform/user_file.hpp"

#include <system_error>

namespace tolvek::platform {

// A pipe (\\.\pipe\...) or a device is no regular file, so nothing is
// opened that could keep a reader waiting.
std::string user_file_problem(const std::filesystem::path& path, std::uintmax_t max_size) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return "cannot be read: " + error.message();
  if (!std::filesystem::is_regular_file(status)) return "is not a file";
  const auto size = std::filesystem::file_size(path, error);
  if (error) return "cannot be read: " + error.message();
  if (size > max_size) return "is larger than " + std::to_string(max_size) + " bytes";
  return {};
}

}  // namespace tolvek::platform
