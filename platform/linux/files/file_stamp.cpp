/*
 * Takes all its fields from one stat call, which follows symbolic links, so they describe the same
 * file at one moment.
 */
#include "platform/file_stamp.hpp"

#include <sys/stat.h>

namespace tolvek::platform {

FileStamp file_stamp(const std::filesystem::path& path) {
  struct stat info {};
  FileStamp stamp;
  // Any failure, not only a missing file, leaves exists and the rest at their defaults.
  if (stat(path.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.modified_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  stamp.modified_nanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.file_index = static_cast<std::uint64_t>(info.st_ino);
  return stamp;
}

}  // namespace tolvek::platform
