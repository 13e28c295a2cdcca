#include "selection/ini_reader.hpp"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvek {
namespace {

// How deep "%(name)s" references may nest, and how much expanding one value
// may cost, so that references to each other can't loop or explode.
constexpr int kMaxReferenceDepth = 10;
constexpr std::size_t kMaxReferences = 100000;
constexpr std::size_t kMaxValueSize = 1024 * 1024;

constexpr std::string_view kBlanks = " \t\f\v";

std::string_view trim_left(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

std::string_view trim_right(std::string_view s) {
  const auto last = s.find_last_not_of(kBlanks);
  return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Entries of one section: lower-case name to raw value.
using Section = std::unordered_map<std::string, std::string>;

// Splits on "\r\n", "\n" or a lone "\r", whichever the file's writer used.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// Parses the whole text; std::nullopt when any line breaks the file's rules.
std::optional<std::unordered_map<std::string, Section>> parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // editors' byte order mark

  std::unordered_map<std::string, Section> sections;
  Section* section = nullptr;
  std::string* value = nullptr;  // the entry that an indented line continues
  std::size_t value_indent = 0;
  std::size_t blank_lines = 0;  // kept inside a value only if it continues after them

  for (std::string_view line : split_lines(text)) {
    const std::string_view content = trim_right(trim_left(line));
    const std::size_t indent = line.find_first_not_of(kBlanks);
    if (content.empty()) {
      if (value != nullptr) ++blank_lines;
      continue;
    }
    // A comment is skipped wherever it is, even between an entry and the
    // lines that continue it.
    if (content.front() == '#' || content.front() == ';') continue;
    if (value != nullptr && indent > value_indent) {
      value->append(blank_lines + 1, '\n');
      value->append(content);
      blank_lines = 0;
      continue;
    }
    blank_lines = 0;
    value = nullptr;

    if (content.front() == '[') {
      const auto close = content.rfind(']');
      if (close != std::string_view::npos && close >= 2) {
        auto [it, fresh] = sections.try_emplace(std::string(content.substr(1, close - 1)));
        if (!fresh) return std::nullopt;  // a section given twice
        section = &it->second;
        continue;
      }
    }
    if (section == nullptr) return std::nullopt;  // no header yet
    const auto separator = content.find_first_of("=:");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string_view name = trim_right(content.substr(0, separator));
    if (name.empty()) return std::nullopt;
    auto [it, fresh] =
        section->try_emplace(lower(name), std::string(trim_left(content.substr(separator + 1))));
    if (!fresh) return std::nullopt;  // an entry given twice
    value = &it->second;
    value_indent = indent;
  }
  return sections;
}

// Expands "%%" and "%(name)s" in `raw`; false when the value is unreadable.
bool expand(const Section& section, std::string_view raw, int depth, std::size_t& references,
            std::string& out) {
  if (depth > kMaxReferenceDepth) return false;
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto percent = raw.find('%', i);
    out.append(raw.substr(i, percent == std::string_view::npos ? raw.size() - i : percent - i));
    if (percent == std::string_view::npos) break;
    if (percent + 1 < raw.size() && raw[percent + 1] == '%') {
      out.push_back('%');
      i = percent + 2;
    } else if (percent + 1 < raw.size() && raw[percent + 1] == '(') {
      const auto close = raw.find(')', percent + 2);
      if (close == std::string_view::npos || close == percent + 2 || close + 1 >= raw.size() ||
          raw[close + 1] != 's') {
        return false;
      }
      const auto target = section.find(lower(raw.substr(percent + 2, close - percent - 2)));
      if (target == section.end() || ++references > kMaxReferences) return false;
      if (!expand(section, target->second, depth + 1, references, out)) return false;
      i = close + 2;
    } else {
      return false;
    }
    if (out.size() > kMaxValueSize) return false;
  }
  return out.size() <= kMaxValueSize;
}

}  // namespace

std::optional<std::string> ini_lookup(std::string_view text, std::string_view section,
                                      std::string_view entry) {
  const auto sections = parse(text);
  if (!sections) return std::nullopt;
  const auto found_section = sections->find(std::string(section));
  if (found_section == sections->end()) return std::nullopt;
  const auto found_entry = found_section->second.find(lower(entry));
  if (found_entry == found_section->second.end()) return std::nullopt;
  std::string value;
  std::size_t references = 0;
  if (!expand(found_section->second, found_entry->second, 0, references, value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace tolvek
