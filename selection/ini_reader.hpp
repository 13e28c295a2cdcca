#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvek {

// The usual reading rules for INI text: sections compared exactly, entry
// names without regard to case, "=" or ":" as separator, comment lines,
// indented lines continuing a value, "%%" and "%(name)s" in values.

struct IniEntry {
  std::string name;      // as written
  std::string raw;       // before "%" references are expanded
  std::size_t line = 0;  // 1-based
};

class IniSection {
 public:
  std::string name;
  std::size_t line = 0;           // of the header, 1-based
  std::vector<IniEntry> entries;  // in the file's order; added only through add()

  // The entry of that name, without regard to case; nullptr when absent.
  const IniEntry* find(std::string_view entry) const;
  // Adds an entry; false when the section already has one of that name.
  bool add(IniEntry entry);
  // The entry's value with its references expanded from this section;
  // std::nullopt when a reference can't be read.
  std::optional<std::string> value(const IniEntry& entry) const;

 private:
  std::unordered_map<std::string, std::size_t> index_;  // lower-case name to entry
};

// Why a text can't be read as a whole.
struct IniError {
  std::size_t line = 0;  // 1-based
  std::string reason;
};

struct IniFile {
  std::vector<IniSection> sections;  // in the file's order; empty on error
  std::optional<IniError> error;

  const IniSection* find(std::string_view section) const;
};

// Parses the whole text. When any line breaks the rules (a line before the
// first section, a section or an entry given twice, a line that is neither),
// `error` names the first such line and there are no sections.
IniFile ini_parse(std::string_view text);

// True when two names are the same without regard to (ASCII) case.
bool ini_same_name(std::string_view a, std::string_view b);

// A name or value as a message repeats it: up to its first control
// character and at most 40 bytes (never half a UTF-8 sequence), with "..."
// where it was cut, so that the message stays one short line whatever the
// file holds.
std::string ini_shown(std::string_view text);

// Looks up one value. std::nullopt when the text or the value is unreadable,
// or the entry absent.
std::optional<std::string> ini_lookup(std::string_view text, std::string_view section,
                                      std::string_view entry);

}  // namespace tolvek
