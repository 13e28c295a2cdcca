/*
 * Checks how command-line arguments become a command and a demo flag, and what the help and
 * version commands show. The texts are read back from the fake platform's journal, where each call
 * must leave one information entry and nothing else.
 */
#include "monitor/startup/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using Command = Arguments::Command;

TEST(CommandLine, OnlyItsOwnArgumentsMeanAnything) {
  struct Case {
    std::vector<std::string_view> args;
    Command command;
    bool demo;
  };
  // Where several commands are given, one is chosen: --edit-settings --version -h gives help, and
  // without -h it gives version. --demo is a separate flag that leaves the command alone.
  const Case cases[] = {
      {{}, Command::run, false},
      {{"--demo"}, Command::run, true},
      {{"--help"}, Command::help, false},
      {{"-h"}, Command::help, false},
      {{"--version"}, Command::version, false},
      {{"--edit-settings"}, Command::edit_settings, false},
      {{"--edit-settings", "--version", "-h"}, Command::help, false},
      {{"--edit-settings", "--version"}, Command::version, false},
      {{"--demo", "--edit-settings"}, Command::edit_settings, true},
      // Anything else is ignored, as it always was.
      {{"-help", "--HELP", "-v", "--version=2", "demo", "--verbose"}, Command::run, false},
  };
  for (const auto& c : cases) {
    const auto arguments = read_arguments(c.args);
    std::string line;
    for (auto arg : c.args) line += std::string(arg) + " ";
    EXPECT_EQ(arguments.command, c.command) << line;
    EXPECT_EQ(arguments.demo, c.demo) << line;
  }
}

class CommandLineTexts : public testing::ProgramTest {};

TEST_F(CommandLineTexts, HelpAndVersionShowTheirTextAndTouchNothing) {
  EXPECT_EQ(show_version(), 0);
  EXPECT_EQ(fake().take_journal(), std::vector<std::string>{"information Tolvek Tray V1.5\n"});

  EXPECT_EQ(show_help(), 0);
  // Taking the journal above also emptied it, so only the entry from show_help is counted here.
  const auto journal = fake().take_journal();
  ASSERT_EQ(journal.size(), 1u);
  const std::string prefix = "information ";
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // starts-with test.
  ASSERT_EQ(journal[0].rfind(prefix, 0), 0u) << journal[0];
  const std::string help = journal[0].substr(prefix.size());
  EXPECT_EQ(help.rfind("Tolvek Tray V1.5: ", 0), 0u) << help;
  for (const char* part : {"Tolvek_data.dat", "Tolvek_config.ini", "Tolvek_settings.ini",
                           "--edit-settings", "--version", "More in its manual."}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  // No line wider than a terminal's 80 columns.
  std::size_t start = 0;
  // The width leaves out the newline, so a line of exactly 80 bytes passes.
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
}

}  // namespace
}  // namespace tolvek
