/*
 * Works out each reconnect delay from the failure count, which next() itself raises.
 */
#include "integrations/mqtt/reconnect_backoff.h"

#include <algorithm>

namespace palox::mqtt {

std::chrono::milliseconds ReconnectBackoff::next(double jitter) {
  const std::uint32_t doublings = std::min<std::uint32_t>(failures_, 20);
  if (failures_ < 1000) ++failures_;
  // With the default times and 3 earlier failures: 1000 << 3 = 8000 ms, and a jitter of 0.5 takes
  // off 800, leaving 7200.
  const auto full = std::min<std::int64_t>(times_.first.count() << doublings, times_.longest.count());
  jitter = std::clamp(jitter, 0.0, 1.0);
  return std::chrono::milliseconds(full - static_cast<std::int64_t>(static_cast<double>(full) * 0.2 * jitter));
}

}  // namespace palox::mqtt
