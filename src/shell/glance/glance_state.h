#pragma once
// The glance card's process-wide record: written by the collector, read by the glance
// window, its commands and the tray handler. Every field has its own lock (or is an
// atomic flag); no operation holds two locks, so readers may see a mix of two moments.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/shell.h"
#include "shell/core/shell_ref.h"
#include "utils/guarded.h"

namespace palox::glance {

using Instant = std::chrono::steady_clock::time_point;
using AppHandle = std::shared_ptr<shell::ShellRef>;

struct GlanceSample {
  std::int64_t t = 0;  // ms since the epoch
  bool online = false;
  std::optional<double> download, upload, latency, dropRate, obstruction, power;
};

// {"t":…,"online":…,"download":…,"upload":…,"latency":…,"dropRate":…,"obstruction":…,"power":…}
// with absent values as null, keys in this order.
std::string write_live_sample_json(const GlanceSample& sample);

using shell::TrayRect;

// What the collector last put in the tray title.
enum class TrayValuesKind { None, LatencyShown, LatencyHidden, Offline };
struct TrayValues {
  TrayValuesKind kind = TrayValuesKind::None;
  double latency = 0, download = 0, upload = 0;
};

struct TrayTexts {
  std::optional<std::string> title, tooltip;
};

using utils::Guarded;

// Ring of the most recent samples, oldest first.
class GlanceRing {
 public:
  static constexpr std::size_t kCapacity = 300;

  void push_back(const GlanceSample& sample);  // drops the oldest when full
  // Puts samples (in time order, all older than the ring's oldest) in front; when the
  // ring is full each insertion drops the newest point.
  void push_front_older(const std::vector<GlanceSample>& older);
  std::optional<std::int64_t> oldest_time() const;
  std::vector<GlanceSample> copy() const;
  std::size_t size() const;
  void clear();
  // Runs fn with the ring locked (the history seed reads and inserts in one go).
  template <typename Fn>
  auto with_lock(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return fn(samples_);
  }

 private:
  mutable std::mutex mutex_;
  std::deque<GlanceSample> samples_;
};

struct GlanceState {
  Guarded<AppHandle> app_handle;
  Guarded<std::optional<std::string>> state;  // "REBOOTING", "DISABLED", "OBSTRUCTED", "ONLINE"
  Guarded<std::optional<std::string>> terminal_name;
  Guarded<std::optional<std::string>> session_name;
  Guarded<std::optional<std::string>> public_ip;
  Guarded<std::optional<TrayRect>> tray_rect;
  GlanceRing samples;
  Guarded<TrayTexts> tray_texts;    // title and tooltip, one lock
  Guarded<TrayValues> tray_values;
  Guarded<TrayTexts> tray_applied;  // what was last put on the icon
  Guarded<std::map<std::string, std::string>> strings;
  Guarded<std::optional<Instant>> public_ip_fetched_at;
  Guarded<std::optional<Instant>> hidden_at;
  Guarded<std::optional<Instant>> auto_hidden_at;
  Guarded<std::optional<Instant>> shown_at;
  Guarded<std::optional<Instant>> build_requested_at;

  std::atomic<bool> online{false};
  std::atomic<bool> collecting{false};
  std::atomic<bool> tray_title_enabled{true};
  std::atomic<bool> glance_events_enabled{false};
  std::atomic<bool> public_ip_in_flight{false};
  std::atomic<bool> public_ip_refresh_requested{false};
  std::atomic<bool> awaiting_height{false};
  // The card's height as last fitted to its page (logical pixels); 0: its first size. Placing
  // goes by it, as a window system may report a resized window's old size for a while.
  std::atomic<double> card_height{0};

  // The card's work that the collector starts at a dish reading: the public-IP refresh and
  // the idle tear-down. Installed by the program at start-up; empty until then.
  Guarded<std::function<void(const AppHandle&)>> refresh_public_ip_hook;
  Guarded<std::function<void(const AppHandle&)>> tear_down_hook;
};

// The one record of the process, created on first use.
GlanceState& glance_state();

}  // namespace palox::glance
