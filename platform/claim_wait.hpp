#pragma once

#include <chrono>
#include <thread>

namespace tolvek::platform {

// A copy that holds the home may be starting (its icon not made yet) or
// ending (its icon gone, its process not yet): this is how long it gets to
// answer or end, and how often it is tried.
inline constexpr std::chrono::seconds kHolderPatience{10};
inline constexpr std::chrono::milliseconds kHolderRetry{200};

// The waiting of claim_home: true once `take` gets the home's lock; false
// once `tell` has reached the copy that holds it, or that copy has not
// answered within kHolderPatience.
template <typename Take, typename Tell>
bool take_or_tell(Take take, Tell tell) {
  const auto deadline = std::chrono::steady_clock::now() + kHolderPatience;
  while (!take()) {
    if (tell() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kHolderRetry);
  }
  return true;
}

}  // namespace tolvek::platform
