/*
 * Parses a small subset of value templates into the path of JSON keys that leads to the number,
 * without evaluating anything. A Reader walks the text once, and parse_value_template() asks it
 * for the opening braces, the root name, the keys, the filters and the closing braces in that
 * order. The first piece that doesn't fit ends the parse with no result, so a half-read position
 * is never used again. Filters are checked for form and then dropped.
 */
#include "mqtt/value_template.hpp"

namespace tolvek {
namespace {

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads the template left to right; each step either takes what it expects
// or reports false, leaving the parse failed.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return position_ == text_.size(); }

  void skip_spaces() {
    while (!at_end() && (text_[position_] == ' ' || text_[position_] == '\t' ||
                         text_[position_] == '\n' || text_[position_] == '\r')) {
      ++position_;
    }
  }

  // Moves on only when the whole of `expected` is there, so a caller can try one form after
  // another. Near the end substr() gives a shorter text, which simply doesn't match.
  bool take(std::string_view expected) {
    if (text_.substr(position_).substr(0, expected.size()) != expected) return false;
    position_ += expected.size();
    return true;
  }

  bool peek(char c) const { return !at_end() && text_[position_] == c; }

  // Empty, with nothing taken, when the next character can't start a name, such as a digit.
  std::string_view identifier() {
    const std::size_t start = position_;
    if (at_end() || !is_letter(text_[position_])) return {};
    while (!at_end() && (is_letter(text_[position_]) || is_digit(text_[position_]))) ++position_;
    return text_.substr(start, position_ - start);
  }

  // 'key' or "key", without escapes.
  std::optional<std::string_view> quoted() {
    if (at_end() || (text_[position_] != '\'' && text_[position_] != '"')) return std::nullopt;
    const char quote = text_[position_];
    // Only the same kind of quote closes the key, so "it's" in double quotes is one key.
    const std::size_t end = text_.find(quote, position_ + 1);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view key = text_.substr(position_ + 1, end - position_ - 1);
    if (key.empty() || key.find('\\') != std::string_view::npos) return std::nullopt;
    position_ = end + 1;
    return key;
  }

  // -12, 0, 0.5
  bool number() {
    // The sign is optional, but digits must follow it: "-" alone fails, and so do ".5" and "2.".
    take("-");
    const std::size_t start = position_;
    while (!at_end() && is_digit(text_[position_])) ++position_;
    if (position_ == start) return false;
    if (take(".")) {
      const std::size_t fraction = position_;
      while (!at_end() && is_digit(text_[position_])) ++position_;
      if (position_ == fraction) return false;
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

// `| float`, `| float(0)`, `| int`, `| int(0)`, `| round`, `| round(2)`:
// none of them changes which value is read.
bool take_filter(Reader& reader) {
  reader.skip_spaces();
  // The whole name is read before comparing, so "rounded" is not taken for "round" with text left
  // over.
  const std::string_view name = reader.identifier();
  if (name != "float" && name != "int" && name != "round") return false;
  reader.skip_spaces();
  // Without a parenthesis the filter is complete; empty parentheses pass too.
  if (!reader.take("(")) return true;
  reader.skip_spaces();
  if (!reader.peek(')')) {
    if (!reader.number()) return false;
    reader.skip_spaces();
  }
  return reader.take(")");
}

}  // namespace

// For "{{ value_json.air['co2'] | round(1) }}" the path becomes "air", "co2"; the filter adds
// nothing to it.
std::optional<JsonPath> parse_value_template(std::string_view text) {
  if (text.size() > kMaxTemplateBytes) return std::nullopt;
  Reader reader(text);
  reader.skip_spaces();
  if (!reader.take("{{")) return std::nullopt;
  reader.skip_spaces();
  JsonPath path;
  const std::string_view root = reader.identifier();
  if (root == "value_json") {
    while (true) {
      reader.skip_spaces();
      if (reader.take(".")) {
        reader.skip_spaces();
        const std::string_view key = reader.identifier();
        if (key.empty()) return std::nullopt;
        path.emplace_back(key);
      } else if (reader.take("[")) {
        reader.skip_spaces();
        const auto key = reader.quoted();
        if (!key) return std::nullopt;
        reader.skip_spaces();
        if (!reader.take("]")) return std::nullopt;
        path.emplace_back(*key);
      } else {
        break;
      }
      // Checked after each key, so a path of exactly kMaxPayloadDepth keys still passes and one
      // more is refused.
      if (path.size() > static_cast<std::size_t>(kMaxPayloadDepth)) return std::nullopt;
    }
    // value_json alone is the payload itself, as `value` is.
  } else if (root != "value") {
    // Also reached when no name follows the braces, as `root` is then empty.
    return std::nullopt;
  }
  reader.skip_spaces();
  while (reader.take("|")) {
    if (!take_filter(reader)) return std::nullopt;
    reader.skip_spaces();
  }
  if (!reader.take("}}")) return std::nullopt;
  reader.skip_spaces();
  // Text after the closing braces, even a second template, makes the whole not understood.
  if (!reader.at_end()) return std::nullopt;
  return path;
}

}  // namespace tolvek
