#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "devicedata/device_table.hpp"

namespace tolvek {

// "Tolvek_data.dat" in the home directory; set once at start-up.
extern std::filesystem::path dataPath;

inline constexpr const char* kDataFileName = "Tolvek_data.dat";

// Creates or truncates `path` and writes the empty table to it.
// Throws std::runtime_error (naming the file and the reason) on failure.
void reset_data_file(const std::filesystem::path& path);

// Reads and decodes the whole file; std::nullopt on any failure (missing,
// unreadable, too large, cut off, undecodable).
std::optional<DeviceTable> read_data_file(const std::filesystem::path& path);

// Reads `dataPath`; on success replaces `dict_devices` and returns true,
// otherwise leaves it untouched and returns false.
bool reload_devices();

// Reads `dataPath` as reload_devices() does, but only gives the file's
// table back: the same one as before while the bytes stay the same. Null
// when the file can't be read. For a caller that adds to it before storing.
std::shared_ptr<const DeviceTable> reload_file_table();

// How many reloads so far found bytes other than those of the reload before:
// a new count means new readings.
std::uint64_t fresh_reloads();

// Back to the start: no bytes of an earlier reload remembered (tests).
void forget_last_reload();

}  // namespace tolvek
