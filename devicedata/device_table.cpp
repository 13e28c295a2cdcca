/*
 * Stores device records in flat arrays and finds them by key through an open-addressed hash index.
 * Values are appended as cells first, then set_added() claims the pending ones as the record of a
 * key; records from the data file and from the broker both end there. Reading goes from key to
 * slot to a view that decodes a cell on each access. Keys, names and big numbers handed out point
 * into the character buffer, so a later addition can leave them dangling.
 */
#include "devicedata/device_table.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <stdexcept>

namespace tolvek {

WholeValue<DeviceTable> dict_devices;

RecordValue whole_from_bytes(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t n = bytes.size();
  if (n == 0) return std::int64_t{0};
  const bool negative = (byte(n - 1) & 0x80) != 0;
  const unsigned char fill = negative ? 0xFF : 0x00;
  // Drop top bytes that only repeat the sign.
  while (n > 1 && byte(n - 1) == fill && ((byte(n - 2) & 0x80) != 0) == negative) --n;
  // Eight FF bytes and a 00 stay nine bytes long: without the 00 they would read as -1 instead of
  // 2^64 - 1.
  if (n > 8) return BigWhole{bytes.substr(0, n)};
  // Starting from all sign bits extends short input: the single byte FE becomes -2.
  std::uint64_t bits = negative ? ~std::uint64_t{0} : 0;
  for (std::size_t i = 0; i < n; ++i) {
    bits &= ~(std::uint64_t{0xFF} << (8 * i));
    bits |= std::uint64_t{byte(i)} << (8 * i);
  }
  return static_cast<std::int64_t>(bits);
}

RecordValue RecordView::operator[](std::size_t pos) const {
  // pos is not checked against size_; a larger one would read a neighbouring record's values.
  return table_->value(first_ + pos);
}

bool RecordView::operator==(const RecordView& other) const {
  if (size_ != other.size_) return false;
  for (std::size_t i = 0; i < size_; ++i) {
    // Compares decoded values, since odd cells hold positions that differ between tables. A NaN
    // makes a record unequal even to itself.
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

bool RecordView::operator==(const DeviceRecord& record) const {
  if (size_ != record.size()) return false;
  for (std::size_t i = 0; i < size_; ++i) {
    if ((*this)[i] != record[i]) return false;
  }
  return true;
}

DeviceTable::Entry DeviceTable::Entries::at(std::size_t i) const {
  if (i >= size()) throw std::out_of_range("device table entry");
  return table_->entry(i);
}

void DeviceTable::add(double real) {
  push_wide(Kind::kReal, std::bit_cast<std::uint64_t>(real));
}

void DeviceTable::add(BigWhole big) {
  // The offset is taken before the append; offset and size must each fit in 32 bits.
  const std::uint64_t at = chars_.size();
  chars_.append(big.bytes);
  push_wide(Kind::kBig, at << 32 | big.bytes.size());
}

void DeviceTable::add(const RecordValue& value) {
  std::visit([this](const auto& v) { add(v); }, value);
}

void DeviceTable::set(std::string_view key, const DeviceRecord& record) {
  // Values added earlier and not yet claimed by set_added() would become the front of this record.
  for (const RecordValue& value : record) add(value);
  set_added(key);
}

void DeviceTable::set_added(std::string_view key) {
  const auto first = static_cast<std::uint32_t>(pending_);
  const auto size = static_cast<std::uint32_t>(cells_.size() - pending_);
  pending_ = cells_.size();
  // Keeps at least half the index free, so probe() meets a free position and ends. With 16
  // positions, the ninth entry makes 18 > 16 and doubles it.
  if (2 * (entries_.size() + 1) > index_.size()) grow_index();
  const std::uint32_t hash = hash_of(key);
  const std::size_t at = probe(key, hash);
  if (index_[at] != 0) {
    // The later record wins; its predecessor's values stay unused.
    Slot& slot = entries_[(index_[at] & 0xFFFFFFFF) - 1];
    slot.first = first;
    slot.size = size;
    return;
  }
  const auto key_at = static_cast<std::uint32_t>(chars_.size());
  chars_.append(key);
  entries_.push_back({key_at, static_cast<std::uint32_t>(key.size()), first, size});
  // The size after the push is the entry's position plus one, which leaves 0 to mean free.
  index_[at] = std::uint64_t{hash} << 32 | entries_.size();
}

void DeviceTable::reserve(std::size_t entries, std::size_t values, std::size_t chars) {
  entries_.reserve(entries);
  cells_.reserve(values);
  chars_.reserve(chars);
}

std::optional<std::size_t> DeviceTable::entry_of(std::string_view key) const {
  // probe() derives its mask from the index size and can't run on an empty index.
  if (index_.empty()) return std::nullopt;
  const std::uint64_t e = index_[probe(key, hash_of(key))] & 0xFFFFFFFF;
  if (e == 0) return std::nullopt;
  return static_cast<std::size_t>(e - 1);
}

std::optional<RecordView> DeviceTable::find(std::string_view key) const {
  const auto at = entry_of(key);
  if (!at) return std::nullopt;
  const Slot& slot = entries_[*at];
  return RecordView(this, slot.first, slot.size);
}

bool DeviceTable::add_from_broker(std::string_view key, std::string_view name,
                                  const DeviceRecord& record) {
  if (find(key)) return false;
  // Room first, so the name can't fail to go in once the entry is there.
  broker_names_.reserve(broker_names_.size() + 1);
  const auto name_at = static_cast<std::uint32_t>(chars_.size());
  chars_.append(name);
  set(key, record);
  // Names and broker entries must grow together, because file_entries() is the difference of their
  // counts.
  broker_names_.emplace_back(name_at, static_cast<std::uint32_t>(name.size()));
  return true;
}

bool DeviceTable::from_broker(std::string_view key) const {
  const auto at = entry_of(key);
  return at && *at >= file_entries();
}

std::string_view DeviceTable::broker_name(std::string_view key) const {
  const auto at = entry_of(key);
  if (!at || *at < file_entries()) return {};
  // With 10 entries and 3 names, file_entries() is 7 and entry 8 has name 1.
  const auto [name_at, name_size] = broker_names_[*at - file_entries()];
  return std::string_view(chars_).substr(name_at, name_size);
}

bool DeviceTable::operator==(const DeviceTable& other) const {
  if (size() != other.size() || file_entries() != other.file_entries()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if (entry(i) != other.entry(i)) return false;
  }
  for (std::size_t i = file_entries(); i < size(); ++i) {
    // The loop above has matched keys by position, so this key is a broker entry in both tables.
    const std::string_view key = entry(i).first;
    if (broker_name(key) != other.broker_name(key)) return false;
  }
  return true;
}

RecordValue DeviceTable::value(std::size_t at) const {
  const std::uint32_t cell = cells_[at];
  // The signed shift restores the sign: -3 is stored as 0xFFFFFFFA and comes back as -3. An odd
  // cell such as 7 means wide_[3].
  if ((cell & 1) == 0) return std::int64_t{static_cast<std::int32_t>(cell) >> 1};
  const auto [bits, kind] = wide_[cell >> 1];
  switch (kind) {
    case Kind::kWhole:
      return static_cast<std::int64_t>(bits);
    case Kind::kReal:
      return std::bit_cast<double>(bits);
    case Kind::kBig:
      return BigWhole{std::string_view(chars_).substr(bits >> 32, bits & 0xFFFFFFFF)};
    case Kind::kNone:
      break;
  }
  return NotANumber{};
}

DeviceTable::Entry DeviceTable::entry(std::size_t i) const {
  const Slot& slot = entries_[i];
  return {key_of(slot), RecordView(this, slot.first, slot.size)};
}

std::uint32_t DeviceTable::hash_of(std::string_view key) {
  // Keys sharing these 32 bits are still told apart, as probe() compares the full key.
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
}

std::size_t DeviceTable::probe(std::string_view key, std::uint32_t hash) const {
  // Works as a mask only because the index size is a power of two: 16, then doubled.
  const std::size_t mask = index_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint64_t e = index_[at];
    // Entries are never removed, so the first free position proves the key absent.
    if (e == 0) return at;
    if (e >> 32 == hash && key_of(entries_[(e & 0xFFFFFFFF) - 1]) == key) return at;
  }
}

void DeviceTable::grow_index() {
  std::vector<std::uint64_t> old(std::max<std::size_t>(16, 2 * index_.size()), 0);
  old.swap(index_);
  const std::size_t mask = index_.size() - 1;
  for (const std::uint64_t e : old) {
    if (e == 0) continue;
    // The stored hash places the entry again without reading its key; the keys are already
    // distinct, so a free position is all it needs.
    std::size_t at = (e >> 32) & mask;
    while (index_[at] != 0) at = (at + 1) & mask;
    index_[at] = e;
  }
}

}  // namespace tolvek
