/*
 * Opens the tray module and looks up its two entry points by name, handing back both or nothing.
 */
#include "platform/linux/xembed/xembed.hpp"

#include "platform/linux/files/files.hpp"

namespace tolvek::platform {

std::optional<XembedModule> load_xembed_module(ModuleProblem& problem) {
  void* handle = open_program_module(kXembedModuleName, problem);
  if (!handle) return std::nullopt;
  XembedModule module;
  module.create = reinterpret_cast<XembedCreate>(
      module_symbol(handle, kXembedModuleName, kXembedCreateSymbol, problem));
  module.destroy = reinterpret_cast<XembedDestroy>(
      module_symbol(handle, kXembedModuleName, kXembedDestroySymbol, problem));
  // Half a module is refused: an icon from `create` can only be freed through `destroy`.
  if (!module.create || !module.destroy) return std::nullopt;
  return module;
}

}  // namespace tolvek::platform
