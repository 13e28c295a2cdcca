#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tolvek::platform {

// Whether a file the user names in the settings (the CA certificates, say)
// can be handed to a library that opens it: empty when `path` is a regular
// file of at most `max_size` bytes that this process may read; else why
// not, to follow the file's name ("is not a file", "cannot be read: ...").
// Never waits: a FIFO or a device is refused without waiting for a writer.
std::string user_file_problem(const std::filesystem::path& path, std::uintmax_t max_size);

}  // namespace tolvek::platform
