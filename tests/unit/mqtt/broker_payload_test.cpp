// Readings from the payloads sensors publish on the broker.
#include <gtest/gtest.h>

#include <string>

#include "mqtt/broker_payload.hpp"

namespace tolvek {
namespace {

// What a payload should give, in the order its values are written in the tables below. An empty
// field means that no value may be read, which is not the same as 0.
struct Expected {
  std::optional<double> co2, temperature, humidity, pressure, battery;
};

// Compares field by field with a tolerance of 0.01, as converted units don't come out exact.
void expect_reading(const BrokerReading& reading, const Expected& expected) {
  const auto near = [](std::optional<double> got, std::optional<double> want, const char* what) {
    // Ends the lambda, not the test, so the other fields are still compared. It also keeps the
    // dereference below from meeting an empty value.
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (want) {
      EXPECT_NEAR(*got, *want, 0.01) << what;
    }
  };
  near(reading.co2, expected.co2, "co2");
  near(reading.temperature, expected.temperature, "temperature");
  near(reading.humidity, expected.humidity, "humidity");
  near(reading.pressure, expected.pressure, "pressure");
  near(reading.battery, expected.battery, "battery");
}

// An object counts as a reading when it has a CO2 field, even one out of range: 100001 is dropped
// but the rest is kept, while a lone temperature gives nothing. Converted values: 71.6 °F and
// 295.15 K are both 22 °C, 760 mmHg is 1013.25 hPa and 29.92 inHg is 1013.21 hPa. In the first
// Tasmota case the chip's own 48.3 degrees must lose to the 22.1 beside the CO2.
TEST(BrokerPayload, ByShape) {
  const struct {
    const char* payload;
    Expected expected;
  } cases[] = {
      // zigbee2mqtt
      {R"({"battery":97,"co2":812,"humidity":41.5,"linkquality":120,"pressure":1002.3,)"
       R"("temperature":21.75,"voc":12})",
       {812, 21.75, 41.5, 1002.3, 97}},
      {R"({"CO2": 640, "Temperature": 20})", {640, 20, {}, {}, {}}},
      // A field sent as null, a string or a boolean is left out; the rest stays.
      {R"({"co2":900,"temperature":null,"humidity":true,"battery":"88"})", {900, {}, {}, {}, 88}},
      // Out of range: that field alone is left out.
      {R"({"co2":-5,"temperature":400,"humidity":101,"pressure":50,"battery":150})", {}},
      {R"({"co2":100001,"temperature":-100,"humidity":0,"pressure":2000,"battery":0})",
       {{}, -100, 0, 2000, 0}},
      // A huge number is out of range too, and beyond a double the payload is no JSON.
      {R"({"co2":1e300})", {}},
      {R"({"co2":1e400,"temperature":20})", {}},
      // Tasmota tele/NAME/SENSOR: the CO2 object's temperature, any object's pressure.
      {R"({"Time":"2026-12-18T09:00:00","ESP32":{"Temperature":48.3},)"
       R"("SCD30":{"CarbonDioxide":734,"eCO2":720,"Temperature":22.1,"Humidity":38.2,"DewPoint":7.3},)"
       R"("BME280":{"Temperature":21.0,"Humidity":40.0,"Pressure":1008.4},)"
       R"("PressureUnit":"hPa","TempUnit":"C"})",
       {734, 22.1, 38.2, 1008.4, {}}},
      {R"({"Time":"x","MHZ19B":{"Model":"B","CarbonDioxide":405,"Temperature":71.6},)"
       R"("BMP280":{"Pressure":760.0},"PressureUnit":"mmHg","TempUnit":"F"})",
       {405, 22, {}, 1013.25, {}}},
      {R"({"SCD40":{"CarbonDioxide":500,"Temperature":295.15},"TempUnit":"K"})",
       {500, 22, {}, {}, {}}},
      {R"({"SCD40":{"CarbonDioxide":500,"Temperature":22},"BMP":{"Pressure":29.92},)"
       R"("PressureUnit":"inHg"})",
       {500, 22, {}, 1013.21, {}}},
      // A unit we don't know leaves its fields out rather than guessing.
      {R"({"SCD40":{"CarbonDioxide":500,"Temperature":22},"TempUnit":"R"})", {500, {}, {}, {}, {}}},
      // The first object holding a CO2 is the sensor.
      {R"({"SCD30":{"CarbonDioxide":600},"SCD40":{"CarbonDioxide":700}})", {600, {}, {}, {}, {}}},
      // ESPHome state topics, Home Assistant statestream.
      {"812", {812, {}, {}, {}, {}}},
      {" 812.5\n", {812.5, {}, {}, {}, {}}},
      {R"("812")", {812, {}, {}, {}, {}}},
      {"-1", {}},
      {"unavailable", {}},
      {R"("unavailable")", {}},
      {R"("unknown")", {}},
      {"nan", {}},
      {"NaN", {}},
      {"inf", {}},
      {"Infinity", {}},
      {R"("nan")", {}},
      {"812 ppm", {}},
      {"0x1f", {}},
      {"", {}},
      {"   ", {}},
      // Not an object, a number or a string holding one.
      {"[812]", {}},
      {"true", {}},
      {"null", {}},
      {R"({"temperature":21})", {}},
      {R"({"co2":812)", {}},
      {R"({"co2":812} trailing)", {}},
      {"{\"co2\":\xff}", {}},
  };
  for (const auto& c : cases) {
    // Adds the payload to failure messages, which would otherwise all point at the same line of
    // the loop.
    SCOPED_TRACE(c.payload);
    expect_reading(read_broker_payload(c.payload), c.expected);
  }
}

// With a path, the CO2 is taken from there alone, so the top-level 1 in the first case is ignored,
// and a path that ends at an object or meets an array gives nothing. The other fields come from
// the object that holds the CO2. A bare number is still accepted.
TEST(BrokerPayload, ByCo2Path) {
  const JsonPath path = *parse_dotted_path("air.co2");
  const struct {
    const char* payload;
    Expected expected;
  } cases[] = {
      {R"({"air":{"co2":950,"temperature":23.5,"humidity":"44"},"co2":1})",
       {950, 23.5, 44, {}, {}}},
      {R"({"air":{"co2":"950"}})", {950, {}, {}, {}, {}}},
      {R"({"air":{"co2":{"value":950}}})", {}},
      {R"({"air":[950]})", {}},
      {R"({"co2":950})", {}},
      {R"({"air":{"co2":950},"TempUnit":"F"})", {950, {}, {}, {}, {}}},
      {"950", {950, {}, {}, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    expect_reading(read_broker_payload(c.payload, path), c.expected);
  }
}

// Payloads come from other programs, so size and depth both need a bound. Past either one the
// whole payload is dropped, even if a valid CO2 stands before the part that goes too far.
TEST(BrokerPayload, OversizedOrDeepIsNoReadingAndNoCrash) {
  // 1 MiB of spaces around a valid object, and one just over the limit.
  std::string padded = std::string(1 << 20, ' ') + R"({"co2":800})";
  expect_reading(read_broker_payload(padded), {});
  // The object is 11 bytes long, so this is kMaxPayloadBytes + 11. Spaces count towards the size
  // although they carry nothing.
  std::string just_over = R"({"co2":800})" + std::string(kMaxPayloadBytes, ' ');
  expect_reading(read_broker_payload(just_over), {});
  // Reading a single field keeps to the same limit.
  EXPECT_EQ(read_broker_field(just_over, BrokerField::co2), std::nullopt);
  std::string at_limit = R"({"co2":800})";
  // Filled up to exactly kMaxPayloadBytes, which is still allowed.
  at_limit += std::string(kMaxPayloadBytes - at_limit.size(), ' ');
  expect_reading(read_broker_payload(at_limit), {800, {}, {}, {}, {}});

  // 10,000 levels of nesting, arrays and objects.
  const std::string deep_arrays = std::string(10000, '[') + std::string(10000, ']');
  expect_reading(read_broker_payload(deep_arrays), {});
  std::string deep_objects = R"({"co2":800,"x":)";
  for (int i = 0; i < 10000; ++i) deep_objects += R"({"a":)";
  // One closing brace more than the loop opened, for the outer object. The JSON is well formed, so
  // depth is the one reason to refuse it.
  deep_objects += "1" + std::string(10001, '}');
  expect_reading(read_broker_payload(deep_objects), {});
  // Unterminated nesting too.
  expect_reading(read_broker_payload(std::string(60000, '{')), {});

  // Nesting up to the limit is read.
  std::string nested = R"({"co2":800)";
  // Starts at 2 because the outer object is level 1. With a limit of 3 the loop would add two
  // objects, and three braces would close them all.
  for (int level = 2; level <= kMaxPayloadDepth; ++level) nested += R"(,"x":{"y":1)";
  nested += std::string(kMaxPayloadDepth, '}');
  expect_reading(read_broker_payload(nested), {800, {}, {}, {}, {}});
  std::string too_nested = R"({"co2":800)";
  // The same text with one level more, so that the two cases together pin the limit exactly.
  for (int level = 2; level <= kMaxPayloadDepth + 1; ++level) too_nested += R"(,"x":{"y":1)";
  too_nested += std::string(kMaxPayloadDepth + 1, '}');
  expect_reading(read_broker_payload(too_nested), {});
}

TEST(BrokerPayload, OneField) {
  const struct {
    const char* payload;
    BrokerField field;
    JsonPath path;
    const char* unit;
    std::optional<double> expected;
  } cases[] = {
      {"21.5", BrokerField::temperature, {}, "", 21.5},
      {R"("21.5")", BrokerField::temperature, {}, "°C", 21.5},
      {"70.7", BrokerField::temperature, {}, "°F", 21.5},
      {"294.65", BrokerField::temperature, {}, "K", 21.5},
      {"21.5", BrokerField::temperature, {}, "V", {}},
      {"100.5", BrokerField::pressure, {}, "kPa", 1005},
      {"100500", BrokerField::pressure, {}, "Pa", 1005},
      {"14.7", BrokerField::pressure, {}, "psi", 1013.53},
      {"1005", BrokerField::pressure, {}, "mbar", 1005},
      {"3.1", BrokerField::battery, {}, "V", {}},
      {"55", BrokerField::humidity, {}, "%", 55},
      {"101", BrokerField::humidity, {}, "%", {}},
      {"812", BrokerField::co2, {}, "ppm", 812},
      {"unavailable", BrokerField::humidity, {}, "", {}},
      {R"({"temperature":21.5})", BrokerField::temperature, {}, "", 21.5},
      {R"({"SCD30":{"CarbonDioxide":700,"Humidity":40}})", BrokerField::humidity, {}, "", 40},
      {R"({"air":{"co2":812}})", BrokerField::co2, {"air", "co2"}, "", 812},
      {R"({"air":{"co2":"812"}})", BrokerField::co2, {"air", "co2"}, "", 812},
      {R"({"air":{"co2":812}})", BrokerField::co2, {"air"}, "", {}},
      {R"({"air":{"co2":812}})", BrokerField::co2, {"co2"}, "", {}},
      {"812", BrokerField::co2, {"co2"}, "", {}},
      {R"({"t":70.7})", BrokerField::temperature, {"t"}, "°F", 21.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto value = read_broker_field(c.payload, c.field, c.path, c.unit);
    // Ends the test at the first mismatch, so the value below is there whenever one is expected.
    ASSERT_EQ(value.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_NEAR(*value, *c.expected, 0.01);
    }
  }
}

TEST(BrokerPayload, DottedPath) {
  EXPECT_EQ(parse_dotted_path("co2"), (JsonPath{"co2"}));
  EXPECT_EQ(parse_dotted_path("air.co2"), (JsonPath{"air", "co2"}));
  // Each of these has an empty level somewhere: "air..co2" would be "air", "" and "co2". The empty
  // text counts as one empty level.
  for (const char* bad : {"", ".", "air.", ".co2", "air..co2"}) {
    EXPECT_EQ(parse_dotted_path(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tolvek
