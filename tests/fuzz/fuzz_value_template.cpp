// Any text as an announced value_template: never a crash, and a template
// that is understood names a path that, written again in another of the
// understood forms, reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mqtt/value_template.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

bool identifier(const std::string& key) {
  // The empty test guards key[0]. A leading digit is refused, though digits may follow: "a1"
  // passes, "1a" does not.
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (const char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto path = tolvek::parse_value_template(text);
  if (!path) return 0;
  check(path->size() <= static_cast<std::size_t>(tolvek::kMaxPayloadDepth));
  std::string bracketed = "{{value_json";
  std::string dotted = "{{ value_json";
  bool all_identifiers = true;
  for (const std::string& key : *path) {
    check(!key.empty());
    // Double quotes are used only when the key holds a single one, so it's becomes ["it's"]. No
    // escape is ever written, so the check after this demands that no key holds both kinds.
    const char quote = key.find('\'') == std::string::npos ? '\'' : '"';
    check(key.find(quote) == std::string::npos);
    bracketed += "[";
    bracketed += quote;
    bracketed += key;
    bracketed += quote;
    bracketed += "]";
    all_identifiers = all_identifiers && identifier(key);
    dotted += "." + key;
  }
  bracketed += "|float(0)}}";
  dotted += " | round(1) }}";
  // The rewritten form can be longer than the text it came from: ".a" takes two characters,
  // "['a']" five. Past the size limit a refusal would prove nothing, so the comparison is skipped.
  if (bracketed.size() <= tolvek::kMaxTemplateBytes) {
    check(tolvek::parse_value_template(bracketed) == path);
  }
  // A key such as "a.b" would read as two steps when dotted, so one key that is no identifier
  // rules this form out for the whole path.
  if (all_identifiers && dotted.size() <= tolvek::kMaxTemplateBytes) {
    check(tolvek::parse_value_template(dotted) == path);
  }
  return 0;
}
