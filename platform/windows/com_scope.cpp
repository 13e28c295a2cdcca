/*
 * Puts the thread in a single-threaded apartment and, at the end of the scope, undoes only an
 * initialisation that succeeded.
 */
#include "platform/windows/com_scope.hpp"

#include <stdexcept>

#include "platform/windows/hresult_text.hpp"

namespace tolvek::platform {

ComScope::ComScope() {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // RPC_E_CHANGED_MODE adds no reference, so that case neither throws nor sets owns_.
  if (SUCCEEDED(result)) {
    owns_ = true;  // S_FALSE too: every successful call needs its CoUninitialize
  } else if (result != RPC_E_CHANGED_MODE) {
    throw std::runtime_error("cannot initialise COM: " + hresult_text(result));
  }
}

ComScope::~ComScope() {
  if (owns_) {
    CoUninitialize();
  }
}

}  // namespace tolvek::platform
