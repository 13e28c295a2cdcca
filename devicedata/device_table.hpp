#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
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

// A whole number too large for 64 bits, kept exactly: its two's complement
// bytes, least significant first, in the shortest form (so never fewer than
// nine). It views the storage of the table or the bytes it was taken from.
struct BigWhole {
  std::string_view bytes;

  bool negative() const { return (static_cast<unsigned char>(bytes.back()) & 0x80) != 0; }
  bool operator==(const BigWhole& other) const { return bytes == other.bytes; }
};

using RecordValue = std::variant<std::int64_t, double, NotANumber, BigWhole>;

// Two's complement bytes, least significant first, of any length (none
// means 0): a 64-bit whole number when it fits, otherwise a BigWhole viewing
// the shortest prefix of `bytes` that holds it.
RecordValue whole_from_bytes(std::string_view bytes);

// A record being put together, before it goes into a table. Readings are
// addressed from the end of the record, the RSSI window from its start.
using DeviceRecord = std::vector<RecordValue>;

// Length of the scanner's record template (21 zeros).
inline constexpr std::size_t kRecordLength = 21;
// The RSSI window is positions 3 up to, not including, this one.
inline constexpr std::size_t lenOfRssiFilter = kRecordLength - 9;
inline constexpr std::size_t kRssiWindowStart = 3;

class DeviceTable;

// The numbers the scanner keeps for one device, as stored in a table. Valid
// while the table lives and is not changed.
class RecordView {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = RecordValue;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = RecordValue;

    iterator() = default;
    RecordValue operator*() const { return (*view_)[pos_]; }
    iterator& operator++() {
      ++pos_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++pos_;
      return old;
    }
    bool operator==(const iterator& other) const { return pos_ == other.pos_; }

   private:
    friend class RecordView;
    iterator(const RecordView* view, std::size_t pos) : view_(view), pos_(pos) {}
    const RecordView* view_ = nullptr;
    std::size_t pos_ = 0;
  };

  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  RecordValue operator[](std::size_t pos) const;
  RecordValue back() const { return (*this)[size_ - 1]; }

  bool operator==(const RecordView& other) const;
  bool operator==(const DeviceRecord& record) const;

 private:
  friend class DeviceTable;
  RecordView(const DeviceTable* table, std::uint32_t first, std::uint32_t size)
      : table_(table), first_(first), size_(size) {}

  const DeviceTable* table_;
  std::uint32_t first_;
  std::uint32_t size_;
};

// Device key (MAC address as the scanner writes it) to record, in the order
// the entries were read from the data file, then the sensors heard on the
// MQTT broker (devicedata/broker_table.hpp), each with the name it announced.
//
// The table is flat: keys and the bytes of big whole numbers share one
// character buffer, the values of all records one array, and an entry is a
// few offsets into them. A table of thousands of devices is a handful of
// allocations, and replacing it frees them at once.
class DeviceTable {
 public:
  using Entry = std::pair<std::string_view, RecordView>;

  class Entries {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = Entry;
      using difference_type = std::ptrdiff_t;
      using pointer = void;
      using reference = Entry;

      iterator() = default;
      Entry operator*() const { return table_->entry(index_); }
      iterator& operator++() {
        ++index_;
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        ++index_;
        return old;
      }
      bool operator==(const iterator& other) const { return index_ == other.index_; }

     private:
      friend class Entries;
      iterator(const DeviceTable* table, std::size_t index) : table_(table), index_(index) {}
      const DeviceTable* table_ = nullptr;
      std::size_t index_ = 0;
    };

    iterator begin() const { return {table_, 0}; }
    iterator end() const { return {table_, table_->size()}; }
    std::size_t size() const { return table_->size(); }
    Entry operator[](std::size_t i) const { return table_->entry(i); }
    Entry at(std::size_t i) const;
    Entry back() const { return table_->entry(size() - 1); }

