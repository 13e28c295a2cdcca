#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "devicedata/device_table.hpp"

// The two decoders behind decode_device_table.
namespace tolvek {

// Longest stream decoded: table offsets are 32 bits, with room for the
// copies that a record shared through the memo may make.
inline constexpr std::size_t kMaxStreamSize = std::size_t{1} << 28;

// One pass straight into the table, for streams shaped as writers of plain
// tables shape them: one mapping, text keys, lists of numbers, memo entries
// that are never read back. std::nullopt for anything else, valid or not.
std::optional<DeviceTable> decode_plain_table(std::string_view bytes);

// Every stream the format allows for a device table: shared and nested
// values, tuples, the memo read back, odd keys and records.
std::optional<DeviceTable> decode_any_stream(std::string_view bytes);

}  // namespace tolvek
