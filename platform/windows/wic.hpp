#pragma once

#include <wincodec.h>
#include <wrl/client.h>

namespace tolvek::platform {

using Microsoft::WRL::ComPtr;

// The WIC factory for the calling thread, which must have COM running.
// Throws std::runtime_error when WIC is not available.
ComPtr<IWICImagingFactory> wic_factory();

// Throws std::runtime_error with `what` and the system's reason when
// `result` is a failure.
void check(HRESULT result, const char* what);

}  // namespace tolvek::platform
