#pragma once

#include <cstdint>
#include <filesystem>

namespace tolvek::platform {

// What one stat of a file tells about it; two stamps differ whenever the file
// was created, deleted, written or replaced between them.
struct FileStamp {
  bool exists = false;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  // The file's identity: device and inode, or volume and file index.
  std::uint64_t device = 0;
  std::uint64_t file_index = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file `path` names (links followed); `exists` is false
// when there is none or it can't be looked at.
FileStamp file_stamp(const std::filesystem::path& path);

}  // namespace tolvek::platform
