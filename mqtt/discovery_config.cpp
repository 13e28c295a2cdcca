/*
 * Reads a Home Assistant discovery config in one pass over nlohmann's SAX events. ConfigReader
 * keeps a stack of the open containers; `key` looks a name up in the table for the current level
 * and leaves its slot pending, and the next value or container takes it. Values go into a
 * DiscoveryConfig. One of the wrong kind is noted in `unreadable` and reading goes on, while bad
 * JSON, a top level that isn't an object or too much nesting stops it with `problem` set.
 */
#include "mqtt/discovery_config.hpp"

#include <nlohmann/json.hpp>
#include <vector>

namespace tolvek {

namespace {

using Json = nlohmann::json;

// Where a value goes.
enum class Slot {
  // Marks a key we skip, and on the stack the outermost object and any container whose contents
  // are skipped.
  none,
  base,
  state_topic,
  device_class,
  value_template,
  unique_id,
  unit,
  device,
  identifiers,
  device_name
};

struct Key {
  std::string_view name;
  Slot slot;
};

// Full names and the abbreviations publishers use to keep configs short.
constexpr Key kConfigKeys[] = {
    {"~", Slot::base},
    {"state_topic", Slot::state_topic},
    {"stat_t", Slot::state_topic},
    {"device_class", Slot::device_class},
    {"dev_cla", Slot::device_class},
    {"value_template", Slot::value_template},
    {"val_tpl", Slot::value_template},
    {"unique_id", Slot::unique_id},
    {"uniq_id", Slot::unique_id},
    {"unit_of_measurement", Slot::unit},
    {"unit_of_meas", Slot::unit},
    {"device", Slot::device},
    {"dev", Slot::device},
};
// Kept apart from the keys above because "name" counts only inside the device; at the top level it
// is skipped.
constexpr Key kDeviceKeys[] = {
    {"identifiers", Slot::identifiers},
    {"ids", Slot::identifiers},
    {"name", Slot::device_name},
};

template <std::size_t N>
Slot slot_of(const Key (&keys)[N], std::string_view name) {
  for (const Key& key : keys) {
    if (key.name == name) return key.slot;
  }
  return Slot::none;
}

// Takes what we read from nlohmann's SAX events and skips the rest, so
// nothing is built for the parts we ignore and nesting is bounded before
// it costs anything.
class ConfigReader {
 public:
  DiscoveryConfig config;
  std::string problem;  // why reading stopped

  bool null() { return value(nullptr, true); }
  bool boolean(bool) { return value(nullptr, false); }
  bool number_integer(Json::number_integer_t) { return value(nullptr, false); }
  bool number_unsigned(Json::number_unsigned_t) { return value(nullptr, false); }
  bool number_float(Json::number_float_t, const std::string&) { return value(nullptr, false); }
  bool string(std::string& text) { return value(&text, false); }
  bool binary(Json::binary_t&) { return value(nullptr, false); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    pending_ = Slot::none;
    // One open container is the config itself; two with the device on top are the device. Keys
    // anywhere else get no slot, so a "state_topic" nested in some other object isn't taken for
    // the config's.
    if (open_.size() == 1) {
      pending_ = slot_of(kConfigKeys, name);
    } else if (open_.size() == 2 && open_.back() == Slot::device) {
      pending_ = slot_of(kDeviceKeys, name);
    }
    if (pending_ != Slot::none) pending_name_ = name;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    problem = "is not JSON (error at byte " + std::to_string(position) + ")";
    return false;
  }

 private:
  // For {"dev":{"ids":["a"]}} it holds none, device, identifiers while "a" is read.
  std::vector<Slot> open_;  // the containers we are in, by what each is for
  Slot pending_ = Slot::none;
  std::string pending_name_;
  std::string identifiers_name_;
  bool first_identifier_seen_ = false;

  std::optional<std::string>* text_of(Slot slot) {
    switch (slot) {
      case Slot::base:
        return &config.base;
      case Slot::state_topic:
        return &config.state_topic;
      case Slot::device_class:
        return &config.device_class;
      case Slot::value_template:
        return &config.value_template;
      case Slot::unique_id:
        return &config.unique_id;
      case Slot::unit:
        return &config.unit;
      case Slot::identifiers:
        return &config.device_id;
      case Slot::device_name:
        return &config.device_name;
      case Slot::none:
      case Slot::device:
        break;
    }
    return nullptr;
  }

