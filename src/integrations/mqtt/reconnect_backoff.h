#pragma once
// How long the bridge waits before its next try at the broker: doubling from one second up to
// five minutes, with up to a fifth taken off at random so that many programs behind one broker
// that went away do not all come back in the same second. A broker that accepts each connection
// and drops it at once is no better than one that refuses it: only a connection that stayed up
// a while starts the sequence again.
#include <chrono>
#include <cstdint>

namespace palox::mqtt {

struct BackoffTimes {
  std::chrono::milliseconds first{1000};
  std::chrono::milliseconds longest{300000};
  std::chrono::milliseconds steady{30000};  // up this long, a connection shows the broker works
};

class ReconnectBackoff {
 public:
  explicit ReconnectBackoff(BackoffTimes times = {}) : times_(times) {}

  // `jitter` in [0, 1): the share of the fifth to take off (a test passes a fixed value).
  std::chrono::milliseconds next(double jitter);
  // After a connection the broker accepted, once it ended: `up` is how long it lasted.
  void connection_ended(std::chrono::milliseconds up) {
    if (up >= times_.steady) reset();
  }
  // New settings: a new broker, whose first failure waits the first delay.
  void reset() { failures_ = 0; }
  std::uint32_t failures() const { return failures_; }

 private:
  BackoffTimes times_;
  std::uint32_t failures_ = 0;
};

}  // namespace palox::mqtt
