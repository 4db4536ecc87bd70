#pragma once
// A value behind its own lock, copied in and out whole, or worked on in place while locked.
#include <mutex>
#include <utility>

namespace palox::utils {

template <typename T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Replaces the value and returns the old one.
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    std::swap(value_, value);
    return value;
  }
  // Runs fn(value) with the lock held and returns what fn returns; fn must not touch this Guarded.
  template <typename Fn>
  decltype(auto) with_locked(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }
  template <typename Fn>
  decltype(auto) with_locked(Fn&& fn) const {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(std::as_const(value_));
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace palox::utils
