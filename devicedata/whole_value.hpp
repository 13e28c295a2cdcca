#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace tolvek {

// A value shared between the event thread and the monitor thread. Writers
// replace it whole and readers take one consistent snapshot, so nobody ever
// sees half of an update. The mutex guards only the pointer swap.
template <typename T>
class WholeValue {
 public:
  WholeValue() : value_(std::make_shared<const T>()) {}
  explicit WholeValue(T value) : value_(std::make_shared<const T>(std::move(value))) {}

  std::shared_ptr<const T> load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void store(T value) { store(std::make_shared<const T>(std::move(value))); }

  void store(std::shared_ptr<const T> fresh) {
    std::lock_guard lock(mutex_);
    value_.swap(fresh);
    // The old value is released after the lock, when `fresh` goes out of scope.
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> value_;
};

}  // namespace tolvek
