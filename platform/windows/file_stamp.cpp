#include <windows.h>

#include "platform/file_stamp.hpp"

namespace tolvek::platform {

FileStamp file_stamp(const std::filesystem::path& path) {
  FileStamp stamp;
  // No access beyond the attributes, and sharing everything, so that an
  // editor saving the file at this moment is never in our way.
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return stamp;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info)) {
    stamp.exists = true;
    stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    // 100-nanosecond units since 1601.
    const std::uint64_t ticks = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                info.ftLastWriteTime.dwLowDateTime;
    stamp.modified_seconds = static_cast<std::int64_t>(ticks / 10'000'000);
    stamp.modified_nanoseconds = static_cast<std::int64_t>(ticks % 10'000'000) * 100;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.file_index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  }
  CloseHandle(file);
  return stamp;
}

}  // namespace tolvek::platform
