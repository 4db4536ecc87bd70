/*
 * Decides which notifications are due after a status sample and hands them to a notifier. The
 * settings arrive as JSON and pass through one ordered table of fields into a NotifyConfig, which
 * configure() stores. evaluate() copies those settings and runs step_notifications() on the shared
 * state: a small connectivity state machine first, then one common episode rule for obstruction,
 * latency and download. Deciding and showing are separate steps, so neither lock of
 * ThresholdNotifications is held while a notifier works. The process-wide instance and the
 * notifier slot are created on first use and not destroyed at exit.
 */
#include "collector/notifications.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "collector/collector_state.h"
#include "collector/text_format.h"
#include "shell/plugins/linux_services.h"
#include "utils/json_errors.h"

namespace palox::collector {

using Json = nlohmann::json;

namespace {

using Read = Status;

Read read_flag(const Json& v, bool& out) {
  if (!v.is_boolean()) return std::unexpected(utils::invalid_type(v, "a boolean"));
  out = v.get<bool>();
  return {};
}

Read read_real(const Json& v, double& out) {
  // Whole numbers pass too: 5 is read as 5.0.
  if (!v.is_number()) return std::unexpected(utils::invalid_type(v, "f64"));
  out = v.get<double>();
  return {};
}

// The parser holds a JSON integer as unsigned unless it is negative. So 30 is taken, -5 fails as
// an invalid value, and 30.0, a floating-point number, fails as the wrong type.
Read read_unsigned(const Json& v, std::uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return {};
  }
  if (v.is_number_integer()) return std::unexpected(utils::invalid_integer_value(v.dump(), "u64"));
  return std::unexpected(utils::invalid_type(v, "u64"));
}

Read read_text(const Json& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(utils::invalid_type(v, "a string"));
  out = v.get<std::string>();
  return {};
}

// In the object form a missing title or body keeps what out already holds, which is empty for a
// fresh config. The array form is strict: both texts must be present, title first.
Read read_strings(const Json& v, NotifyStrings& out) {
  if (v.is_object()) {
    if (auto it = v.find("title"); it != v.end())
      PALOX_TRY(read_text(*it, out.title));
    if (auto it = v.find("body"); it != v.end())
      PALOX_TRY(read_text(*it, out.body));
    return {};
  }
  if (v.is_array()) {
    if (v.size() != 2) return std::unexpected(utils::invalid_length(v.size(), "struct NotifyStrings with 2 elements"));
    PALOX_TRY(read_text(v[0], out.title));
    return read_text(v[1], out.body);
  }
  return std::unexpected(utils::invalid_type(v, "struct NotifyStrings"));
}

// The members in declaration order, each with its reader.
using Member = std::function<Read(const Json&, NotifyConfig&)>;
struct Field {
  const char* key;
  Member read;
};

// One table serves both input forms: objects are looked up by key, arrays by position. The order
// is therefore part of the input format, and an entry put in the middle would shift the meaning of
// the array elements after it. New entries belong at the end, and the 23 in the error text of
// parse_notify_config() has to grow with them.
const std::vector<Field>& fields() {
  static const std::vector<Field> list = {
      {"enabled", [](const Json& v, NotifyConfig& c) { return read_flag(v, c.enabled); }},
      {"onlyWhenInactive", [](const Json& v, NotifyConfig& c) { return read_flag(v, c.only_when_inactive); }},
      {"windowActive", [](const Json& v, NotifyConfig& c) { return read_flag(v, c.window_active); }},
      {"connectivityOffline", [](const Json& v, NotifyConfig& c) { return read_flag(v, c.connectivity_offline); }},
      {"connectivityOnline", [](const Json& v, NotifyConfig& c) { return read_flag(v, c.connectivity_online); }},
      {"obstructionHigh", [](const Json& v, NotifyConfig& c) { return read_flag(v, c.obstruction_high); }},
      {"latencyHigh", [](const Json& v, NotifyConfig& c) { return read_flag(v, c.latency_high); }},
      {"obstructionPercent", [](const Json& v, NotifyConfig& c) { return read_real(v, c.obstruction_percent); }},
      {"obstructionSustainSeconds",
       [](const Json& v, NotifyConfig& c) { return read_unsigned(v, c.obstruction_sustain_seconds); }},
      {"latencyMs", [](const Json& v, NotifyConfig& c) { return read_real(v, c.latency_ms); }},
      {"latencySustainSeconds",
       [](const Json& v, NotifyConfig& c) { return read_unsigned(v, c.latency_sustain_seconds); }},
      {"obstructionCooldownMinutes",
       [](const Json& v, NotifyConfig& c) { return read_unsigned(v, c.obstruction_cooldown_minutes); }},
      {"latencyCooldownMinutes",
       [](const Json& v, NotifyConfig& c) { return read_unsigned(v, c.latency_cooldown_minutes); }},
      {"onlineConfirmSeconds",
       [](const Json& v, NotifyConfig& c) { return read_unsigned(v, c.online_confirm_seconds); }},
      {"offlineText", [](const Json& v, NotifyConfig& c) { return read_strings(v, c.offline_text); }},
      {"onlineText", [](const Json& v, NotifyConfig& c) { return read_strings(v, c.online_text); }},
      {"obstructionText", [](const Json& v, NotifyConfig& c) { return read_strings(v, c.obstruction_text); }},
      {"latencyText", [](const Json& v, NotifyConfig& c) { return read_strings(v, c.latency_text); }},
      {"downloadSlow", [](const Json& v, NotifyConfig& c) { return read_flag(v, c.download_slow); }},
      {"downloadMbps", [](const Json& v, NotifyConfig& c) { return read_real(v, c.download_mbps); }},
      {"downloadSustainSeconds",
       [](const Json& v, NotifyConfig& c) { return read_unsigned(v, c.download_sustain_seconds); }},
      {"downloadCooldownMinutes",
       [](const Json& v, NotifyConfig& c) { return read_unsigned(v, c.download_cooldown_minutes); }},
      {"downloadText", [](const Json& v, NotifyConfig& c) { return read_strings(v, c.download_text); }},
  };
  return list;
}

// The search resumes behind the inserted text, so a replacement that itself contains the pattern
// is not expanded again. With "7%" for "{value}", "{value} of {value}" becomes "7% of 7%". The
// pattern must not be empty, because an empty one matches at every position.
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
    text.replace(pos, what.size(), with);
  return text;
}

