#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

// Looks up one value in INI text with the usual reading rules: sections
// compared exactly, entry names without regard to case, "=" or ":" as
// separator, comment and continuation lines, "%%" and "%(name)s" in values.
// std::nullopt when the text or the value is unreadable, or the entry absent.
std::optional<std::string> ini_lookup(std::string_view text, std::string_view section,
                                      std::string_view entry);

}  // namespace tolvek
