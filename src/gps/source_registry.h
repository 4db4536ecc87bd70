#pragma once
// The registry through which a running reader is told to stop. It holds at most one entry,
// the active reader's stop flag: true while the reader may run.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace palox::gps {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

class SourceRegistry {
 public:
  // A new flag set to true under "active"; a flag it replaces is cleared, so its reader ends.
  StopFlag register_active();
  // Removes the entry only when it is still this reader's own flag.
  void unregister(const StopFlag& own);
  bool has_active() const;
  // Clears the active flag and waits, up to checks × step, for its reader to unregister.
  void stop_and_wait(std::chrono::milliseconds step = std::chrono::milliseconds(100), int checks = 20);

 private:
  mutable std::mutex mutex_;
  StopFlag active_;
};

}  // namespace palox::gps