// One metric's rule, bundled so that the three metrics share step_metric(). The reference members
// point into the NotifyState and NotifyConfig of the current step, so writes through them change
// the state even though the Metric is const. It must not outlive that step.
struct Metric {
  bool watched;
  bool below;  // the episode is the value under the threshold, not at or over it
  double value, threshold;
  std::uint64_t sustain_s, cooldown_min;
  std::optional<std::int64_t>& high_since;
  std::optional<std::int64_t>& last_sent;
  bool& alerted;
  const NotifyStrings& text;
  std::string value_text;
};

// An episode runs from the first sample outside the threshold to the first one back inside, and
// gives at most one alert. high_since holds its start, alerted whether its alert is spent, and
// last_sent carries the cooldown across episodes.
void step_metric(const Metric& m, std::int64_t now, bool suppressed, std::vector<Notification>& out) {
  if (!m.watched) return;
  // The threshold itself counts as high but not as low: with a limit of 100, a latency of 100 is
  // outside, while a download equal to its limit is not.
  const bool outside = m.below ? m.value < m.threshold : m.value >= m.threshold;
  if (!outside) {  // also a value that is not a number
    m.high_since.reset();
    m.alerted = false;
    return;
  }
  // The first sample outside only opens the episode, so even with a sustain time of 0 the alert
  // comes with the next sample at the earliest.
  if (!m.high_since) {
    m.high_since = now;
    m.alerted = false;
    return;
  }
  // Times are in milliseconds. With 30 seconds and a start at 1000, a sample at 30999 is too early
  // and one at 31000 is sustained.
  const bool sustained = now - *m.high_since >= static_cast<std::int64_t>(m.sustain_s) * 1000;
  // A cooldown of 10 minutes asks for 600000 ms since the last alert of this metric; 0 switches
  // the wait off.
  const bool cooled = m.cooldown_min == 0 || !m.last_sent ||
                      now - *m.last_sent >= static_cast<std::int64_t>(m.cooldown_min) * 60000;
  // An alert held back by the cooldown alone is not lost: alerted stays false, so a later sample
  // of the same episode can still send it.
  if (!sustained || m.alerted || !cooled) return;
  // The alert is marked as spent before suppression is looked at. One that falls due while the
  // window is active uses up its episode and starts the cooldown, and does not pop up when the
  // window loses focus.
  m.alerted = true;
  m.last_sent = now;
  if (!suppressed)
    out.push_back({m.text.title, replace_all(m.text.body, "{value}", m.value_text)});
}

}  // namespace

