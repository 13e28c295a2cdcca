#pragma once

#include <objbase.h>

namespace tolvek::platform {

// COM for the current thread, for as long as this object lives. WIC needs it
// on every thread that uses it; a thread that already runs COM (in either
// apartment) keeps its own setting.
class ComScope {
 public:
  ComScope();
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool owns_ = false;
};

}  // namespace tolvek::platform
