#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tolvek::platform {

// Opens a file the user named for reading without ever waiting: O_NONBLOCK,
// so a FIFO without a writer or a device can't hold the thread in open(),
// then anything but a regular file of at most `max_size` bytes is refused.
// The descriptor (close-on-exec), or -1 with `problem` saying why, to follow
// the file's name as user_file_problem says it.
int open_user_file(const std::filesystem::path& path, std::uintmax_t max_size,
                   std::string& problem);

}  // namespace tolvek::platform