   private:
    friend class DeviceTable;
    explicit Entries(const DeviceTable* table) : table_(table) {}
    const DeviceTable* table_;
  };

  // Sets `key`; a key already present keeps its first position. Only before
  // the first broker entry: the data file's entries come first.
  void set(std::string_view key, const DeviceRecord& record);
  std::optional<RecordView> find(std::string_view key) const;

  // Adds a sensor heard on the MQTT broker after every entry so far, with
  // the device name it announced (may be empty). A key already present
  // keeps its record: false, and nothing is added.
  bool add_from_broker(std::string_view key, std::string_view name, const DeviceRecord& record);
  // The entries read from the data file, which come before the broker's.
  std::size_t file_entries() const { return entries_.size() - broker_names_.size(); }
  bool from_broker(std::string_view key) const;
  // The name a broker entry's device announced; empty for any other key.
  std::string_view broker_name(std::string_view key) const;

  Entries entries() const { return Entries(this); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  bool operator==(const DeviceTable& other) const;

  // What the table's storage costs, for decoders that must bound it: each
  // value a cell, values that don't fit one a side entry too, each entry
  // its slot and index room besides its key's characters.
  static constexpr std::size_t kCellBytes = sizeof(std::uint32_t);
  static constexpr std::size_t kWideBytes = 16;
  static constexpr std::size_t kEntryBytes = 16 + 2 * sizeof(std::uint64_t);
  static constexpr bool fits_cell(std::int64_t whole) {
    return whole >= kSmallest && whole < -kSmallest;
  }

  // Building in one pass, as the decoder does: the values added since the
  // last set_added become the record of `key`, as with set().
  void add(std::int64_t whole) {
    if (fits_cell(whole)) {
      cells_.push_back(static_cast<std::uint32_t>(whole) << 1);
    } else {
      push_wide(Kind::kWhole, static_cast<std::uint64_t>(whole));
    }
  }
  void add(double real);
  void add(NotANumber) { push_wide(Kind::kNone, 0); }
  void add(BigWhole big);
  void add(const RecordValue& value);
  void set_added(std::string_view key);
  // Room for this many entries, values and characters.
  void reserve(std::size_t entries, std::size_t values, std::size_t chars);
  // Values of the table so far, superseded records included.
  std::size_t stored_values() const { return cells_.size(); }

 private:
  friend class RecordView;
  enum class Kind : std::uint8_t { kWhole, kReal, kNone, kBig };

  struct Slot {
    std::uint32_t key_at;
    std::uint32_t key_size;
    std::uint32_t first;  // record values
    std::uint32_t size;
  };

  struct Wide {
    std::uint64_t bits;  // whole, real, or big: offset in chars_ << 32 | size
    Kind kind;
  };
  static_assert(sizeof(Wide) <= kWideBytes);
  // Whole numbers from here up to, not including, -kSmallest fit in a cell.
  static constexpr std::int64_t kSmallest = -(std::int64_t{1} << 30);

  void push_wide(Kind kind, std::uint64_t bits) {
    cells_.push_back(static_cast<std::uint32_t>(wide_.size()) << 1 | 1);
    wide_.push_back({bits, kind});
  }
  RecordValue value(std::size_t at) const;
  Entry entry(std::size_t i) const;
  std::string_view key_of(const Slot& slot) const {
    return std::string_view(chars_).substr(slot.key_at, slot.key_size);
  }
  // Position in index_ holding `key`'s entry, or the empty one where it goes.
  std::size_t probe(std::string_view key, std::uint32_t hash) const;
  // Position of `key`'s entry in entries_.
  std::optional<std::size_t> entry_of(std::string_view key) const;
  static std::uint32_t hash_of(std::string_view key);
  void grow_index();

  std::string chars_;  // keys, and the bytes of big whole numbers
  // One cell per record value: a whole number that fits in 31 bits, shifted
  // left by one, or (odd) the position of the value in wide_ shifted left by
  // one. The scanner's records are almost all small whole numbers.
  std::vector<std::uint32_t> cells_;
  std::vector<Wide> wide_;
  std::vector<Slot> entries_;
  // Open addressing: the key's hash << 32 | entry + 1, 0 when free. The hash
  // spares comparing keys that can't match, and hashing again on growth.
  std::vector<std::uint64_t> index_;
  std::size_t pending_ = 0;  // first value of the record being added
  // The announced names of the broker's entries, the last entries_, in their
  // order: offset in chars_ and size. Empty for a table of the data file.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> broker_names_;
};

// The device table as last read from the data file, followed by the sensors
// from the MQTT broker; replaced whole by the monitor thread, read by the
// menu builders on the event thread.
extern WholeValue<DeviceTable> dict_devices;

}  // namespace tolvek
