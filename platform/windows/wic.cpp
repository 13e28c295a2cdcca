/*
 * Creates the WIC imaging factory inside the process and turns failed HRESULTs into exceptions.
 */
#include "platform/windows/wic.hpp"

#include <stdexcept>
#include <string>

#include "platform/windows/hresult_text.hpp"

namespace tolvek::platform {

ComPtr<IWICImagingFactory> wic_factory() {
  ComPtr<IWICImagingFactory> factory;
  check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_PPV_ARGS(&factory)),
        "cannot start the image decoder");
  return factory;
}

void check(HRESULT result, const char* what) {
  // Success codes other than S_OK, such as S_FALSE, pass as well: FAILED looks at the sign alone.
  if (FAILED(result)) {
    throw std::runtime_error(std::string(what) + ": " + hresult_text(result));
  }
}

}  // namespace tolvek::platform
