#include "devicedata/device_table.hpp"

namespace tolvek {

WholeValue<DeviceTable> dict_devices;

void DeviceTable::set(std::string key, DeviceRecord record) {
  if (auto it = index_.find(key); it != index_.end()) {
    entries_[it->second].second = std::move(record);
    return;
  }
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(record));
}

const DeviceRecord* DeviceTable::find(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

}  // namespace tolvek
