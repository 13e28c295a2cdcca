#include "selection/ini_reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolvek {
namespace {

std::optional<std::string> mac(const std::string& text) {
  return ini_lookup(text, "Favorite", "MAC");
}

TEST(IniReader, EntryForms) {
  const struct {
    const char* text;
    std::optional<std::string> expected;
  } cases[] = {
      {"[Favorite]\nMAC=AA:BB\n", "AA:BB"},
      {"[Favorite]\nmac : AA:BB\n", "AA:BB"},
      {"[Favorite]\nmac: AA:BB\n", "AA:BB"},
      {"[Favorite]\nMac \t=\t AA:BB  \n", "AA:BB"},
      {"[Favorite]\nmac = AA=BB: # not a comment ; nor this\n",
       "AA=BB: # not a comment ; nor this"},
      {"[Favorite]\nmac =\n", ""},
      {"[Favorite]\nmac", std::nullopt},            // no separator
      {"[favorite]\nmac = AA:BB\n", std::nullopt},  // sections compare exactly
      {"[ Favorite ]\nmac = AA:BB\n", std::nullopt},
      {"[Other]\nmac = X\n[Favorite]\nmac = AA:BB\n[More]\nmac = Y\n", "AA:BB"},
      {"[Favorite]\nother = 1\n", std::nullopt},  // no such entry
      {"", std::nullopt},
      {"[Favorite] ; remembered sensor\nmac = AA:BB\n", "AA:BB"},
      // Comment and blank lines anywhere.
      {"# made by hand\n\n[Favorite]\n  ; old: 11:22\n\nmac = AA:BB\n#end\n", "AA:BB"},
      // Line endings of every kind, and an editor's byte order mark.
      {"[Favorite]\r\nmac = AA:BB\r\n\r\n", "AA:BB"},
      {"[Favorite]\rmac = AA:BB\r", "AA:BB"},
      {"\xEF\xBB\xBF[Favorite]\nmac = AA:BB\n", "AA:BB"},
  };
  for (const auto& c : cases) EXPECT_EQ(mac(c.text), c.expected) << c.text;
}

TEST(IniReader, ContinuationLines) {
  EXPECT_EQ(mac("[Favorite]\nmac = AA\n  BB\n\tCC\n"), "AA\nBB\nCC");
  // A blank line inside the value is kept, trailing ones are not.
  EXPECT_EQ(mac("[Favorite]\nmac = AA\n\n  BB\n\n\n"), "AA\n\nBB");
  // Comments inside a value are skipped; the value goes on after them.
  EXPECT_EQ(mac("[Favorite]\nmac = AA\n# note\n  BB\n"), "AA\nBB");
  EXPECT_EQ(mac("[Favorite]\nmac = AA\n\n  ; note\n  BB\n"), "AA\n\nBB");
  EXPECT_EQ(mac("[Favorite]\nold = AA\n# note\n  mac = BB\n"), std::nullopt);
  EXPECT_EQ(mac("[Favorite]\nmac = AA\n# note\nold = BB\n"), "AA");
  // Indented entries stay entries.
  EXPECT_EQ(mac("[Favorite]\n  other = 1\n  mac = BB\n"), "BB");
}

TEST(IniReader, PercentSigns) {
  const struct {
    const char* text;
    std::optional<std::string> expected;
  } cases[] = {
      {"[Favorite]\nmac = 100%%\n", "100%"},
      {"[Favorite]\nprefix = AA:\nmac = %(PREFIX)sBB\n", "AA:BB"},
      {"[Favorite]\na = %%(x)s\nmac = %(a)s-%(b)s\nb = %(a)s\n", "%(x)s-%(x)s"},
      {"[Favorite]\nmac = 100%\n", std::nullopt},
      {"[Favorite]\nmac = %x\n", std::nullopt},
      {"[Favorite]\nmac = %(a)\na = 1\n", std::nullopt},
      {"[Favorite]\nmac = %()s\n", std::nullopt},
      {"[Favorite]\nmac = %(missing)s\n", std::nullopt},
      {"[Other]\na = 1\n[Favorite]\nmac = %(a)s\n", std::nullopt},  // same section only
      {"[Favorite]\nmac = %(mac)s\n", std::nullopt},                // a loop
      {"[Favorite]\nmac = %(a)s\na = %(b)s\nb = %(mac)s\n", std::nullopt},
      // Another entry's bad value does not matter.
      {"[Favorite]\nother = 50%\nmac = AA:BB\n", "AA:BB"},
  };
  for (const auto& c : cases) EXPECT_EQ(mac(c.text), c.expected) << c.text;
}

TEST(IniReader, ReferencesCannotExplode) {
  // Each level refers a thousand times to the next: 1000^9 copies of the leaf.
  std::string text = "[Favorite]\nmac = %(l0)s\n";
  for (int level = 0; level < 9; ++level) {
    text += "l" + std::to_string(level) + " = ";
    for (int i = 0; i < 1000; ++i) text += "%(l" + std::to_string(level + 1) + ")s";
    text += "\n";
  }
  text += "l9 = x\n";
  EXPECT_EQ(mac(text), std::nullopt);
  // Same shape with empty leaves: no output, but the work is still bounded.
  text.replace(text.rfind("x"), 1, "");
  EXPECT_EQ(mac(text), std::nullopt);
}

TEST(IniReader, UnreadableFiles) {
  const char* cases[] = {
      "mac = AA:BB\n[Favorite]\nmac = AA:BB\n",            // entry before any section
      "[Favorite]\nmac = AA:BB\njust words\n",             // neither entry nor header
      "[Favorite]\nmac = AA:BB\n[Favorite]\nx = 1\n",      // section twice
      "[Other]\n[Favorite]\nmac = AA:BB\n[Other]\n",       // another section twice
      "[Favorite]\nmac = AA:BB\nMAC = CC:DD\n",            // entry twice
      "[Other]\nx = 1\nX = 2\n[Favorite]\nmac = AA:BB\n",  // likewise, elsewhere
      "[Favorite]\n= AA:BB\nmac = AA:BB\n",                // entry without a name
      "[]\nmac = AA:BB\n",                                 // empty header
  };
  for (const char* c : cases) EXPECT_EQ(mac(c), std::nullopt) << c;
}

TEST(IniReader, WholeFile) {
  const IniFile file = ini_parse(
      "# top\r\n[B]\r\nOne = 1\r\n  more\r\n; note\r\n[A]\r\n\r\ntwo: %(ONE)s%%\r\none = "
      "x\r\n[C]\r\n");
  ASSERT_FALSE(file.error);
  ASSERT_EQ(file.sections.size(), 3u);
  EXPECT_EQ(file.sections[0].name, "B");
  EXPECT_EQ(file.sections[0].line, 2u);
  ASSERT_EQ(file.sections[0].entries.size(), 1u);
  EXPECT_EQ(file.sections[0].entries[0].name, "One");
  EXPECT_EQ(file.sections[0].entries[0].line, 3u);
  EXPECT_EQ(file.sections[0].value(file.sections[0].entries[0]), "1\nmore");
  const IniSection* a = file.find("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->line, 6u);
  ASSERT_NE(a->find("TWO"), nullptr);
  EXPECT_EQ(a->find("TWO")->line, 8u);
  EXPECT_EQ(a->value(*a->find("two")), "x%");
  EXPECT_EQ(file.find("a"), nullptr);
  EXPECT_TRUE(file.sections[2].entries.empty());
}

TEST(IniReader, WholeFileErrorsNameTheLine) {
  const struct {
    const char* text;
    std::size_t line;
    const char* reason_part;
  } cases[] = {
      {"\n# x\nmac = 1\n[Favorite]\n", 3, "before the first"},
      {"[A]\nx = 1\n\njust words\n", 4, "neither"},
      {"[A]\r\n[B]\r\n[A]\r\n", 3, "[A] given twice"},
      {"[A]\rx = 1\rX = 2\r", 3, "\"X\" given twice in [A]"},
      {"[A]\n = 1\n", 2, "without a name"},
  };
  for (const auto& c : cases) {
    const IniFile file = ini_parse(c.text);
    ASSERT_TRUE(file.error) << c.text;
    EXPECT_EQ(file.error->line, c.line) << c.text;
    EXPECT_NE(file.error->reason.find(c.reason_part), std::string::npos) << file.error->reason;
    EXPECT_TRUE(file.sections.empty());
  }
}

}  // namespace
}  // namespace tolvek
