#pragma once

#include <optional>

#include "platform/linux/files/files.hpp"
#include "platform/linux/xembed/xembed_module.hpp"

namespace tolvek::platform {

struct XembedModule {
  XembedCreate create = nullptr;
  XembedDestroy destroy = nullptr;
};

// Loads the XEmbed tray module from beside the program or from
// <prefix>/lib/tolvek-tray. Never from anywhere a user or the environment
// names: it runs inside the program. The module stays loaded for good (GTK
// cannot be unloaded). std::nullopt with `problem` set when it cannot load.
std::optional<XembedModule> load_xembed_module(ModuleProblem& problem);

}  // namespace tolvek::platform
