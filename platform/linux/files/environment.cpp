#include "platform/linux/files/environment.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/system.hpp"

extern char** environ;

namespace tolvek::platform {

namespace {

// Written only by set_up_environment, before any thread starts.
std::optional<std::vector<std::string>>& user_environment() {
  static std::optional<std::vector<std::string>> saved;
  return saved;
}

}  // namespace

void set_up_environment() {
  std::vector<std::string> copy;
  for (char** entry = environ; *entry; ++entry) copy.emplace_back(*entry);
  user_environment() = std::move(copy);
  // GTK sets up OpenGL when it opens the display, mapping a GL driver and
  // the compiler it brings (megabytes of private memory), though a status
  // icon and a menu never draw with it. A value of the user's stays.
  setenv("GDK_GL", "disable", 0);
}

std::vector<char*> child_environment() {
  std::vector<char*> pointers;
  if (const auto& saved = user_environment()) {
    for (const std::string& entry : *saved) pointers.push_back(const_cast<char*>(entry.c_str()));
  } else {
    for (char** entry = environ; *entry; ++entry) pointers.push_back(*entry);
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace tolvek::platform
