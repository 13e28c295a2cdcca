#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "devicedata/stream_codec.hpp"
#include "devicedata/stream_decoding.hpp"
#include "platform/text_encoding.hpp"

namespace tolvek {

namespace {

// The decoder builds plain data only. Every decoded value lives in one arena
// owned by the decode call and is referred to by index, so a value pushed
// again from the memo is the same value, a list may contain itself without
// creating an ownership cycle, and everything is released when the call ends.
// No input byte can make the decoder allocate more than a constant times the
// input's length, or recurse.

enum class Kind : std::uint8_t { kWhole, kReal, kBig, kNone, kText, kList, kTuple, kMapping };

struct Value {
  Kind kind;
  std::uint32_t aux = 0;   // containers: index into Decoder::containers_; texts, big: length
  std::uint64_t bits = 0;  // whole and real numbers; texts, big: offset into the input

  static Value of(Kind kind, std::uint32_t aux = 0, std::uint64_t bits = 0) {
    Value v;
    v.kind = kind;
    v.aux = aux;
    v.bits = bits;
    return v;
  }
  static Value whole(std::int64_t n) { return of(Kind::kWhole, 0, static_cast<std::uint64_t>(n)); }
  static Value real(double x) { return of(Kind::kReal, 0, std::bit_cast<std::uint64_t>(x)); }
  std::int64_t as_whole() const { return static_cast<std::int64_t>(bits); }
  double as_real() const { return std::bit_cast<double>(bits); }
};

constexpr std::uint32_t kNoEntry = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kNoCost = std::numeric_limits<std::size_t>::max();

// A stretch of one container's items in the shared pool.
struct Run {
  std::uint32_t start;
  std::uint32_t length;
  std::uint32_t next;  // the container's next run, or kNoEntry
};

struct Container {
  std::uint32_t first = kNoEntry;
  std::uint32_t last = kNoEntry;
  std::uint32_t size = 0;
};

// Two's complement, little-endian, of any length: a 64-bit whole number when
// it fits, otherwise the big whole number it is, viewing the input.
Value long_integer(std::string_view input, std::string_view bytes) {
  const RecordValue whole = whole_from_bytes(bytes);
  if (const auto* big = std::get_if<BigWhole>(&whole)) {
    return Value::of(Kind::kBig, static_cast<std::uint32_t>(big->bytes.size()),
                     static_cast<std::uint64_t>(big->bytes.data() - input.data()));
  }
  return Value::whole(std::get<std::int64_t>(whole));
}

class Decoder {
 public:
  explicit Decoder(std::string_view input) : input_(input) {}

  std::optional<DeviceTable> run() {
    if (!protocol()) return std::nullopt;
    // Scanner files spend about three bytes per value; a huge input has to
    // prove itself before it gets more.
    values_.reserve(std::min<std::size_t>(input_.size() / 3, std::size_t{1} << 20));
    for (;;) {
      unsigned char code = 0;
      if (!read_byte(code)) return std::nullopt;
      if (code == 0x2E) break;
      if (!apply(code)) return std::nullopt;
    }
    std::uint32_t result = 0;
    if (!pop(result) || values_[result].kind != Kind::kMapping) return std::nullopt;
    return to_table(result);
  }

 private:
  bool protocol() {
    unsigned char code = 0, version = 0;
    return read_byte(code) && code == 0x80 && read_byte(version) && version >= 2 && version <= 5;
  }

