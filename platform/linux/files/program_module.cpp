/*
 * Finds a module by the running program's own path, loads it and looks up its symbols. Failures
 * come back as nullptr with the problem filled in; on success the problem is left untouched. The
 * handle from the load goes into each symbol lookup.
 */
#include "platform/linux/files/program_module.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace tolvek::platform {

ModuleFailure classify_load_error(const std::string& path, const std::string& error) {
  // The loader names the file it could not open first: the module's own
  // path when the module is at fault, a library's name when one it needs
  // is missing.
  const bool about_module = error.starts_with(path + ":");
  const bool missing_file = error.find("cannot open shared object file") != std::string::npos;
  // For /a/m.so, "libx.so.1: cannot open shared object file" gives toolkit_missing, while
  // "/a/m.so: undefined symbol" gives module_missing.
  return !about_module && missing_file ? ModuleFailure::toolkit_missing
                                       : ModuleFailure::module_missing;
}

void* open_program_module(const char* name, ModuleProblem& problem) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    problem = {ModuleFailure::module_missing,
               "cannot find the program's folder: " + error.message()};
    return nullptr;
  }
  const fs::path dir = program.parent_path();
  // A program at /usr/bin/p looks in /usr/bin, then in /usr/lib/tolvek-tray.
  const std::vector<fs::path> candidates = {dir / name,
                                            dir.parent_path() / "lib" / "tolvek-tray" / name};

  for (const fs::path& path : candidates) {
    if (!fs::exists(path, error)) continue;
    // RTLD_NOW makes an unresolved function fail here, not at its first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      const std::string text = why ? why : path.string() + ": cannot be loaded";
      problem = {classify_load_error(path.string(), text), text};
    }
    // The first file that exists decides: if it fails to load, the next isn't tried.
    return handle;
  }
  problem = {ModuleFailure::module_missing, std::string(name) +
                                                " is neither beside the program nor in " +
                                                candidates[1].parent_path().string()};
  return nullptr;
}

void* module_symbol(void* module, const char* name, const char* symbol, ModuleProblem& problem) {
  // Check the module for null first: glibc takes a null handle as RTLD_DEFAULT and searches the
  // whole program.
  void* found = dlsym(module, symbol);
  if (!found) {
    problem = {ModuleFailure::module_missing,
               std::string(name) + " lacks its entry points (from another version?)"};
  }
  return found;
}

}  // namespace tolvek::platform
