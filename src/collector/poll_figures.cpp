/*
 * Keeps the latest figures about dish, router, pings, outages and storage as an immutable
 * snapshot, and reads such figures out of device answers. The readers are templates over a node
 * type, so JSON documents and the client's own answer nodes go through the same code. Updates pass
 * through change(), which copies the current snapshot, edits the copy, swaps it in under the mutex
 * and then calls the listener. A reader holding an older snapshot therefore never sees it change.
 * The same mutex guards the listener and the memory of outages already counted.
 */
#include "collector/poll_figures.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "collector/status_reader_generic.h"

namespace palox::collector {

namespace {

std::int64_t wall_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The dish's alert flags as its status names them (both spellings); the snake_case name is the label.
constexpr std::array<std::pair<const char*, const char*>, 20> kDishAlerts{{
    {"motorsStuck", "motors_stuck"},
    {"thermalShutdown", "thermal_shutdown"},
    {"thermalThrottle", "thermal_throttle"},
    {"unexpectedLocation", "unexpected_location"},
    {"mastNotNearVertical", "mast_not_near_vertical"},
    {"powerSupplyThermalThrottle", "power_supply_thermal_throttle"},
    {"dbfTelemStale", "dbf_telem_stale"},
    {"lowMotorCurrent", "low_motor_current"},
    {"lowerSignalThanPredicted", "lower_signal_than_predicted"},
    {"dishWaterDetected", "dish_water_detected"},
    {"routerWaterDetected", "router_water_detected"},
    {"noEthernetLink", "no_ethernet_link"},
    {"slowEthernetSpeeds", "slow_ethernet_speeds"},
    {"slowEthernetSpeeds100", "slow_ethernet_speeds_100"},
    {"roaming", "roaming"},
    {"installPending", "install_pending"},
    {"isHeating", "is_heating"},
    {"isPowerSaveIdle", "is_power_save_idle"},
    {"obstructionMapReset", "obstruction_map_reset"},
    {"upsuRouterPortSlow", "upsu_router_port_slow"},
}};

template <class N>
std::optional<bool> flag_either(const N& object, std::string_view camel, std::string_view snake) {
  return reading::either(object, camel, snake).boolean();
}

// Converts to seconds and keeps a missing value missing: 45 ms gives 0.045.
template <class N>
std::optional<double> seconds_from_ms(const N& object, std::string_view camel, std::string_view snake) {
  auto ms = reading::number_either(object, camel, snake);
  return ms ? std::optional(*ms / 1000.0) : std::nullopt;
}

template <class N>
std::optional<double> uptime_of(const N& status) {
  N state = reading::object_either(status, "deviceState", "device_state");
  auto seconds = reading::ring_counter(reading::either(state, "uptimeS", "uptime_s"));
  return seconds ? std::optional(static_cast<double>(*seconds)) : std::nullopt;
}

template <class N>
DishFigures dish_figures(const N& status) {
  using namespace reading;
  DishFigures f;
  f.state = state_text(status);
  f.uptime_seconds = uptime_of(status);
  f.downlink_bps = number_either(status, "downlinkThroughputBps", "downlink_throughput_bps");
  f.uplink_bps = number_either(status, "uplinkThroughputBps", "uplink_throughput_bps");
  f.pop_latency_seconds = seconds_from_ms(status, "popPingLatencyMs", "pop_ping_latency_ms");
  f.pop_drop_ratio = number_either(status, "popPingDropRate", "pop_ping_drop_rate");
  // Without this object its figures keep their defaults, so unknown stays distinct from a reported
  // zero. The gps and device blocks below work the same way.
  if (N obstruction = object_either(status, "obstructionStats", "obstruction_stats"); obstruction.exists()) {
    f.obstruction_ratio = number_either(obstruction, "fractionObstructed", "fraction_obstructed");
    f.currently_obstructed = flag_either(obstruction, "currentlyObstructed", "currently_obstructed");
  }
  f.snr_above_noise_floor = flag_either(status, "isSnrAboveNoiseFloor", "is_snr_above_noise_floor");
  f.snr_persistently_low = flag_either(status, "isSnrPersistentlyLow", "is_snr_persistently_low");
  // A flag the dish leaves out is off: the device omits false values.
  N alerts = object_either(status, "alerts", "alerts");
  // The list has the same 20 entries for each status, set or not, so a cleared alert shows up as
  // false instead of vanishing.
  for (const auto& [camel, snake] : kDishAlerts)
    f.alerts.emplace_back(snake, flag_either(alerts, camel, snake).value_or(false));
  // Sorted by label, so the order does not depend on the table above.
  std::ranges::sort(f.alerts);
  if (N gps = object_either(status, "gpsStats", "gps_stats"); gps.exists()) {
    f.gps_valid = flag_either(gps, "gpsValid", "gps_valid");
    f.gps_satellites = integer_either(gps, "gpsSats", "gps_sats");
  }
  if (N device = object_either(status, "deviceInfo", "device_info"); device.exists()) {
    f.id = device.member("id").text().value_or("");
    f.hardware_version = text_either(device, "hardwareVersion", "hardware_version").value_or("");
    f.software_version = text_either(device, "softwareVersion", "software_version").value_or("");
    f.country_code = text_either(device, "countryCode", "country_code").value_or("");
  }
  return f;
}

// Takes either the wrapped wifi status or the bare status object.
template <class N>
RouterFigures router_figures(const N& document) {
  using namespace reading;
  N found = either(document, "wifiGetStatus", "wifi_get_status");
  const N s = found.exists() ? found : document;
  RouterFigures f;
  f.uptime_seconds = uptime_of(s);
  if (N clients = s.member("clients"); clients.is_array()) f.clients = static_cast<std::int64_t>(clients.size());
  f.dish_latency_seconds = seconds_from_ms(s, "dishPingLatencyMs", "dish_ping_latency_ms");
  f.pop_latency_seconds = seconds_from_ms(s, "popPingLatencyMs", "pop_ping_latency_ms");
  f.internet_latency_seconds = seconds_from_ms(s, "pingLatencyMs", "ping_latency_ms");
  f.dish_drop_ratio = number_either(s, "dishPingDropRate", "dish_ping_drop_rate");
  f.pop_drop_ratio = number_either(s, "popPingDropRate", "pop_ping_drop_rate");
  f.internet_drop_ratio = number_either(s, "pingDropRate", "ping_drop_rate");
  // Three cases: a status without an address, or with an empty one, gives false, a non-empty one
  // gives true, and a document that is not an object leaves the figure at its default. Only the
  // presence of the address is kept, not the address.
  if (s.is_object()) {
    auto wan = text_either(s, "ipv4WanAddress", "ipv4_wan_address");
    f.wan_ipv4 = wan && !wan->empty();
  }
  if (N device = object_either(s, "deviceInfo", "device_info"); device.exists()) {
    f.id = device.member("id").text().value_or("");
    f.hardware_version = text_either(device, "hardwareVersion", "hardware_version").value_or("");
    f.software_version = text_either(device, "softwareVersion", "software_version").value_or("");
  }
  return f;
}

// Looks for the outages inside the history wrapper only; a document without it gives an empty
// list.
template <class N>
std::vector<PollFigures::Outage> outages_of(const N& document) {
  using namespace reading;
  std::vector<PollFigures::Outage> out;
  N history = either(document, "dishGetHistory", "dish_get_history");
  N list = history.is_object() ? history.member("outages") : N();
  for (std::size_t i = 0; i < list.size(); ++i) {
    N o = list.at(i);
    auto cause = text_either(o, "cause", "cause");
    auto start = either(o, "startTimestampNs", "start_timestamp_ns");
    auto ns = ring_counter(either(o, "durationNs", "duration_ns"));
    // An entry needs a cause, a duration and a start: the cause is what seconds are summed under,
    // and the start is how outages_seen() recognises it again.
    if (!cause || !ns || !start.exists()) continue;
    // The start may come as text or as a number. Both end up as text, because it serves as an
    // identity and is not used in arithmetic.
    std::string start_text = start.text().value_or("");
    if (start_text.empty())
      if (auto n = ring_counter(start)) start_text = std::to_string(*n);
    // A duration of 2500000000 ns becomes 2.5 seconds.
    out.push_back({*cause, start_text, static_cast<double>(*ns) / 1e9});
  }
  return out;
}

// Outage starts remembered; the dish's history holds fewer than this.
constexpr std::size_t kRememberedOutages = 4096;

}  // namespace

const char* device_name(PolledDevice device) { return device == PolledDevice::Dish ? "dish" : "router"; }
const char* failure_name(PollFailure failure) { return failure == PollFailure::NoAnswer ? "no_answer" : "bad_answer"; }

// Starts with an empty snapshot, so snapshot() does not return null and change() has something to
// copy.
PollFigures::PollFigures() : current_(std::make_shared<PollSnapshot>()) {}

std::shared_ptr<const PollSnapshot> PollFigures::snapshot() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// The one way to a new snapshot. fn runs under mutex_, which is not recursive, so it must not call
// other methods of this class that lock. The listener is copied under the lock and called after it
// is released, so it may call snapshot() itself. One that is being replaced can still get a last
// call.
template <class Fn>
void PollFigures::change(Fn&& fn) {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<PollSnapshot>(*current_);
    fn(*next);
    next->at_ms = wall_ms();
    current_ = std::move(next);
    listener = listener_;
  }
  if (listener) listener();
}

