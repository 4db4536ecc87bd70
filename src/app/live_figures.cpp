/*
 * Turns the collector's latest snapshot into the figures MQTT publishes and finds the user's name
 * for a terminal. Each snapshot is laid over the previously known figures, so identity carries
 * over while measurements are replaced.
 */
#include "app/live_figures.h"

#include <mutex>

#include "collector/collector_state.h"

namespace palox::app {
namespace {

std::optional<double> scaled(const std::optional<double>& v, double factor) {
  if (!v) return std::nullopt;
  return *v * factor;
}

}  // namespace

// Starts from `known`, then clears every measurement so that a value missing from this poll is not
// published as an old one. Identity fields change only when the snapshot has a non-empty value.
mqtt::TerminalFigures mqtt_figures_from(const collector::PollSnapshot& snap, const mqtt::TerminalFigures& known) {
  mqtt::TerminalFigures f = known;
  if (!snap.terminal_id.empty()) f.terminal_id = snap.terminal_id;
  f.connected = snap.dish_answered && snap.dish.has_value();
  f.state.reset();
  f.latency_ms = f.download_mbps = f.upload_mbps = f.power_w = f.obstruction_percent = f.drop_percent = f.uptime_s =
      std::nullopt;
  f.gps_satellites.reset();
  if (!f.connected) {
    // The alert names are kept and set to false, so alerts raised earlier do not stay on while the
    // terminal is away.
    for (auto& alert : f.alerts) alert.second = false;
    return f;
  }
  const auto& d = *snap.dish;
  if (!d.id.empty()) f.terminal_id = d.id;
  if (!d.hardware_version.empty()) f.model = d.hardware_version;
  if (!d.software_version.empty()) f.software_version = d.software_version;
  if (!d.state.empty()) f.state = d.state;
  // Seconds become milliseconds (0.045 to 45), bits per second megabits (150000000 to 150) and
  // ratios percent (0.02 to 2); an absent value stays absent.
  f.latency_ms = scaled(d.pop_latency_seconds, 1000.0);
  f.download_mbps = scaled(d.downlink_bps, 1e-6);
  f.upload_mbps = scaled(d.uplink_bps, 1e-6);
  f.power_w = d.power_watts;
  f.obstruction_percent = scaled(d.obstruction_ratio, 100.0);
  f.drop_percent = scaled(d.pop_drop_ratio, 100.0);
  f.uptime_s = d.uptime_seconds;
  f.gps_satellites = d.gps_satellites;
  f.alerts = d.alerts;
  return f;
}

std::string own_terminal_name(const nlohmann::json& settings, const std::string& terminal_id) {
  if (terminal_id.empty() || !settings.is_object()) return {};
  const auto devices = settings.find("devices");
  if (devices == settings.end() || !devices->is_object()) return {};
  const auto entry = devices->find(terminal_id);
  if (entry == devices->end() || !entry->is_object()) return {};
  const auto name = entry->find("name");
  if (name == entry->end() || !name->is_string()) return {};
  const auto& text = name->get_ref<const std::string&>();
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // A non-blank character is known to exist here, so the second search succeeds: "  Roof " gives
  // first 2, last 5 and length 4.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<mqtt::TerminalFigures> mqtt_figures_of_last_poll() {
  static std::mutex mutex;
  static mqtt::TerminalFigures known;  // the last identity, kept while the terminal is away
  const auto snap = collector::collector_state().figures.snapshot();
  // Guards the update of `known` and the copy returned from it, as both use the same static
  // object.
  std::lock_guard lock(mutex);
  if (snap) known = mqtt_figures_from(*snap, known);
  if (known.terminal_id.empty()) return std::nullopt;
  return known;
}

}  // namespace palox::app
