#pragma once

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace tolvek::platform {

// A file written whole to take the place of `target`. It is created beside
// the target under a name of its own, exclusively and never through a link,
// so neither a link planted there nor a file left by a crash gets in the
// way; it is flushed to the disk before it is renamed into place, so readers
// and a power cut find the old file or the new one, never half of one or an
// empty one. Dropped before it is in place, it is removed.
class NewFile {
 public:
  enum class Content {
    bytes,  // written as they are
    text,   // "\n" written as the platform ends lines (CR LF on Windows)
  };

  explicit NewFile(const std::filesystem::path& target, Content content = Content::bytes);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Where to write; null when the file could not be created (error() says
  // why). A failed write shows in replace() or create().
  std::FILE* stream() const { return stream_; }
  std::error_code error() const { return error_; }
  // The new file's own name, beside the target.
  const std::filesystem::path& path() const { return path_; }

  // Puts the file in the target's place. With `keep_permissions`, it gets
  // the permissions of the file it replaces. On failure the target is
  // untouched and the new file is gone.
  std::error_code replace(bool keep_permissions = false);
  // Puts the file in place only where there is none yet:
  // std::errc::file_exists when there is, and the new file is gone.
  std::error_code create();

 private:
  // Flushes to the disk and closes; false (error_ set) on any failure so far.
  bool finish();
  std::error_code discard(std::error_code error);

  std::filesystem::path target_;
  std::filesystem::path path_;
  std::FILE* stream_ = nullptr;
  std::error_code error_;
  bool placed_ = false;
};

// Creates `folder` (and the folders above it) for files of this user alone:
// on Linux it is made 0700, and one that belongs to another user is
// refused. Throws std::runtime_error with one line saying why it can't be
// used.
void make_private_folder(const std::filesystem::path& folder);

}  // namespace tolvek::platform
