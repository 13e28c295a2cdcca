#include <fstream>

#include "platform/mqtt_link.hpp"
#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

// Windows gives a file in the user's profile to that user alone by default;
// there are no mode bits to look at.
std::optional<std::string> read_password_file(const std::filesystem::path& path,
                                              std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "cannot read the password file " + narrow(path.native());
    return std::nullopt;
  }
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace tolvek::platform