  bool apply(unsigned char code) {
    switch (code) {
      case 0x95: {  // frame: its length is checked, its content read as usual
        std::uint64_t length = 0;
        return read_uint(8, length) && length <= remaining();
      }
      case 0x28:
        marks_.push_back(stack_.size());
        return true;
      case 0x7D:
        return push_container(Kind::kMapping);
      case 0x5D:
        return push_container(Kind::kList);
      case 0x29:
        return push_container(Kind::kTuple);
      case 0x85:
        return small_tuple(1);
      case 0x86:
        return small_tuple(2);
      case 0x87:
        return small_tuple(3);
      case 0x74:
        return tuple();
      case 0x8C:
        return text(1);
      case 0x58:
        return text(4);
      case 0x8D:
        return text(8);
      case 0x4B:
        return small_whole(1);
      case 0x4D:
        return small_whole(2);
      case 0x4A: {
        std::uint64_t bits = 0;
        if (!read_uint(4, bits)) return false;
        return push_whole(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
      }
      case 0x8A:
        return long_whole(1);
      case 0x8B:
        return long_whole(4);
      case 0x88:
        return push_whole(1);
      case 0x89:
        return push_whole(0);
      case 0x4E:
        return push(Value::of(Kind::kNone));
      case 0x47:
        return real();
      case 0x61:
        return append();
      case 0x65:
        return append_many();
      case 0x73:
        return set_item();
      case 0x75:
        return set_items();
      case 0x94:
        return memo_put(memo_count_);
      case 0x71:
        return memo_put_read(1);
      case 0x72:
        return memo_put_read(4);
      case 0x68:
        return memo_get(1);
      case 0x6A:
        return memo_get(4);
      default:
        // Everything else, in particular every code that would name or call
        // code, build objects by reference or read outside the stream.
        return false;
    }
  }

  // --- reading the input ---

  std::size_t remaining() const { return input_.size() - pos_; }

  bool read_byte(unsigned char& out) {
    if (remaining() < 1) return false;
    out = static_cast<unsigned char>(input_[pos_++]);
    return true;
  }

  bool read_uint(std::size_t bytes, std::uint64_t& out) {
    if (remaining() < bytes) return false;
    out = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      out |= std::uint64_t{static_cast<unsigned char>(input_[pos_ + i])} << (8 * i);
    }
    pos_ += bytes;
    return true;
  }

  bool read_bytes(std::uint64_t length, std::string_view& out) {
    if (length > remaining()) return false;
    out = input_.substr(pos_, static_cast<std::size_t>(length));
    pos_ += static_cast<std::size_t>(length);
    return true;
  }

  // --- the stack ---

  std::size_t fence() const { return marks_.empty() ? 0 : marks_.back(); }

  bool push(Value value) {
    if (values_.size() >= kNoEntry) return false;
    values_.push_back(value);
    stack_.push_back(static_cast<std::uint32_t>(values_.size() - 1));
    return true;
  }

  bool push_whole(std::int64_t whole) { return push(Value::whole(whole)); }

  bool push_container(Kind kind, std::size_t from = 0, std::size_t count = 0) {
    const auto index = static_cast<std::uint32_t>(containers_.size());
    containers_.emplace_back();
    add_items(containers_.back(), from, count);
    return push(Value::of(kind, index));
  }

  // Moves `count` stack entries from position `from` to the end of `c`.
  // Items of all containers share one pool: a container is a chain of runs
  // in it, and a run grows in place while nothing was added after it.
  void add_items(Container& c, std::size_t from, std::size_t count) {
    if (count == 0) return;
    const auto at = static_cast<std::uint32_t>(pool_.size());
    pool_.insert(pool_.end(), stack_.begin() + static_cast<std::ptrdiff_t>(from),
                 stack_.begin() + static_cast<std::ptrdiff_t>(from + count));
    const auto n = static_cast<std::uint32_t>(count);
    c.size += n;
    if (c.last != kNoEntry && runs_[c.last].start + runs_[c.last].length == at) {
      runs_[c.last].length += n;
      return;
    }
    const auto run = static_cast<std::uint32_t>(runs_.size());
    runs_.push_back({at, n, kNoEntry});
    (c.last == kNoEntry ? c.first : runs_[c.last].next) = run;
    c.last = run;
  }

  // Calls `f` with each item of `c`, in order.
  template <typename F>
  void for_each_item(const Container& c, F f) const {
    for (std::uint32_t run = c.first; run != kNoEntry; run = runs_[run].next) {
      for (std::uint32_t i = 0; i < runs_[run].length; ++i) f(pool_[runs_[run].start + i]);
    }
  }

  // Pops one value above the topmost mark.
  bool pop(std::uint32_t& out) {
    if (stack_.size() <= fence()) return false;
    out = stack_.back();
    stack_.pop_back();
    return true;
  }

  // Removes the topmost mark; `start` is where the values above it begin.
  bool pop_mark(std::size_t& start) {
    if (marks_.empty()) return false;
    start = marks_.back();
    marks_.pop_back();
    return true;
  }

  // The container of `kind` at stack position `at`, within the current mark;
  // positions below 0 wrap around and are refused like any other.
  Container* container_at(std::size_t at, Kind kind) {
    if (at < fence() || at >= stack_.size()) return nullptr;
    const Value& v = values_[stack_[at]];
    return v.kind == kind ? &containers_[v.aux] : nullptr;
  }