// Clearing the last_sent times also lifts the cooldowns. The offline branch of
// step_notifications() keeps them, so the two resets are not interchangeable.
void NotifyState::reset_metrics() {
  obstruction_high_since.reset();
  latency_high_since.reset();
  download_low_since.reset();
  obstruction_last_sent.reset();
  latency_last_sent.reset();
  download_last_sent.reset();
  obstruction_alerted = latency_alerted = download_alerted = false;
}

Result<NotifyConfig> parse_notify_config(std::string_view text) {
  PALOX_TRY_ASSIGN(const Json doc, parse_json_document(text));
  NotifyConfig config;
  const auto& list = fields();
  if (doc.is_object()) {
    // The loop follows the table, not the document: unknown keys are ignored, and with several bad
    // values the one earliest in the table is reported. A key that is present with null is not
    // treated as missing; its reader rejects it.
    for (const auto& f : list)
      if (auto it = doc.find(f.key); it != doc.end())
        PALOX_TRY(f.read(*it, config));
    return config;
  }
  if (doc.is_array()) {
    // A shorter array is accepted and the fields past its end keep their defaults, so an array of
    // the first 18 elements still parses, with the slow download rule off.
    if (doc.size() > list.size())
      return std::unexpected(utils::invalid_length(doc.size(), "struct NotifyConfig with 23 elements"));
    for (std::size_t i = 0; i < doc.size(); ++i)
      PALOX_TRY(list[i].read(doc[i], config));
    return config;
  }
  return std::unexpected(utils::invalid_type(doc, "struct NotifyConfig"));
}

// 2.5 gives "3" and -2.5 gives "-3".
std::string notify_value_text(double value) {
  if (std::isnan(value)) return "0";
  const double r = std::round(value);  // halves away from zero
  // The bound is 2^63, the first double above the 64-bit range, since the largest int64 has no
  // exact double. Casting such a value would be undefined, so it is caught here, infinity
  // included.
  if (r >= 9.2233720368547758e18) return std::to_string(std::numeric_limits<std::int64_t>::max());
  if (r <= -9.2233720368547758e18) return std::to_string(std::numeric_limits<std::int64_t>::min());
  return std::to_string(static_cast<std::int64_t>(r));
}

// 3.14159 gives "3.1"; infinities and a value that is not a number give "0.0".
std::string notify_download_text(double mbps) {
  if (!std::isfinite(mbps)) return "0.0";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", mbps);
  return text;
}

// Connectivity moves from Offline through Confirming to Online, and drops back to Offline from
// either of the other two at once. The metric rules depend only on the sample being online, so
// they already run while a return is being confirmed.
std::vector<Notification> step_notifications(const NotifyConfig& c, NotifyState& s, const NotifySample& sample,
                                             std::int64_t now) {
  std::vector<Notification> out;
  // While disabled the state is left as it is, so episodes and connectivity resume from their old
  // values once the rules are enabled again.
  if (!c.enabled) return out;
  const bool suppressed = c.only_when_inactive && c.window_active;
  bool metrics = sample.online;
  // The first sample only sets the starting point, so a start while offline announces nothing.
  if (!s.connectivity) {
    s.connectivity = sample.online ? Connectivity::Online : Connectivity::Offline;
  } else if (sample.online) {
    if (*s.connectivity == Connectivity::Offline) {
      s.connectivity = Connectivity::Confirming;
      // With 20 seconds and a first online sample at 100000 the deadline is 120000: a sample at
      // 119000 stays silent, one at 120000 announces the return. Even with 0 seconds it takes a
      // second online sample.
      s.confirm_deadline = now + static_cast<std::int64_t>(c.online_confirm_seconds) * 1000;
    } else if (*s.connectivity == Connectivity::Confirming && now >= s.confirm_deadline) {
      s.connectivity = Connectivity::Online;
      if (c.connectivity_online && !suppressed)
        out.push_back({c.online_text.title, replace_all(c.online_text.body, "{value}", "")});
    }
  } else if (*s.connectivity != Connectivity::Offline) {
    // This is also reached from Confirming, so a link that drops again before its return was
    // confirmed gives another offline notice without an online one between.
    s.connectivity = Connectivity::Offline;
    if (c.connectivity_offline && !suppressed)
      out.push_back({c.offline_text.title, replace_all(c.offline_text.body, "{value}", "")});
  }
  if (metrics) {
    step_metric({c.obstruction_high, false, sample.obstruction_percent, c.obstruction_percent,
                 c.obstruction_sustain_seconds, c.obstruction_cooldown_minutes, s.obstruction_high_since,
                 s.obstruction_last_sent, s.obstruction_alerted, c.obstruction_text,
                 notify_value_text(sample.obstruction_percent) + "%"},
                now, suppressed, out);
    step_metric({c.latency_high, false, sample.latency_ms, c.latency_ms, c.latency_sustain_seconds,
                 c.latency_cooldown_minutes, s.latency_high_since, s.latency_last_sent, s.latency_alerted,
                 c.latency_text, notify_value_text(sample.latency_ms)},
                now, suppressed, out);
    step_metric({c.download_slow, true, sample.download_mbps, c.download_mbps, c.download_sustain_seconds,
                 c.download_cooldown_minutes, s.download_low_since, s.download_last_sent, s.download_alerted,
                 c.download_text, notify_download_text(sample.download_mbps)},
                now, suppressed, out);
  } else {
    // Offline time must not count as sustained time, so the episodes end here. The last_sent times
    // stay, and a short outage does not cut a cooldown short.
    s.obstruction_high_since.reset();
    s.latency_high_since.reset();
    s.download_low_since.reset();
    s.obstruction_alerted = s.latency_alerted = s.download_alerted = false;
  }
  return out;
}

