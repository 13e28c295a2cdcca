/*
 * Opens a path first and then checks the open descriptor, so the type and size belong to the file
 * that will be read, whatever the path names later. The probing function runs the same checks and
 * keeps only the message.
 */
#include "platform/linux/files/user_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/user_file.hpp"

namespace tolvek::platform {

int open_user_file(const std::filesystem::path& path, std::uintmax_t max_size,
                   std::string& problem) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    problem = std::string("cannot be read: ") + std::strerror(errno);
    return -1;
  }
  struct stat info {};
  // A failing fstat() is reported with the same words as a directory or device.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = "is not a file";
  } else if (static_cast<std::uintmax_t>(info.st_size) > max_size) {
    // The limit itself is allowed: with a limit of 100, a file of 100 bytes opens and one of 101
    // is refused.
    problem = "is larger than " + std::to_string(max_size) + " bytes";
  } else {
    // Reads of a regular file never wait, O_NONBLOCK or not.
    return fd;
  }
  close(fd);
  return -1;
}

std::string user_file_problem(const std::filesystem::path& path, std::uintmax_t max_size) {
  std::string problem;
  const int fd = open_user_file(path, max_size, problem);
  if (fd >= 0) close(fd);
  // Empty when the file could be opened, as only the failing paths write to it.
  return problem;
}

}  // namespace tolvek::platform