void PollFigures::on_change(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

// Stopping drops the device figures, while the poll counters, ping figures, outage sums and
// terminal id stay. Starting only sets the flag; figures return with the next answers.
void PollFigures::set_collecting(bool collecting) {
  change([&](PollSnapshot& s) {
    s.collecting = collecting;
    if (collecting) return;
    // A stopped collector polls nothing: no figures stand for the terminal any more.
    s.dish_answered = s.router_answered = false;
    s.dish.reset();
    s.router.reset();
  });
}

void PollFigures::set_terminal(const std::string& id) {
  change([&](PollSnapshot& s) { s.terminal_id = id; });
}

void PollFigures::dish_answered(DishFigures figures, double seconds) {
  change([&](PollSnapshot& s) {
    // The power comes from the history answers, which keep their own pace.
    if (s.dish && !figures.power_watts) figures.power_watts = s.dish->power_watts;
    s.dish_answered = true;
    // Has to come before the move below, which empties figures. An answer without an id keeps the
    // terminal known so far.
    if (!figures.id.empty()) s.terminal_id = figures.id;
    s.dish = std::move(figures);
    ++s.dish_polls.polls;
    s.dish_polls.last_poll_seconds = seconds;
  });
}

void PollFigures::power_read(std::optional<double> watts) {
  change([&](PollSnapshot& s) {
    // A reading that arrives without current dish figures is dropped, and an empty one clears the
    // stored power.
    if (s.dish) s.dish->power_watts = watts;
  });
}

void PollFigures::router_answered(RouterFigures figures, double seconds) {
  change([&](PollSnapshot& s) {
    s.router_answered = true;
    s.router = std::move(figures);
    ++s.router_polls.polls;
    s.router_polls.last_poll_seconds = seconds;
  });
}

// polls counts answers and failures alike, so 10 polls with 2 no_answer and 1 bad_answer mean 7
// good ones. The time of the failed attempt is recorded too.
void PollFigures::poll_failed(PolledDevice device, PollFailure failure, double seconds) {
  change([&](PollSnapshot& s) {
    DeviceCounters& c = device == PolledDevice::Dish ? s.dish_polls : s.router_polls;
    ++c.polls;
    ++(failure == PollFailure::NoAnswer ? c.no_answer : c.bad_answer);
    c.last_poll_seconds = seconds;
    // The router is asked only after a dish answer: with the dish gone its figures are unknown too.
    if (device == PolledDevice::Dish) {
      s.dish_answered = s.router_answered = false;
      s.dish.reset();
      s.router.reset();
    } else {
      s.router_answered = false;
      s.router.reset();
    }
  });
}

// Rebuilds the list from this cycle's results. A target whose key is known carries on its
// counters, even under a new address; a target missing from the results disappears together with
// its counters.
void PollFigures::pings_done(const std::vector<PingSample>& results) {
  change([&](PollSnapshot& s) {
    std::vector<PingTargetFigures> next;
    next.reserve(results.size());
    for (const PingSample& r : results) {
      auto old = std::ranges::find(s.pings, r.target_key, &PingTargetFigures::key);
      PingTargetFigures t = old != s.pings.end() ? *old : PingTargetFigures{};
      t.key = r.target_key;
      t.address = r.address;
      t.location = r.location;
      t.service = r.service;
      t.at_ms = r.timestamp;
      // sent includes the lost ones. After 9 sent and 1 lost, another failure gives 10 and 2.
      ++t.sent;
      // A success without a latency counts as lost. A loss also clears the latency, so no old
      // value stands beside it.
      if (r.success && r.latency_ms) t.latency_seconds = *r.latency_ms / 1000.0;
      else {
        ++t.lost;
        t.latency_seconds.reset();
      }
      next.push_back(std::move(t));
    }
    std::ranges::sort(next, {}, &PingTargetFigures::key);
    s.pings = std::move(next);
  });
}

// The dish repeats its outage history, so the same outage arrives many times and its start tells
// whether it was counted. The first call only remembers the starts: those outages are not added to
// the sums, and counting begins with ones seen later.
void PollFigures::outages_seen(const std::vector<Outage>& outages) {
  // Points into the caller's list, which stays valid for the whole call.
  std::vector<const Outage*> fresh;
  {
    std::lock_guard lock(mutex_);
    for (const Outage& o : outages) {
      if (std::ranges::find(outage_starts_, o.start) != outage_starts_.end()) continue;
      // The oldest start is at the front and goes first, which bounds the memory.
      if (outage_starts_.size() >= kRememberedOutages) outage_starts_.erase(outage_starts_.begin());
      // Remembered at once, so a start that occurs twice in the same list is counted once.
      outage_starts_.push_back(o.start);
      if (outages_seeded_) fresh.push_back(&o);
    }
    const bool first = !outages_seeded_;
    outages_seeded_ = true;
    // A repeat with nothing new publishes no snapshot and does not wake the listener. The first
    // call publishes even when it has nothing to add.
    if (fresh.empty() && !first) return;
  }
  // change() takes mutex_ itself, so the lock above must be released by now.
  change([&](PollSnapshot& s) {
    // Seconds add up per cause: 2.5 and later 1.5 with the same cause give 4.
    for (const Outage* o : fresh) s.outage_seconds[o->cause] += o->seconds;
  });
}

void PollFigures::samples_written(std::uint64_t rows) {
  // Adds to a running total, so rows is the size of this write, not the total so far.
  change([&](PollSnapshot& s) { s.samples_written += rows; });
}

void PollFigures::store_size(std::optional<std::uint64_t> bytes) {
  // Replaces the last size; an empty value marks it as unknown.
  change([&](PollSnapshot& s) { s.store_bytes = bytes; });
}

// The JSON overloads wrap a pointer to the document in a node, and the AnswerNode overloads pass
// theirs on unchanged. A change to a reading rule belongs in the shared template, so that both
// sources stay alike.
DishFigures read_dish_figures(const nlohmann::json& status) { return dish_figures(reading::JsonNode(&status)); }
DishFigures read_dish_figures(const starlink::AnswerNode& status) { return dish_figures(status); }
RouterFigures read_router_figures(const nlohmann::json& document) {
  return router_figures(reading::JsonNode(&document));
}
RouterFigures read_router_figures(const starlink::AnswerNode& document) { return router_figures(document); }
std::vector<PollFigures::Outage> read_outages(const nlohmann::json& document) {
  return outages_of(reading::JsonNode(&document));
}
std::vector<PollFigures::Outage> read_outages(const starlink::AnswerNode& document) { return outages_of(document); }

}  // namespace palox::collector
