#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system.hpp"

namespace tolvek::platform {

namespace {

// <prefix> of an installed program (<prefix>/bin/Tolvek_tray); empty when
// the program's own path can't be read.
std::filesystem::path install_prefix() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program.parent_path().parent_path();
}

}  // namespace

std::vector<std::filesystem::path> icon_folders() {
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  folders.push_back(std::filesystem::current_path(error));
  if (error) folders.back() = ".";
  // Where the package installs them, so that a start from a terminal in any
  // folder finds them too.
  if (const auto prefix = install_prefix(); !prefix.empty())
    folders.push_back(prefix / "share" / "tolvek-tray");
  return folders;
}

std::string where_to_read_more() {
  // The package's copy, or the one beside the program (scripts/run puts it
  // there; a build tree has it where the package would).
  std::string readme = "README.md";
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const auto prefix = program.parent_path().parent_path();
    for (const auto& candidate : {prefix / "share" / "doc" / "tolvek-tray" / "README.md",
                                  program.parent_path() / "README.md"}) {
      if (std::filesystem::is_regular_file(candidate, error)) {
        readme = candidate.string();
        break;
      }
    }
  }
  return "More in its manual page (man Tolvek_tray) and in its README:\n  " + readme;
}

}  // namespace tolvek::platform