  // --- the codes ---

  bool small_tuple(std::size_t n) {
    if (stack_.size() - fence() < n) return false;
    const std::size_t from = stack_.size() - n;
    const auto index = static_cast<std::uint32_t>(containers_.size());
    containers_.emplace_back();
    add_items(containers_.back(), from, n);
    stack_.resize(from);
    return push(Value::of(Kind::kTuple, index));
  }

  bool tuple() {
    std::size_t start = 0;
    if (!pop_mark(start)) return false;
    const auto index = static_cast<std::uint32_t>(containers_.size());
    containers_.emplace_back();
    add_items(containers_.back(), start, stack_.size() - start);
    stack_.resize(start);
    return push(Value::of(Kind::kTuple, index));
  }

  bool text(std::size_t length_bytes) {
    std::uint64_t length = 0;
    std::string_view bytes;
    if (!read_uint(length_bytes, length) || !read_bytes(length, bytes) ||
        !platform::is_utf8(bytes)) {
      return false;
    }
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    return push(Value::of(Kind::kText, static_cast<std::uint32_t>(bytes.size()),
                          static_cast<std::uint64_t>(bytes.data() - input_.data())));
  }

  bool small_whole(std::size_t bytes) {
    std::uint64_t value = 0;
    return read_uint(bytes, value) && push_whole(static_cast<std::int64_t>(value));
  }

  bool long_whole(std::size_t length_bytes) {
    std::uint64_t length = 0;
    std::string_view bytes;
    return read_uint(length_bytes, length) && read_bytes(length, bytes) &&
           push(long_integer(input_, bytes));
  }

  bool real() {
    if (remaining() < 8) return false;
    std::uint64_t bits = 0;  // the one big-endian argument of the stream
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(input_[pos_++]);
    return push(Value::of(Kind::kReal, 0, bits));
  }

  bool append() {
    // Both the item and the list must lie above the topmost mark.
    auto* list = container_at(stack_.size() - 2, Kind::kList);
    if (list == nullptr) return false;
    add_items(*list, stack_.size() - 1, 1);
    stack_.pop_back();
    return true;
  }

  bool append_many() {
    std::size_t start = 0;
    if (!pop_mark(start)) return false;
    auto* list = container_at(start - 1, Kind::kList);
    if (list == nullptr) return false;
    add_items(*list, start, stack_.size() - start);
    stack_.resize(start);
    return true;
  }

  bool set_item() {
    auto* mapping = container_at(stack_.size() - 3, Kind::kMapping);
    if (mapping == nullptr) return false;
    add_items(*mapping, stack_.size() - 2, 2);  // key and value stay one run
    stack_.resize(stack_.size() - 2);
    return true;
  }

  bool set_items() {
    std::size_t start = 0;
    if (!pop_mark(start) || (stack_.size() - start) % 2 != 0) return false;
    auto* mapping = container_at(start - 1, Kind::kMapping);
    if (mapping == nullptr) return false;
    add_items(*mapping, start, stack_.size() - start);  // whole pairs stay in one run
    stack_.resize(start);
    return true;
  }

  bool memo_put(std::uint64_t index) {
    // Writers number memo entries densely, so a valid index never exceeds
    // the input's length; this bounds the memo's size.
    if (index >= input_.size() || stack_.size() <= fence()) return false;
    if (index >= memo_.size()) memo_.resize(static_cast<std::size_t>(index) + 1, kNoEntry);
    auto& slot = memo_[static_cast<std::size_t>(index)];
    if (slot == kNoEntry) ++memo_count_;
    slot = stack_.back();
    return true;
  }

  bool memo_put_read(std::size_t index_bytes) {
    std::uint64_t index = 0;
    return read_uint(index_bytes, index) && memo_put(index);
  }

  bool memo_get(std::size_t index_bytes) {
    std::uint64_t index = 0;
    if (!read_uint(index_bytes, index) || index >= memo_.size()) return false;
    const std::uint32_t value = memo_[static_cast<std::size_t>(index)];
    if (value == kNoEntry) return false;
    stack_.push_back(value);
    return true;
  }

  // --- the result ---

  std::string_view text_of(const Value& text) const {
    return input_.substr(static_cast<std::size_t>(text.bits), text.aux);
  }

