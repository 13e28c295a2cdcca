// Any message under the computers' topics, as other publishers on the
// broker may send it: read without harm, and bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/mqtt/shared_sensors.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line is the topic, the rest the payload.
  const auto lf = text.find('\n');
  const std::string_view topic = text.substr(0, lf);
  const std::string_view payload = lf == std::string_view::npos ? "" : text.substr(lf + 1);

  if (const auto ids = tolvek::platform::read_sensor_list(payload)) {
    check(ids->size() <= tolvek::platform::kMaxListedSensors);
    for (const auto& id : *ids) check(!id.empty() && payload.find(id) != std::string_view::npos);
  }
  tolvek::platform::OtherComputers others;
  tolvek::platform::take_computer_message(others, "tolvek", "me", topic, payload);
  check(others.by_name.size() <= 1);
  return 0;
}
