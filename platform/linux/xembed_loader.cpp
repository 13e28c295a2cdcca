/*
 * Finds the tray module's file, loads it and looks up its two entry points, returning them only
 * when both are there; otherwise `problem` holds the reason.
 */
#include "platform/linux/xembed_loader.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace tolvek::platform {

std::optional<XembedModule> load_xembed_module(std::string& problem) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    problem = "cannot find the program's folder: " + error.message();
    return std::nullopt;
  }
  const fs::path dir = program.parent_path();
  // A program at /opt/x/bin/tray gives /opt/x/bin first, then /opt/x/lib/tolvek-tray.
  const std::vector<fs::path> candidates = {
      dir / kXembedModuleName, dir.parent_path() / "lib" / "tolvek-tray" / kXembedModuleName};

  // Set ahead of the loop, so it stands when neither file exists; later failures overwrite it.
  problem = "not found beside the program nor in " + candidates[1].parent_path().string();
  for (const fs::path& path : candidates) {
    if (!fs::exists(path, error)) continue;
    // RTLD_NOW makes an unresolved function fail here, with a reason from dlerror(), not at its
    // first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      problem = why ? why : path.string();
      // A file that exists but won't load ends the search.
      return std::nullopt;
    }
    XembedModule module;
    module.probe = reinterpret_cast<XembedProbe>(dlsym(handle, kXembedProbeSymbol));
    module.create = reinterpret_cast<XembedCreate>(dlsym(handle, kXembedCreateSymbol));
    if (!module.probe || !module.create) {
      problem = path.string() + " lacks its entry points";
      return std::nullopt;
    }
    problem.clear();
    return module;
  }
  return std::nullopt;
}

}  // namespace tolvek::platform
