// Discovery configs as any publisher on the broker may send them: read
// without harm, and what is taken in is what the config's JSON says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "mqtt/announcement.hpp"

namespace {

using Json = nlohmann::json;

void check(bool holds) {
  if (!holds) std::abort();
}

// The value of a key written under one of its two names; nullptr when both
// or neither are there, since the parsed document forgets which came last.
const Json* one_of(const Json& object, const char* full, const char* abbreviated) {
  if (!object.is_object()) return nullptr;
  const bool has_full = object.contains(full);
  if (has_full == object.contains(abbreviated)) return nullptr;
  return &object.at(has_full ? full : abbreviated);
}

std::optional<tolvek::AnnouncedField> field_of(const std::string& device_class) {
  using tolvek::AnnouncedField;
  if (device_class == "carbon_dioxide") return AnnouncedField::co2;
  if (device_class == "temperature") return AnnouncedField::temperature;
  if (device_class == "humidity") return AnnouncedField::humidity;
  if (device_class == "pressure" || device_class == "atmospheric_pressure")
    return AnnouncedField::pressure;
  if (device_class == "battery") return AnnouncedField::battery;
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line is the topic, the rest the payload.
  const auto lf = text.find('\n');
  const std::string_view topic = text.substr(0, lf);
  const std::string_view payload = lf == std::string_view::npos ? "" : text.substr(lf + 1);

  std::string problem;
  const auto read = tolvek::read_announcement("homeassistant", topic, payload, problem);
  std::string problem_again;
  check(tolvek::read_announcement("homeassistant", topic, payload, problem_again) == read);
  check(problem_again == problem);
  if (!read) return 0;

  check(problem.empty());
  check(topic.starts_with("homeassistant/sensor/") && topic.ends_with("/config"));
  check(!read->unique_id.empty() && !read->unique_id.starts_with("tolvek_"));
  check(!read->device_id.starts_with("tolvek_"));
  const std::string& state = read->state_topic;
  check(!state.empty() && state.size() <= 65535);
  check(state.find_first_of(std::string_view("+#\0", 3)) == std::string::npos);

  // The whole document, parsed on its own, says the same.
  const Json config = Json::parse(payload, nullptr, false);
  check(config.is_object());
  if (const Json* id = one_of(config, "unique_id", "uniq_id"))
    check(id->is_string() && id->get<std::string>() == read->unique_id);
  if (const Json* device_class = one_of(config, "device_class", "dev_cla"))
    check(device_class->is_string() && field_of(device_class->get<std::string>()) == read->field);
  if (const Json* written = one_of(config, "state_topic", "stat_t")) {
    check(written->is_string());
    const auto topic_written = written->get<std::string>();
    const bool front = topic_written.starts_with('~');
    const bool back = topic_written.size() > 1 && topic_written.ends_with('~');
    if (!front && !back) {
      check(state == topic_written);
    } else {
      // A "~" at either end is only taken with a base to put there.
      const auto base = config.find("~");
      check(base != config.end() && base->is_string());
      const auto base_text = base->get<std::string>();
      const std::size_t ends = (front ? 1 : 0) + (back ? 1 : 0);
      const std::string middle = topic_written.substr(front ? 1 : 0, topic_written.size() - ends);
      check(state == (front ? base_text : "") + middle + (back ? base_text : ""));
    }
  }
  return 0;
}
