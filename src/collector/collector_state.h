#pragma once
// The collector's process-wide control record, shared by the commands, the loop and
// the GPS sources. Text, list and position fields have a lock each; numbers and flags
// are atomics. Nothing holds two of these locks at once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "collector/poll_figures.h"
#include "collector/records.h"
#include "shell/glance/glance_state.h"
#include "utils/result.h"

namespace palox::collector {

using glance::AppHandle;
using glance::Guarded;
using utils::Result;
using utils::Status;

struct SpeedTestTracker {
  bool in_progress = false;
  std::optional<std::int64_t> current_id;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> last_seen_id;
};

struct GpsFix {
  std::optional<double> latitude, longitude, altitude;
};

struct ManualPosition {
  std::optional<double> latitude, longitude;
};

inline constexpr std::uint64_t kDefaultPollMs = 1000;

// Ends the running loop's wait, so that a flag a command just set is seen at once rather
// than at the next due step.
class LoopWaker {
 public:
  void set(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
  }
  void wake() const {
    std::lock_guard lock(mutex_);
    if (wake_) wake_();
  }

 private:
  mutable std::mutex mutex_;
  std::function<void()> wake_;
};

struct CollectorState {
  Guarded<SpeedTestTracker> speed_test_tracker;
  Guarded<std::optional<std::string>> session_id;
  Guarded<std::string> device_id;
  Guarded<AppHandle> app_handle;
  Guarded<std::vector<PingTarget>> ping_targets;
  Guarded<std::optional<std::string>> remembered_firmware;
  Guarded<std::optional<std::string>> weather_api_key;
  std::atomic<std::uint64_t> poll_interval_ms{kDefaultPollMs};
  Guarded<GpsFix> external_fix;
  Guarded<ManualPosition> manual_position;
  Guarded<std::optional<double>> latest_obstruction;  // fraction 0..1
  std::atomic<std::uint32_t> gps_failures{0};

  std::atomic<bool> running{false};
  std::atomic<bool> ping_now{false};
  std::atomic<bool> external_gps_active{false};
  std::atomic<bool> weather_announced{false};
  std::atomic<bool> router_absent{false};
  std::atomic<bool> auto_session{false};
  std::atomic<bool> ui_events{true};
  std::atomic<bool> flush_now{false};
  LoopWaker waker;
  // The last poll's figures, for the tools outside the program.
  PollFigures figures;
};

// The one record of the process, created on first use from any thread.
CollectorState& collector_state();

// The poll interval kept within 500..5000 ms.
std::uint64_t clamp_poll_interval(std::uint64_t poll_ms);

// One JSON document, white space around it allowed; a key given twice in an object is an
// error. The error is the reader's description.
Result<nlohmann::json> parse_json_document(std::string_view text);

// Reads a JSON array of targets (object or [key, address, location, service] form).
// The error is the reader's description, without the "Invalid targets JSON: " prefix.
Result<std::vector<PingTarget>> parse_ping_targets(std::string_view text);

// {"deviceId":…,"pollIntervalMs":…,"running":…,"sessionId":…,"targetCount":…}
std::string collector_status_json(const CollectorState& state);

}  // namespace palox::collector
