/*
 * Hands a reader a shared stop flag and clears the flag it replaces, all under one mutex. The
 * reader's unregister is the answer stop_and_wait looks for after clearing the flag.
 */
#include "gps/source_registry.h"

#include <thread>

namespace palox::gps {

StopFlag SourceRegistry::register_active() {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  std::lock_guard lock(mutex_);
  if (active_) active_->store(false);
  active_ = flag;
  return flag;
}

void SourceRegistry::unregister(const StopFlag& own) {
  std::lock_guard lock(mutex_);
  if (active_ == own) active_.reset();
}

bool SourceRegistry::has_active() const {
  std::lock_guard lock(mutex_);
  return active_ != nullptr;
}

void SourceRegistry::stop_and_wait(std::chrono::milliseconds step, int checks) {
  {
    std::lock_guard lock(mutex_);
    if (!active_) return;
    active_->store(false);
  }
  // The mutex is free during each sleep, because unregister needs it. With the defaults the wait
  // ends after 20 × 100 ms = 2 s at most.
  for (int i = 0; i < checks; ++i) {
    std::this_thread::sleep_for(step);
    if (!has_active()) return;
  }
}

}  // namespace palox::gps
