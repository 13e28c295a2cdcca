#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tolvek::platform {

// The icon's visible flag, shared by the backends: any thread sets and reads
// it, and sleep() ends early once the icon is hidden.
class VisibleFlag {
 public:
  void set(bool visible) {
    {
      std::lock_guard lock(mutex_);
      visible_ = visible;
    }
    hidden_.notify_all();
  }

  bool get() const { return visible_; }

  void sleep(double seconds) {
    // A year is "forever" here and keeps the conversion to clock ticks in range.
    constexpr double kLongest = 365.0 * 24 * 3600;
    if (!(seconds > 0)) return;
    std::unique_lock lock(mutex_);
    hidden_.wait_for(lock, std::chrono::duration<double>(std::min(seconds, kLongest)),
                     [this] { return !visible_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable hidden_;
  std::atomic<bool> visible_{false};
};

}  // namespace tolvek::platform
