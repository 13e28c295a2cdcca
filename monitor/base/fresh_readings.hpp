#pragma once

#include <cstddef>

namespace tolvek {

// Which entries of the device table bring new readings this cycle: the data
// file's (it held other bytes than before), the broker's (a reading from
// there changed), or both. Entries without new readings are not taken
// again: a value taken twice would look like a level that held meanwhile.
struct FreshReadings {
  bool file = false;
  bool broker = false;

  FreshReadings() = default;
  // Every entry alike, as for a table of the data file alone; implicit, so
  // such callers go on passing a plain flag.
  FreshReadings(bool all) : file(all), broker(all) {}
  FreshReadings(bool file_fresh, bool broker_fresh) : file(file_fresh), broker(broker_fresh) {}

  bool any() const { return file || broker; }
  // Whether the entry at `index` of a table whose first `file_entries`
  // come from the data file has new readings.
  bool of_entry(std::size_t index, std::size_t file_entries) const {
    return index < file_entries ? file : broker;
  }
};

}  // namespace tolvek
