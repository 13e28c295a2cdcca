/*
 * Parses INI text into sections and entries, and looks up values with their references expanded.
 * ini_parse goes line by line, remembering the open section and the value that an indented line
 * may still extend; the first bad line ends it with a file that holds just the error. Values stay
 * raw until IniSection::value expands them, so a bad reference spoils the lookup of a value that
 * uses it, not the parse. Section names must match exactly, entry names without regard to ASCII
 * case.
 */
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
// Counted over the whole value, since depth alone doesn't bound the work: ten references in each
// of ten nested values would make 10^10 expansions.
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
    // In "a\r\nb" end is 1 and start becomes 3: the pair counts as one break, which keeps the
    // reported line numbers right.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

IniFile fail(std::size_t line, std::string reason) {
  IniFile file;
  file.error = IniError{line, std::move(reason)};
  return file;
}

}  // namespace

const IniEntry* IniSection::find(std::string_view entry) const {
  const auto found = index_.find(lower(entry));
  return found == index_.end() ? nullptr : &entries[found->second];
}

bool IniSection::add(IniEntry entry) {
  // The index holds positions, not pointers, so it survives `entries` growing. The size before the
  // push is the new entry's position; a duplicate changes nothing.
  if (!index_.try_emplace(lower(entry.name), entries.size()).second) return false;
  entries.push_back(std::move(entry));
  return true;
}

const IniSection* IniFile::find(std::string_view section) const {
  for (const auto& s : sections) {
    if (s.name == section) return &s;
  }
  return nullptr;
}

IniFile ini_parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // editors' byte order mark

  IniFile file;
  std::unordered_map<std::string, std::size_t> section_index;
  IniSection* section = nullptr;
  std::string* value = nullptr;  // the entry that an indented line continues
  std::size_t value_indent = 0;
  std::size_t blank_lines = 0;  // kept inside a value only if it continues after them
  std::size_t number = 0;

  for (std::string_view line : split_lines(text)) {
    ++number;
    const std::string_view content = trim_right(trim_left(line));
    const std::size_t indent = line.find_first_not_of(kBlanks);
    if (content.empty()) {
      if (value != nullptr) ++blank_lines;
      continue;
    }
    // A comment is skipped wherever it is, even between an entry and the
    // lines that continue it.
    if (content.front() == '#' || content.front() == ';') continue;
    // Deeper indentation wins over what the line looks like: after "a = 1", an indented "b = 2"
    // makes a's value "1\nb = 2". One blank line between them would give two line feeds.
    // Indentation counts characters, so a tab is one.
    if (value != nullptr && indent > value_indent) {
      value->append(blank_lines + 1, '\n');
      value->append(content);
      blank_lines = 0;
      continue;
    }
    blank_lines = 0;
    value = nullptr;

    if (content.front() == '[') {
      // The last bracket closes the name, so "[a]b]" names the section "a]b", and text after that
      // bracket is ignored. "[]" is no header and goes on to be read as an entry.
      const auto close = content.rfind(']');
      if (close != std::string_view::npos && close >= 2) {
        std::string name(content.substr(1, close - 1));
        if (!section_index.try_emplace(name, file.sections.size()).second) {
          return fail(number, "section [" + ini_shown(name) + "] given twice");
        }
        // Pointers into `sections` stay valid only until the next header.
        file.sections.push_back(IniSection{});
        section = &file.sections.back();
        section->name = std::move(name);
        section->line = number;
        continue;
      }
    }
    if (section == nullptr) return fail(number, "a line before the first [section]");
    // The first separator of either kind splits the line: "a:b=c" is entry "a" with value "b=c".
    // The rest is kept whole, so "a = 1 ; x" has the value "1 ; x".
    const auto separator = content.find_first_of("=:");
    if (separator == std::string_view::npos) {
      return fail(number, "neither a [section], an entry (name = value) nor a comment");
    }
    const std::string_view name = trim_right(content.substr(0, separator));
    if (name.empty()) return fail(number, "an entry without a name");
    if (!section->add(IniEntry{std::string(name),
                               std::string(trim_left(content.substr(separator + 1))), number})) {
      return fail(number, "entry \"" + ini_shown(name) + "\" given twice in [" +
                              ini_shown(section->name) + "]");
    }
    // This pointer lasts until `entries` grows; it is cleared above before another entry or
    // section is added.
    value = &section->entries.back().raw;
    value_indent = indent;
  }
  return file;
}

namespace {

// Expands "%%" and "%(name)s" in `raw`; false when the value is unreadable.
bool expand(const IniSection& section, std::string_view raw, int depth, std::size_t& references,
            std::string& out) {
  // The value asked for is at depth 0, so ten nested references work and an eleventh fails. That
  // is also how "a = %(a)s" ends.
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
      // In "%(a)s" percent is 0 and close is 3, so the name is the one character at 2 and reading
      // goes on at 5. An empty name or a missing "s" fails the whole value.
      if (close == std::string_view::npos || close == percent + 2 || close + 1 >= raw.size() ||
          raw[close + 1] != 's') {
        return false;
      }
      const IniEntry* target = section.find(raw.substr(percent + 2, close - percent - 2));
      if (target == nullptr || ++references > kMaxReferences) return false;
      if (!expand(section, target->raw, depth + 1, references, out)) return false;
      i = close + 2;
    } else {
      return false;
    }
    if (out.size() > kMaxValueSize) return false;
  }
  // Checked again because the break above skips the check inside the loop.
  return out.size() <= kMaxValueSize;
}

}  // namespace

bool ini_same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower(a) == lower(b);
}

std::string ini_shown(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::size_t end = 0;
  while (end < text.size() && end < kShown && static_cast<unsigned char>(text[end]) >= 0x20 &&
         text[end] != 0x7F) {
    ++end;
  }
  // If the cut falls inside a UTF-8 character, the whole character goes. With 39 letters and then
  // the bytes C3 A9, end moves from 40 to 39, where the lead byte stops it.
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  std::string out(text.substr(0, end));
  if (end < text.size()) out += "...";
  return out;
}

std::optional<std::string> IniSection::value(const IniEntry& entry) const {
  std::string value;
  std::size_t references = 0;
  if (!expand(*this, entry.raw, 0, references, value)) return std::nullopt;
  return value;
}

std::optional<std::string> ini_lookup(std::string_view text, std::string_view section,
                                      std::string_view entry) {
  // After a parse error the file has no sections, so a bad line anywhere in the text makes the
  // lookup return std::nullopt, even for an entry above it.
  const IniFile file = ini_parse(text);
  const IniSection* found_section = file.find(section);
  if (found_section == nullptr) return std::nullopt;
  const IniEntry* found_entry = found_section->find(entry);
  if (found_entry == nullptr) return std::nullopt;
  return found_section->value(*found_entry);
}

}  // namespace tolvek
