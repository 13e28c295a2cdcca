#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/linux/files/user_file.hpp"
#include "platform/mqtt_link.hpp"

namespace tolvek::platform {

namespace {

// A password is one short line; anything longer is not a password file.
constexpr std::size_t kMaxPasswordFile = 4096;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> read_password_file(const std::filesystem::path& path,
                                              std::string& problem) {
  const std::string name = path.string();
  // Only the first line is read, so a longer file is no reason to refuse it.
  const FileDescriptor file(open_user_file(path, UINTMAX_MAX, problem));
  if (file.get() < 0) {
    problem = "the password file " + name + " " + problem;
    return std::nullopt;
  }
  struct stat info {};
  if (fstat(file.get(), &info) != 0) {
    problem = "cannot read the password file " + name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // As ssh does with keys: a secret that others may read or change is no
  // secret, and saying so beats using it.
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    problem = "the password file " + name + " may be read or changed by others (permissions " +
              mode + "); make it yours alone with: chmod 600 " + name;
    return std::nullopt;
  }
  std::string text(kMaxPasswordFile, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t got = read(file.get(), text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = "cannot read the password file " + name + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  text.resize(size);
  text.resize(std::min(text.find('\n'), text.size()));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace tolvek::platform