  void add_record(DeviceTable& table, const Value& value) const {
    if (value.kind != Kind::kList && value.kind != Kind::kTuple) return;
    for_each_item(containers_[value.aux], [&](std::uint32_t index) {
      const Value& item = values_[index];
      if (item.kind == Kind::kWhole) {
        table.add(item.as_whole());
      } else if (item.kind == Kind::kReal) {
        table.add(item.as_real());
      } else if (item.kind == Kind::kBig) {
        table.add(BigWhole{text_of(item)});
      } else {
        table.add(NotANumber{});
      }
    });
  }

  // What copying the container's items into a table costs: its values, and
  // the bytes they take there (a cell each; reals, wide and big numbers also
  // a side entry, big numbers their digits' bytes too).
  struct Cost {
    std::size_t values = 0;
    std::size_t bytes = 0;
  };
  Cost cost_of(const Container& items) const {
    Cost cost;
    cost.values = items.size;
    cost.bytes = items.size * DeviceTable::kCellBytes;
    for_each_item(items, [&](std::uint32_t index) {
      const Value& item = values_[index];
      if (item.kind == Kind::kWhole && DeviceTable::fits_cell(item.as_whole())) return;
      cost.bytes += DeviceTable::kWideBytes;
      if (item.kind == Kind::kBig) cost.bytes += item.aux;
    });
    return cost;
  }

  std::optional<DeviceTable> to_table(std::uint32_t root) const {
    // Every setting is applied in the stream's order, so the last setting of
    // a key wins whether its text came fresh or from the memo;
    // DeviceTable::set_added keeps the key in its first position.
    struct Slot {
      std::uint32_t key;
      std::uint32_t value;
    };
    std::vector<Slot> slots;
    const Container& pairs = containers_[values_[root].aux];
    slots.reserve(pairs.size / 2);
    std::uint32_t key = kNoEntry;
    for_each_item(pairs, [&](std::uint32_t item) {
      if (key == kNoEntry) {
        key = item;
        return;
      }
      const std::uint32_t k = std::exchange(key, kNoEntry);
      if (values_[k].kind != Kind::kText) return;  // only text keys name devices
      slots.push_back({k, item});
    });

    // One record may be shared by many keys, and one key set many times;
    // the table they make is bounded in bytes so that a small input can't
    // expand into a huge table. Tables of distinct records never come near
    // this: a whole number costs at least two bytes in the stream and four
    // in the table, a real nine and twenty.
    const std::size_t budget = std::max<std::size_t>(8 * input_.size(), std::size_t{1} << 20);
    std::vector<Cost> cost(containers_.size(), Cost{kNoCost, 0});
    std::size_t values = 0;
    std::size_t bytes = 0;
    for (const Slot& slot : slots) {
      bytes += DeviceTable::kEntryBytes + values_[slot.key].aux;
      const Value& value = values_[slot.value];
      if (value.kind == Kind::kList || value.kind == Kind::kTuple) {
        auto& c = cost[value.aux];
        if (c.values == kNoCost) c = cost_of(containers_[value.aux]);
        values += c.values;
        bytes += c.bytes;
      }
      if (bytes > budget) return std::nullopt;
    }
    DeviceTable table;
    table.reserve(slots.size(), values, input_.size());
    for (const Slot& slot : slots) {
      add_record(table, values_[slot.value]);
      table.set_added(text_of(values_[slot.key]));
    }
    return table;
  }

  std::string_view input_;
  std::size_t pos_ = 0;
  std::vector<Value> values_;
  std::vector<Container> containers_;
  std::vector<std::uint32_t> pool_;
  std::vector<Run> runs_;
  std::vector<std::uint32_t> stack_;
  std::vector<std::size_t> marks_;
  std::vector<std::uint32_t> memo_;
  std::size_t memo_count_ = 0;
};

}  // namespace

std::optional<DeviceTable> decode_any_stream(std::string_view bytes) {
  return Decoder(bytes).run();
}

std::optional<DeviceTable> decode_device_table(std::string_view bytes) {
  // Values, items, memo entries and table offsets are counted in 32 bits,
  // with room for the copies a shared record may make.
  if (bytes.size() >= kMaxStreamSize) return std::nullopt;
  // Tables of the scanner's shape take the one-pass path; anything else,
  // failures included, is decided by the decoder of the whole format.
  if (auto table = decode_plain_table(bytes)) return table;
  return decode_any_stream(bytes);
}

}  // namespace tolvek
