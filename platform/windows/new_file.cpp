#include <windows.h>
// After windows.h: the C run time's side of a file handle.
#include <fcntl.h>
#include <io.h>

#include <random>
#include <string>

#include "platform/new_file.hpp"

namespace tolvek::platform {

namespace {

std::error_code last_error() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

std::wstring random_suffix(std::random_device& random) {
  static constexpr wchar_t kLetters[] =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kLetters) - 2);
  std::wstring suffix(6, L'\0');
  for (auto& c : suffix) c = kLetters[pick(random)];
  return suffix;
}

}  // namespace

NewFile::NewFile(const std::filesystem::path& target, Content content) : target_(target) {
  std::random_device random;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring name;
  // CREATE_NEW never opens a name that exists, link or not; another name is
  // tried when one is taken.
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    name = target.native() + L".new-" + random_suffix(random);
    file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    error_ = last_error();
    return;
  }
  path_ = name;
  const bool text = content == Content::text;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), text ? _O_TEXT : _O_BINARY);
  stream_ = fd < 0 ? nullptr : _fdopen(fd, text ? "wt" : "wb");
  if (!stream_) {
    error_ = std::make_error_code(std::errc::too_many_files_open);
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(file);
    }
    DeleteFileW(path_.c_str());
  }
}

NewFile::~NewFile() {
  if (stream_) std::fclose(stream_);
  if (!placed_ && !path_.empty()) DeleteFileW(path_.c_str());
}

bool NewFile::finish() {
  if (!stream_) return false;
  bool ok = std::ferror(stream_) == 0 && std::fflush(stream_) == 0;
  // Without this a power cut soon after the rename can leave an empty file
  // under the target's name.
  if (ok && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_))))) {
    ok = false;
    error_ = last_error();
  }
  if (std::fclose(stream_) != 0) ok = false;
  stream_ = nullptr;
  if (!ok && !error_) error_ = std::make_error_code(std::errc::io_error);
  return ok;
}

std::error_code NewFile::discard(std::error_code error) {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!path_.empty()) DeleteFileW(path_.c_str());
  path_.clear();
  return error;
}

std::error_code NewFile::replace(bool keep_permissions) {
  if (!finish()) return discard(error_);
  // ReplaceFileW gives the new file the old one's attributes and access
  // rights; a plain move keeps those the folder gives new files. Only a file
  // is replaced: some implementations of ReplaceFileW put the file in a
  // folder's place, where a move refuses.
  const DWORD target = GetFileAttributesW(target_.c_str());
  const bool a_file = target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY) == 0;
  bool moved = keep_permissions && a_file &&
               ReplaceFileW(target_.c_str(), path_.c_str(), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  if (!moved) {
    moved = MoveFileExW(path_.c_str(), target_.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
  if (!moved) return discard(last_error());
  placed_ = true;
  return {};
}

std::error_code NewFile::create() {
  if (!finish()) return discard(error_);
  if (!MoveFileExW(path_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
      return discard(std::make_error_code(std::errc::file_exists));
    return discard({static_cast<int>(error), std::system_category()});
  }
  placed_ = true;
  return {};
}

void make_private_folder(const std::filesystem::path& folder) {
  // The local application data folder is the user's own already.
  std::filesystem::create_directories(folder);
}

}  // namespace tolvek::platform
