/*
 * Binds command names to bodies that turn arguments into device calls or stored settings, and
 * results into JSON. Device answers go through answer_of, which keeps the device's text as it is.
 * A command that changes a setting stores it first and then resets the device channels. For a ping
 * series, router_ping_multi collects the raw answers and ping_series_summary_json reduces them to
 * latencies.
 */
#include "terminal/starlink/starlink_commands.h"

#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "terminal/starlink/device_api.h"
#include "terminal/starlink/device_requester.h"
#include "terminal/starlink/device_settings.h"

namespace palox::starlink {
namespace {

using commands::CallContext;
using commands::CommandArgs;
using commands::CommandResult;
using commands::Json;

// The pause between two pings of a series. Ten pings sleep 9 × 400 ms = 3.6 s in total, on the
// thread that runs the body.
constexpr auto kPingSpacing = std::chrono::milliseconds(400);

// The answer text becomes one JSON string value and is not parsed, so the receiver has to parse it
// itself.
CommandResult answer_of(const DeviceAnswer& answer) {
  if (!answer) return std::unexpected(answer.error().text());
  return Json(*answer);
}

// Accepts both spellings of a key and prefers the camel-case one. The result points into object
// and must not outlive it. Anything but an object gives null, so lookups can be chained without
// checking the type at each level.
const Json* member(const Json& object, const char* camel, const char* snake) {
  if (!object.is_object()) return nullptr;
  if (auto it = object.find(camel); it != object.end()) return &*it;
  if (auto it = object.find(snake); it != object.end()) return &*it;
  return nullptr;
}

// The latency of a ping answer, or null when the text holds no usable number.
Json ping_latency(const std::string& answer_text) {
  // With exceptions off, broken text yields a discarded value; that is no object, so the lookups
  // below end in null.
  const Json answer = Json::parse(answer_text, nullptr, false);
  const Json* ping = member(answer, "pingHost", "ping_host");
  const Json* result = ping ? member(*ping, "result", "result") : nullptr;
  const Json* latency = result ? member(*result, "latencyMs", "latency_ms") : nullptr;
  // Integers count as numbers too and become doubles, so 12 shows up as 12.0 in the summary. A
  // latency given as the string "NaN" ends here as null.
  if (latency == nullptr || !latency->is_number()) return nullptr;
  const double value = latency->get<double>();
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

void register_device_commands(commands::CommandRegistry& registry) {
  registry.set_body("dish_request", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    return answer_of(request_device(DeviceSlot::Dish, a.text("command")));
  });
  registry.set_body("router_request", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    return answer_of(request_device(DeviceSlot::Router, a.text("command")));
  });
  // The page's and palox-cmd's device requests start on the calling thread and are answered
  // from the completion thread, without a worker waiting in between.
  registry.set_async_body("dish_request", [](const CommandArgs& a, const CallContext&, commands::Resolver done) {
    // The callback holds its own copy of done and nothing of a, since it may run after this body
    // has returned.
    request_device_async(DeviceSlot::Dish, a.text("command"), [done](DeviceAnswer answer) { done(answer_of(answer)); });
  });
  registry.set_async_body("router_request", [](const CommandArgs& a, const CallContext&, commands::Resolver done) {
    request_device_async(DeviceSlot::Router, a.text("command"),
                         [done](DeviceAnswer answer) { done(answer_of(answer)); });
  });
  registry.set_body("is_dish_reachable", [](const CommandArgs&, const CallContext&) -> CommandResult {
    // Every failure counts as unreachable: the command itself succeeds and answers false, and the
    // error text is dropped.
    return Json(request_device(DeviceSlot::Dish, "get_device_info").has_value());
  });
  registry.set_body("is_router_reachable", [](const CommandArgs&, const CallContext&) -> CommandResult {
    return Json(request_device(DeviceSlot::Router, "get_device_info").has_value());
  });
  registry.set_body("reset_channels", [](const CommandArgs&, const CallContext&) -> CommandResult {
    reset_all_device_channels();
    return Json(nullptr);
  });
  registry.set_body("ping_host", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    return answer_of(router_ping_host_json(a.text("address")));
  });
  registry.set_body("router_ping_multi", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    const std::string address = a.text("address");
    const unsigned n = ping_series_length(a.u32("count"));
    std::vector<DeviceAnswer> answers;
    for (unsigned seq = 1; seq <= n; ++seq) {
      // Waits before each ping but the first, so the series does not end with a useless pause.
      if (seq > 1) std::this_thread::sleep_for(kPingSpacing);
      answers.push_back(router_ping_host_json(address));
      // A failed first ping settles the whole series as unreachable, so the rest is not sent.
      // Later failures do not stop it and become samples without a latency.
      if (seq == 1 && !answers.back()) break;
    }
    return Json(ping_series_summary_json(answers));
  });
}

