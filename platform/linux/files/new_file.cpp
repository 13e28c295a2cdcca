#include "platform/new_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace tolvek::platform {

namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

}  // namespace

NewFile::NewFile(const std::filesystem::path& target, Content) : target_(target) {
  std::string name = target.native() + ".new-XXXXXX";
  // mkostemp adds O_CREAT | O_EXCL, which never opens a name that exists,
  // link or not; O_NOFOLLOW says so once more.
  const int fd = mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error_ = last_error();
    return;
  }
  path_ = name;
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    error_ = last_error();
    close(fd);
    unlink(path_.c_str());
  }
}

NewFile::~NewFile() {
  if (stream_) std::fclose(stream_);
  if (!placed_ && !path_.empty()) unlink(path_.c_str());
}

bool NewFile::finish() {
  if (!stream_) return false;
  bool ok = std::ferror(stream_) == 0 && std::fflush(stream_) == 0;
  if (!ok && !error_) error_ = last_error();
  // Without this a power cut soon after the rename can leave an empty file
  // under the target's name.
  if (ok && fsync(fileno(stream_)) != 0) {
    ok = false;
    error_ = last_error();
  }
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    error_ = last_error();
  }
  stream_ = nullptr;
  if (!ok && !error_) error_ = std::make_error_code(std::errc::io_error);
  return ok;
}

std::error_code NewFile::discard(std::error_code error) {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
  return error;
}

std::error_code NewFile::replace(bool keep_permissions) {
  if (keep_permissions && stream_) {
    struct stat old {};
    if (stat(target_.c_str(), &old) == 0 && fchmod(fileno(stream_), old.st_mode & 07777) != 0)
      return discard(last_error());
  }
  if (!finish()) return discard(error_);
  if (rename(path_.c_str(), target_.c_str()) != 0) return discard(last_error());
  placed_ = true;
  return {};
}

std::error_code NewFile::create() {
  if (!finish()) return discard(error_);
  if (renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
    placed_ = true;
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS) return discard(last_error());
  // A file system that can't rename without replacing: a second name for
  // the file is made only where none is.
  if (link(path_.c_str(), target_.c_str()) != 0) return discard(last_error());
  unlink(path_.c_str());
  path_.clear();
  placed_ = true;
  return {};
}

void make_private_folder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder.parent_path());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create " + folder.string() + ": " + last_error().message());
  // The checks and the change go through one descriptor, so the folder
  // can't be swapped in between.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("cannot open " + folder.string() + ": " + last_error().message());
  struct stat info {};
  std::string problem;
  if (fstat(fd, &info) != 0) {
    problem = "cannot look at " + folder.string() + ": " + last_error().message();
  } else if (info.st_uid != geteuid()) {
    problem = "refusing " + folder.string() + ": it belongs to another user";
  } else if ((info.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
    problem = "cannot make " + folder.string() + " private: " + last_error().message();
  }
  close(fd);
  if (!problem.empty()) throw std::runtime_error(problem);
}

}  // namespace tolvek::platform
