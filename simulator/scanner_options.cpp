/*
 * Reads the arguments from left to right and gives up at the first it can't use; a repeated --time
 * keeps the last value.
 */
#include "simulator/scanner_options.hpp"

#include <charconv>

namespace tolvek::simulator {

std::optional<ScannerOptions> parse_scanner_options(std::span<const std::string_view> args) {
  ScannerOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--once") {
      options.once = true;
    } else if (args[i] == "--time" && i + 1 < args.size()) {
      const std::string_view text = args[++i];
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      // The whole word must be a number: "12x" stops at the x and is refused, as is an overflow.
      if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
      options.start_time = value;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace tolvek::simulator
