/*
 * Builds the JSON texts sent to the broker, by appending to a string piece by piece. One table of
 * measured fields drives both the state message and the discovery configs, so the member names a
 * state carries are the ones the configs' templates look up. State topics and config topics come
 * from the topic functions, and the payloads here repeat the state topic so that a subscriber
 * finds the matching messages. The functions keep nothing between calls: the same arguments give
 * the same configs.
 */
#include "mqtt/sensor_messages.hpp"

#include <array>
#include <cmath>

#include "mqtt/json_text.hpp"
#include "mqtt/topics.hpp"

namespace tolvek {

namespace {

// One measured field: its name in the state, what Home Assistant makes of
// it, and whether a Dorvit measures it.
struct Field {
  std::size_t value;  // LogField index
  const char* name;
  const char* title;
  const char* unit;
  const char* device_class;
  bool diagnostic;
  bool dorvit;
};

// The order here is the order of the state's members and of the configs. A `name` goes into the
// state, the value template, the unique id and the config topic, so changing one changes all four
// together.
constexpr std::array<Field, LogField::count> kFields{{
    {LogField::co2, "co2", "CO2", "ppm", "carbon_dioxide", false, true},
    {LogField::temperature, "temperature", "Temperature",
     "\xC2\xB0"
     "C",
     "temperature", false, false},
    {LogField::humidity, "humidity", "Humidity", "%", "humidity", false, false},
    {LogField::pressure, "pressure", "Pressure", "mbar", "pressure", false, false},
    {LogField::battery, "battery", "Battery", "%", "battery", true, false},
    {LogField::rssi, "rssi", "Signal strength", "dBm", "signal_strength", true, true},
}};

// `out` must already hold an opened object, since back() needs a character. A last character of
// '{' means no member yet, so no comma. The value is always written as a JSON string; numbers and
// nested objects are appended by hand.
void append_member(std::string& out, const char* name, std::string_view text) {
  if (out.back() != '{') out += ',';
  append_json_string(out, name);
  out += ':';
  append_json_string(out, text);
}

}  // namespace

std::string state_payload(const LogLine& reading, std::string_view band) {
  std::string out;
  // Room for every field at its longest usual width: one allocation.
  out.reserve(192);
  out += '{';
  for (const Field& field : kFields) {
    const auto& value = reading.values[field.value];
    // JSON has no NaN or infinity, so such a value is left out like a missing one.
    if (!value || !std::isfinite(*value)) continue;
    if (out.back() != '{') out += ',';
    append_json_string(out, field.name);
    out += ':';
    append_json_number(out, *value);
  }
  // These two are written even when no field has a value, so the object is never empty.
  append_member(out, "band", band);
  append_member(out, "time", iso_local_time(reading.time));
  out += '}';
  return out;
}

std::vector<platform::MqttMessage> discovery_configs(const MqttSettings& mqtt,
                                                     const PublishedSensor& sensor,
                                                     std::string_view id, std::string_view name) {
  // For id "ab12" the node is "tolvek_ab12" and the CO2 field's unique id "tolvek_ab12_co2".
  const std::string node = "tolvek_" + std::string(id);
  // The device block is the same in every config of the sensor.
  std::string device = "{\"identifiers\":[";
  append_json_string(device, node);
  // The array's ']' is now the last character, so the next append_member puts its comma.
  device += "]";
  append_member(device, "name", name.empty() ? std::string_view(sensor.key) : name);
  append_member(device, "model", sensor.dorvit ? "Tolvek Dorvit" : "Tolvek Sensor");
  append_member(device, "manufacturer", "Tolvek");
  device += '}';

  std::vector<platform::MqttMessage> configs;
  for (const Field& field : kFields) {
    if (sensor.dorvit && !field.dorvit) continue;
    std::string out = "{";
    append_member(out, "name", field.title);
    append_member(out, "unique_id", node + "_" + field.name);
    append_member(out, "state_topic", state_topic(mqtt, id));
    // For co2 this gives "{{ value_json.co2 }}", one of the forms parse_value_template() reads.
    append_member(out, "value_template", "{{ value_json." + std::string(field.name) + " }}");
    append_member(out, "unit_of_measurement", field.unit);
    append_member(out, "device_class", field.device_class);
    append_member(out, "state_class", "measurement");
    if (field.diagnostic) append_member(out, "entity_category", "diagnostic");
    // Appended by hand because append_member would quote the number.
    out += ",\"expire_after\":" + std::to_string(kExpireAfter);
    out += ",\"device\":" + device + "}";
    // The id goes along with the topic, tying each config to its sensor.
    configs.push_back({config_topic(mqtt, id, field.name), std::move(out), std::string(id)});
  }
  return configs;
}

platform::MqttMessage status_config(const MqttSettings& mqtt, std::string_view name,
                                    std::string_view host) {
  // Built from the computer's name, not a sensor's id, so the status belongs to a device of its
  // own.
  const std::string node = "tolvek_" + std::string(name);
  std::string device = "{\"identifiers\":[";
  append_json_string(device, node);
  device += "]";
  append_member(
      device, "name",
      "Tolvek Tray on " + std::string(host.empty() ? std::string_view("computer") : host));
  append_member(device, "model", "Tolvek Tray");
  append_member(device, "manufacturer", "Tolvek");
  device += '}';

  std::string out = "{";
  append_member(out, "name", "Status");
  append_member(out, "unique_id", node + "_status");
  append_member(out, "state_topic", status_topic(mqtt, name));
  append_member(out, "payload_on", "online");
  append_member(out, "payload_off", "offline");
  append_member(out, "device_class", "connectivity");
  append_member(out, "entity_category", "diagnostic");
  out += ",\"device\":" + device + "}";
  return {status_config_topic(mqtt, name), std::move(out)};
}

std::string sensor_list_payload(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (const auto& id : ids) {
    // A size of 1 is the opening bracket alone, so the first id gets no comma; no ids give "[]".
    if (out.size() > 1) out += ',';
    append_json_string(out, id);
  }
  out += ']';
  return out;
}

}  // namespace tolvek
