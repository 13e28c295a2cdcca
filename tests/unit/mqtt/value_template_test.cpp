// The value_template forms of Home Assistant discovery that are understood.
#include <gtest/gtest.h>

#include <string>

#include "mqtt/value_template.hpp"

namespace tolvek {
namespace {

TEST(ValueTemplate, UnderstoodForms) {
  const struct {
    const char* text;
    // The steps from the top of the JSON payload down to the value. Empty means the payload as a
    // whole, which is what both `value` and `value_json` give.
    JsonPath path;
  } cases[] = {
      {"{{ value }}", {}},
      {"{{value}}", {}},
      {"{{ value | float }}", {}},
      {"{{ value_json }}", {}},
      {"{{ value_json.co2 }}", {"co2"}},
      {"{{value_json.co2}}", {"co2"}},
      {"  {{  value_json . co2  }}\n", {"co2"}},
      {"{{ value_json['co2'] }}", {"co2"}},
      {R"({{ value_json["carbon dioxide"] }})", {"carbon dioxide"}},
      {"{{ value_json[ 'air' ][ 'co2' ] }}", {"air", "co2"}},
      {"{{ value_json.air.co2 }}", {"air", "co2"}},
      {"{{ value_json.air['co2'] }}", {"air", "co2"}},
      {"{{ value_json.SCD30.CarbonDioxide | float }}", {"SCD30", "CarbonDioxide"}},
      {"{{ value_json.co2 | float(0) }}", {"co2"}},
      {"{{ value_json.co2|float(0.0)|round(1) }}", {"co2"}},
      {"{{ value_json.co2 | round(-1) }}", {"co2"}},
      {"{{ value_json.co2 | int }}", {"co2"}},
      {"{{ value_json.co2 | int( 0 ) }}", {"co2"}},
      {"{{ value_json.co2 | round }}", {"co2"}},
  };
  for (const auto& c : cases) {
    // The expected path is wrapped in an optional so that an empty path, which is a success, can't
    // be mistaken for nullopt. Filters are accepted but leave no trace in the path: `round(-1)`
    // still gives just co2.
    EXPECT_EQ(parse_value_template(c.text), std::optional<JsonPath>(c.path)) << c.text;
  }
}

TEST(ValueTemplate, AnythingElseIsNotUnderstood) {
  for (const char* text : {
           "",
           "value_json.co2",
           "{{ value_json.co2 }",
           "{ value_json.co2 }}",
           "{{ value_json.co2 }} ppm",
           "ppm {{ value_json.co2 }}",
           "{{ value_json.co2 * 10 }}",
           "{{ value_json.co2 | multiply(10) }}",
           "{{ value_json.co2 | float(default=0) }}",
           "{{ value_json.co2 | float( }}",
           "{{ value_json.co2 | }}",
           "{{ value_json[0] }}",
           "{{ value_json['co2 }}",
           "{{ value_json[''] }}",
           R"({{ value_json['a\'b'] }})",
           "{{ value_json. }}",
           "{{ value_json.1st }}",
           "{{ states('sensor.co2') }}",
           "{{ value_json.co2 if value_json.co2 else 0 }}",
           "{% if value_json.co2 %}{{ value_json.co2 }}{% endif %}",
           "{{ values }}",
           "{{ value }}{{ value }}",
       }) {
    // Refusing matters more than finding a path: if co2 were taken out of `value_json.co2 * 10`
    // and the rest ignored, the reading would be ten times too small.
    EXPECT_EQ(parse_value_template(text), std::nullopt) << text;
  }
}

// The first text is 20016 characters long and 10000 steps deep. The second has no steps at all and
// would be understood with fewer blanks, so there the length alone is what gets it refused.
TEST(ValueTemplate, BoundedInLengthAndDepth) {
  std::string deep = "{{ value_json";
  for (int i = 0; i < 10000; ++i) deep += ".a";
  deep += " }}";
  EXPECT_EQ(parse_value_template(deep), std::nullopt);
  EXPECT_EQ(parse_value_template("{{ value" + std::string(2000, ' ') + "}}"), std::nullopt);
}

}  // namespace
}  // namespace tolvek