// The old flag is read under the same lock that replaces the settings, so two concurrent calls
// cannot both see the same change. Logging waits until the lock is released, which keeps a slow
// sink from blocking evaluate().
void ThresholdNotifications::configure(const NotifyConfig& config, const utils::LogSink& log) {
  bool was;
  {
    std::lock_guard lock(config_mutex_);
    was = config_.enabled;
    config_ = config;
  }
  if (was != config.enabled)
    log(fmt("[Notify] Threshold notifications {}", config.enabled ? "enabled" : "disabled"));
}

NotifyConfig ThresholdNotifications::config() const {
  std::lock_guard lock(config_mutex_);
  return config_;
}

// Works on a copy of the settings, so the config lock is free again before the state lock is
// taken. A configure() that lands in between takes effect with the next sample.
std::vector<Notification> ThresholdNotifications::evaluate(const NotifySample& sample, std::int64_t now_ms) {
  const NotifyConfig c = config();
  if (!c.enabled) return {};
  std::lock_guard lock(state_mutex_);
  return step_notifications(c, state_, sample, now_ms);
}

void deliver_notifications(shell::Notifier& notifier, const std::vector<Notification>& due, const utils::LogSink& log) {
  for (const auto& n : due) {
    if (auto shown = notifier.notify(n.title, n.body); shown)
      log(fmt("[Notify] Sent: {} \u2014 {}", n.title, n.body));
    else
      log(fmt("[Notify] Delivery failed: {}", shown.error()));
  }
}

void ThresholdNotifications::reset_metrics() {
  std::lock_guard lock(state_mutex_);
  state_.reset_metrics();
}

NotifyState ThresholdNotifications::state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

ThresholdNotifications& threshold_notifications() {
  static ThresholdNotifications* n = new ThresholdNotifications();  // the collector thread may outlive main
  return *n;
}

namespace {
std::mutex notifier_mutex;
// Callers must hold notifier_mutex, which guards the pointer in the slot. The slot is allocated
// and not freed, so a thread still running during exit finds it intact.
std::shared_ptr<shell::Notifier>& notifier_slot() {
  static auto* slot = new std::shared_ptr<shell::Notifier>();
  return *slot;
}
}  // namespace

// The default notifier is made on the first call that finds the slot empty, so passing null to
// set_collector_notifier() brings it back. The returned shared pointer keeps a notifier alive
// through a delivery even if it is replaced meanwhile.
std::shared_ptr<shell::Notifier> collector_notifier() {
  std::lock_guard lock(notifier_mutex);
  auto& slot = notifier_slot();
  if (!slot) slot = std::make_shared<shell::LibnotifyNotifier>("Palox Vozedudoz Pro");
  return slot;
}

void set_collector_notifier(std::shared_ptr<shell::Notifier> notifier) {
  std::lock_guard lock(notifier_mutex);
  notifier_slot() = std::move(notifier);
}

}  // namespace palox::collector
