#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "devicedata/whole_value.hpp"

namespace tolvek {

// One element of a device record: a whole number, a real number, or
// something the scanner stored that is not a number at all.
struct NotANumber {
  bool operator==(const NotANumber&) const = default;
};
using RecordValue = std::variant<std::int64_t, double, NotANumber>;

// The numbers the scanner keeps for one device. Readings are addressed from
// the end of the record, the RSSI window from its start.
using DeviceRecord = std::vector<RecordValue>;

// Length of the scanner's record template (21 zeros).
inline constexpr std::size_t kRecordLength = 21;
// The RSSI window is positions 3 up to, not including, this one.
inline constexpr std::size_t lenOfRssiFilter = kRecordLength - 9;
inline constexpr std::size_t kRssiWindowStart = 3;

// Device key (MAC address as the scanner writes it) to record, in the order
// the entries were read from the data file.
class DeviceTable {
 public:
  using Entry = std::pair<std::string, DeviceRecord>;

  // Sets `key`; a key already present keeps its first position.
  void set(std::string key, DeviceRecord record);
  const DeviceRecord* find(std::string_view key) const;

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  bool operator==(const DeviceTable& other) const { return entries_ == other.entries_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

// The device table as last read from the data file; replaced whole by the
// monitor thread, read by the menu builders on the event thread.
extern WholeValue<DeviceTable> dict_devices;

}  // namespace tolvek