void register_setting_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  registry.set_body("set_bind_interface", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    // Stored before the reset, so that a channel opened after the reset can find the new name; in
    // the reverse order one could be opened in between with the old name.
    set_bind_interface(a.opt_text("interface"));
    reset_all_device_channels();
    return Json(nullptr);
  });
  registry.set_body("get_bind_interface", [](const CommandArgs&, const CallContext&) -> CommandResult {
    auto name = bind_interface();
    return name ? Json(*name) : Json(nullptr);
  });
  registry.set_body("set_device_addresses", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    // Both are checked before either changes: a refused address leaves the overrides and channels alone.
    const auto dish = normalize_device_address(a.opt_text("dishAddress"));
    if (!dish) return std::unexpected(commands::invalid_args_text(a.spec().name, "dishAddress", dish.error()));
    const auto router = normalize_device_address(a.opt_text("routerAddress"));
    if (!router) return std::unexpected(commands::invalid_args_text(a.spec().name, "routerAddress", router.error()));
    // Two layers: the outer result was checked above, and the inner optional may be empty, which
    // clears the override.
    set_dish_address_override(*dish);
    set_router_address_override(*router);
    reset_all_device_channels();
    return Json(nullptr);
  });
  registry.set_body("set_connection_timeouts", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    // Both arguments are read before either is stored: if reading the second one throws, the first
    // timeout has not changed.
    const auto connect = a.unsigned_integer("connectSecs");
    const auto request = a.unsigned_integer("requestSecs");
    set_connect_timeout_secs(clamp_timeout_secs(connect));
    set_request_timeout_secs(clamp_timeout_secs(request));
    reset_all_device_channels();
    return Json(nullptr);
  });
  registry.set_body("list_network_interfaces", [](const CommandArgs&, const CallContext&) -> CommandResult {
    // Made on the first call and kept, while the interfaces themselves are listed anew each time.
    static const auto source = platform::make_system_network_interfaces();
    return Json(network_interfaces_json(*source));
  });
  (void)services;
}

}  // namespace

void register_starlink_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  register_device_commands(registry);
  register_setting_commands(registry, services);
}

unsigned ping_series_length(std::uint32_t count) {
  if (count == 0) return 1;
  return count < 10 ? count : 10;
}

// Answers 12.5, a failure and 20 give
// {"reachable":true,"samples":[{"latencyMs":12.5,"seq":1},{"latencyMs":null,"seq":2},{"latencyMs":20.0,"seq":3}]}.
// If the first one failed, samples is an empty array.
std::string ping_series_summary_json(const std::vector<DeviceAnswer>& answers) {
  Json summary = Json::object();
  Json samples = Json::array();
  // The empty test has to come first, as front() on an empty vector is undefined.
  const bool reachable = !answers.empty() && answers.front().has_value();
  if (reachable) {
    for (std::size_t i = 0; i < answers.size(); ++i) {
      Json sample = Json::object();  // keys in byte order: "latencyMs" before "seq"
      sample["latencyMs"] = answers[i] ? ping_latency(*answers[i]) : Json(nullptr);
      sample["seq"] = i + 1;
      samples.push_back(std::move(sample));
    }
  }
  summary["reachable"] = reachable;
  summary["samples"] = std::move(samples);
  return summary.dump();
}

std::string network_interfaces_json(const platform::NetworkInterfaces& source) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();  // "name" before "address"
  // A failed listing is not reported: it gives "[]", the same as a machine without a matching
  // interface.
  auto records = source.list();
  if (records) {
    std::set<std::string> seen;
    for (const auto& r : *records) {
      // Filtered before the name is noted, so an IPv6 or loopback record does not use up the name
      // of an interface whose IPv4 address follows later.
      if (r.family != platform::AddressFamily::IPv4 || r.address.starts_with("127.")) continue;
      if (!seen.insert(r.name).second) continue;
      list.push_back({{"name", r.name}, {"address", r.address}});
    }
  }
  // An interface name may hold bytes that are not UTF-8. The replace handler writes U+FFFD for
  // them, where the default one would throw.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace palox::starlink