  // Keeps the first name only; a good value later on doesn't clear it.
  void unreadable(const std::string& name) {
    if (config.unreadable.empty()) config.unreadable = name;
  }

  // Only the first identifier counts; the others may be anything.
  bool in_identifiers() const { return open_.size() == 3 && open_.back() == Slot::identifiers; }

  // Clears the slot, so that one key serves one value.
  Slot take_pending() {
    const Slot slot = pending_;
    pending_ = Slot::none;
    return slot;
  }

  // `text` is nullptr for whatever isn't a string; `is_null` tells a null, which counts as absent,
  // from a value of the wrong kind.
  bool value(const std::string* text, bool is_null) {
    if (open_.empty()) {
      problem = "is not a JSON object";
      return false;
    }
    // Items of a list have no key of their own, so this comes before the pending slot. For ["a",
    // "b"] the device_id is "a"; for [7, "b"] it stays absent and the list's key is unreadable.
    if (in_identifiers()) {
      if (first_identifier_seen_) return true;
      first_identifier_seen_ = true;
      if (text) {
        config.device_id = *text;
      } else {
        unreadable(identifiers_name_);
      }
      return true;
    }
    const Slot slot = take_pending();
    if (slot == Slot::none) return true;
    if (slot == Slot::device) {
      if (is_null) {
        config.device_id.reset();
        config.device_name.reset();
      } else {
        unreadable(pending_name_);
      }
      return true;
    }
    auto* field = text_of(slot);
    if (text) {
      *field = *text;
    } else if (is_null) {
      field->reset();
    } else {
      unreadable(pending_name_);
    }
    return true;
  }

  bool open(bool object) {
    if (open_.empty()) {
      if (!object) {
        problem = "is not a JSON object";
        return false;
      }
      open_.push_back(Slot::none);
      return true;
    }
    Slot slot = Slot::none;
    if (in_identifiers()) {
      // A container in the first place can't be an identifier, yet it uses that place up: a text
      // after it isn't taken.
      if (!first_identifier_seen_) unreadable(identifiers_name_);
      first_identifier_seen_ = true;
    } else {
      const Slot wanted = take_pending();
      if (wanted == Slot::device && object) {
        slot = Slot::device;
        // A second device object replaces the first whole, so nothing the first gave may linger.
        config.device_id.reset();
        config.device_name.reset();
      } else if (wanted == Slot::identifiers && !object) {
        slot = Slot::identifiers;
        identifiers_name_ = pending_name_;
        first_identifier_seen_ = false;
        config.device_id.reset();
      } else if (wanted != Slot::none) {
        unreadable(pending_name_);
      }
    }
    open_.push_back(slot);
    // Tested after the push, so the outermost object is level 1, 32 levels pass and the 33rd stops
    // the parse.
    if (open_.size() > kMaxDiscoveryConfigDepth) {
      problem = "is nested deeper than " + std::to_string(kMaxDiscoveryConfigDepth) + " levels";
      return false;
    }
    return true;
  }

  bool close() {
    open_.pop_back();
    pending_ = Slot::none;
    return true;
  }
};

}  // namespace

std::optional<DiscoveryConfig> read_discovery_config(std::string_view payload,
                                                     std::string& problem) {
  problem.clear();
  if (payload.size() > kMaxDiscoveryConfigSize) {
    problem = "is larger than " + std::to_string(kMaxDiscoveryConfigSize / 1024) + " KiB";
    return std::nullopt;
  }
  ConfigReader reader;
  // The parser itself keeps its nesting on the heap; the reader stops it
  // at the depth limit.
  if (!Json::sax_parse(payload.data(), payload.data() + payload.size(), &reader)) {
    problem = reader.problem.empty() ? "is not JSON" : reader.problem;
    return std::nullopt;
  }
  // The move is written out because a member of a local isn't moved from by itself.
  return std::move(reader.config);
}

}  // namespace tolvek
