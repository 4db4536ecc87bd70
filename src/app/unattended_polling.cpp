/*
 * Turns the stored settings file into process-wide device settings, a ping target list and a
 * collection start. keep_terminal_polled reads the file on each call, but applies the device
 * settings and seeds the targets once per process. The small member readers treat a missing,
 * mistyped or empty value as absent, so a damaged file leads to defaults and not to a failed
 * start.
 */
#include "app/unattended_polling.h"

#include <algorithm>
#include <mutex>

#include "collector/collector_commands.h"
#include "collector/collector_state.h"
#include "network_tools/route/ping_target_file.h"
#include "terminal/starlink/device_api.h"
#include "terminal/starlink/device_settings.h"
#include "utils/log.h"
#include "utils/read_file.h"

namespace palox::app {

namespace {

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// Takes only a positive whole number: 1500 is used, while 0, -5, 1500.0 and "1500" all give the
// fallback.
std::uint64_t whole_member(const nlohmann::json& object, const char* key, std::uint64_t fallback) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() == 0) return fallback;
  return it->get<std::uint64_t>();
}

bool flag_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// An absent section becomes an empty object, so the readers above can be called on the result
// without a check.
nlohmann::json object_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? *it : nlohmann::json::object();
}

// As the page's start-up sends them; a refused value keeps the default, with a line on the log.
void apply_device_settings(const nlohmann::json& network) {
  using namespace starlink;
  if (flag_member(network, "bindInterfaceEnabled"))
    set_bind_interface(text_member(network, "bindInterface").value_or("en0"));
  // Both addresses are checked before either is set, so one refused address keeps the other from
  // being applied too.
  const auto dish = normalize_device_address(text_member(network, "dishAddress"));
  const auto router = normalize_device_address(text_member(network, "routerAddress"));
  if (dish && router) {
    set_dish_address_override(*dish);
    set_router_address_override(*router);
  } else {
    utils::log_line("[App] Stored device address refused, the default stays in force: " +
                    (dish ? router.error() : dish.error()));
  }
  // The default replaces an unusable value before the clamp, so a stored 0 gives the default and
  // not the nearest limit.
  set_connect_timeout_secs(clamp_timeout_secs(whole_member(network, "connectTimeoutSecs", kDefaultConnectTimeoutSecs)));
  set_request_timeout_secs(clamp_timeout_secs(whole_member(network, "requestTimeoutSecs", kDefaultRequestTimeoutSecs)));
  // Comes after all the settings above, and runs even when the addresses were refused, since the
  // interface or time-outs may have changed.
  reset_all_device_channels();
}

}  // namespace

std::vector<collector::PingTarget> stored_ping_targets(const std::filesystem::path& app_data,
                                                       const nlohmann::json& settings) {
  std::vector<collector::PingTarget> targets;
  // The file the page's save_ping_targets writes; none yet is no error.
  if (auto text = route::PingTargetFile(app_data).load()) {
    // With exceptions off, broken text gives a discarded value, which is not an object, and the
    // list stays empty.
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_object() && parsed.contains("targets"))
      if (auto read = collector::parse_ping_targets(parsed["targets"].dump())) targets = std::move(*read);
  }
  if (auto custom = settings.find("customPingTargets"); custom != settings.end() && custom->is_array()) {
    for (const auto& c : *custom) {
      auto address = text_member(c, "address");
      // Saved targets are already in the list and win over a custom one with the same address
      // text: saved A with custom A, B, B gives A, B. An entry that is no object or has no address
      // is skipped.
      if (!address || std::ranges::any_of(targets, [&](const auto& t) { return t.address == *address; })) continue;
      targets.push_back({*address, *address, std::nullopt, text_member(c, "label").value_or(*address)});
    }
  }
  return targets;
}

nlohmann::json read_stored_settings(const std::filesystem::path& app_data) {
  // Read at every start, with or without a page: an earlier version's file is narrowed here too.
  auto text = utils::read_own_file(app_data / "config.json");
  if (!text) return nlohmann::json::object();
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

utils::Status keep_terminal_polled(const commands::Services& services) {
  static std::once_flag applied;
  const nlohmann::json settings = read_stored_settings(services.paths.app_data);
  // Callers that arrive together wait here until the first has finished, so no collection starts
  // before the device settings are in place.
  std::call_once(applied, [&] {
    apply_device_settings(object_member(settings, "network"));
    // A page that opens later hands its own list, which replaces these.
    collector::CollectorState& state = collector::collector_state();
    // A list that is already there, such as one from a page, is kept.
    if (state.ping_targets.get().empty()) state.ping_targets.set(stored_ping_targets(services.paths.app_data, settings));
  });
  collector::CollectionStart start;
  // Read outside the once block, so a later call passes the interval stored at that time.
  start.poll_ms = whole_member(object_member(settings, "polling"), "vozedudozMs", collector::kDefaultPollMs);
  start.router_absent = flag_member(object_member(settings, "network"), "routerAbsent");
  return collector::start_collection(start, services);
}

}  // namespace palox::app
