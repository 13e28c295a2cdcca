// Any text as lines of the readings log: a line that reads, written and read
// again, is the same record, and what is written is always one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "history/log_line.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void check_line(std::string_view text) {
  const auto first = tolvek::parse_csv_line(text);
  if (!first) return;
  const std::string written = tolvek::csv_line(*first);
  check(written.find_first_of("\r\n") == written.size() - 1);
  const auto again =
      tolvek::parse_csv_line(std::string_view(written).substr(0, written.size() - 1));
  check(again.has_value());
  check(again->time.utc_seconds == first->time.utc_seconds);
  check(again->time.utc_offset_seconds == first->time.utc_offset_seconds);
  check(again->key == first->key);
  check(again->values == first->values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Line by line, as the log's reader hands them on.
  while (!text.empty()) {
    const auto lf = text.find('\n');
    check_line(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return 0;
}
