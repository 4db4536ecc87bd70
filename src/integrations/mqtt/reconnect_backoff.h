#pragma once
// How long the bridge waits before its next try at the broker: doubling from one second up to
// five minutes, with up to a fifth taken off at random so that many programs behind one broker
// that went away do not all come back in the same second.
#include <chrono>
#include <cstdint>

namespace palox::mqtt {

class ReconnectBackoff {
 public:
  static constexpr std::chrono::milliseconds kFirst{1000};
  static constexpr std::chrono::milliseconds kLongest{300000};

  // `jitter` in [0, 1): the share of the fifth to take off (a test passes a fixed value).
  std::chrono::milliseconds next(double jitter);
  // After a connection the broker accepted.
  void reset() { failures_ = 0; }
  std::uint32_t failures() const { return failures_; }

 private:
  std::uint32_t failures_ = 0;
};

}  // namespace palox::mqtt
