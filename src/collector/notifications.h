#pragma once
// Threshold notifications: the user's settings and translated texts (NotifyConfig), the
// state of the rules (NotifyState) and their evaluation after each dish status. Delivery
// goes through the shell's notification facility. Beside the high obstruction and the high
// latency, a download that stays below its threshold is watched the same way.
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugins/plugin_host.h"
#include "utils/log.h"
#include "utils/result.h"

namespace palox::collector {

struct NotifyStrings {
  std::string title, body;
  bool operator==(const NotifyStrings&) const = default;
};

struct NotifyConfig {
  bool enabled = false;
  bool only_when_inactive = false;
  bool window_active = false;
  bool connectivity_offline = false;
  bool connectivity_online = false;
  bool obstruction_high = false;
  bool latency_high = false;
  double obstruction_percent = 0;
  std::uint64_t obstruction_sustain_seconds = 0;
  double latency_ms = 0;
  std::uint64_t latency_sustain_seconds = 0;
  std::uint64_t obstruction_cooldown_minutes = 0;
  std::uint64_t latency_cooldown_minutes = 0;
  std::uint64_t online_confirm_seconds = 0;
  NotifyStrings offline_text, online_text, obstruction_text, latency_text;
  // After the 18 members above (also in the array form): the slow download.
  bool download_slow = false;
  double download_mbps = 0;
  std::uint64_t download_sustain_seconds = 0;
  std::uint64_t download_cooldown_minutes = 0;
  NotifyStrings download_text;
};

enum class Connectivity { Online, Offline, Confirming };

struct NotifyState {
  std::optional<Connectivity> connectivity;
  std::int64_t confirm_deadline = 0;
  std::optional<std::int64_t> obstruction_high_since, latency_high_since, download_low_since;
  std::optional<std::int64_t> obstruction_last_sent, latency_last_sent, download_last_sent;
  bool obstruction_alerted = false, latency_alerted = false, download_alerted = false;

  // Ends both metric episodes and forgets the last alerts; connectivity stays.
  void reset_metrics();
};

struct NotifySample {
  double obstruction_percent = 0;
  double latency_ms = 0;
  bool online = false;
  double download_mbps = std::numeric_limits<double>::quiet_NaN();  // not a number: the dish gave none
};

struct Notification {
  std::string title, body;
  bool operator==(const Notification&) const = default;
};

// Reads the JSON text (object or array form; missing keys take their defaults). The error
// is the reader's description.
utils::Result<NotifyConfig> parse_notify_config(std::string_view text);

// One step of the rules at wall time now_ms: updates the state and answers what is to be
// shown (connectivity first, then obstruction, latency and download).
std::vector<Notification> step_notifications(const NotifyConfig& config, NotifyState& state,
                                             const NotifySample& sample, std::int64_t now_ms);

// The value as it replaces "{value}": rounded half away from zero, saturated to 64 bits.
std::string notify_value_text(double value);
// A download as it replaces "{value}": one decimal (slow speeds are small numbers).
std::string notify_download_text(double mbps);

// The process's settings and state, each behind its own lock.
class ThresholdNotifications {
 public:
  // Replaces the settings; logs when `enabled` changes.
  void configure(const NotifyConfig& config, const utils::LogSink& log);
  NotifyConfig config() const;
  // Evaluates one sample; answers what is to be shown (nothing while disabled).
  std::vector<Notification> evaluate(const NotifySample& sample, std::int64_t now_ms);
  void reset_metrics();
  NotifyState state() const;

 private:
  mutable std::mutex config_mutex_, state_mutex_;  // never held together
  NotifyConfig config_;
  NotifyState state_;
};

ThresholdNotifications& threshold_notifications();

// Shows each notification in order, logging each outcome; a failure does not stop the rest.
void deliver_notifications(shell::Notifier& notifier, const std::vector<Notification>& due, const utils::LogSink& log);

// The delivery of the collector's notifications: libnotify unless replaced (tests).
std::shared_ptr<shell::Notifier> collector_notifier();
void set_collector_notifier(std::shared_ptr<shell::Notifier> notifier);

}  // namespace palox::collector
