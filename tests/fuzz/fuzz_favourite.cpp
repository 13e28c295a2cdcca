// Any text as the favourite file: reading it must end with a value or a
// clean failure, within bounded time and memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "selection/ini_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tolvek::ini_lookup(text, "Favorite", "MAC");
  // Also whatever a first comment line names ("#section/entry"), so that
  // lookups beyond the one fixed entry are explored.
  const auto end = text.find('\n');
  const auto first = text.substr(0, end == std::string_view::npos ? 0 : end);
  const auto slash = first.find('/');
  if (first.starts_with('#') && slash != std::string_view::npos) {
    (void)tolvek::ini_lookup(text, first.substr(1, slash - 1), first.substr(slash + 1));
  }
  return 0;
}
