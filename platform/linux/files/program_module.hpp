#pragma once

#include <string>

namespace tolvek::platform {

// Why a module could not be loaded, by the remedy it needs.
enum class ModuleFailure { toolkit_missing, module_missing };
struct ModuleProblem {
  ModuleFailure failure;
  std::string detail;  // the loader's own words
};

// Loads one of the program's modules (`name`, a file name) from beside the
// program or from <prefix>/lib/tolvek-tray. Never from anywhere a user or
// the environment names: it runs inside the program. The module stays
// loaded for good. nullptr with `problem` set when it cannot load.
void* open_program_module(const char* name, ModuleProblem& problem);

// Looks up `symbol` in a module opened above; nullptr with `problem` set
// (a module from another version) when it is not there.
void* module_symbol(void* module, const char* name, const char* symbol, ModuleProblem& problem);

// What the loader's error for the module at `path` calls for: a library the
// module needs is missing, or the module itself is missing or damaged.
ModuleFailure classify_load_error(const std::string& path, const std::string& error);

}  // namespace tolvek::platform
