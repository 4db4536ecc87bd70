/*
 * Turns a device answer into samples, rows and small structs through templates that ask a node N
 * for members, types and values. The lookup helpers settle key spelling and type, so the readers
 * above them work with absent values instead of errors. A default-constructed N stands for an
 * absent node and is what a failed lookup returns. power() and history_series() share one ring
 * convention: `current` is read as the count of values written so far, so slot (current - 1) % n
 * is the newest. JsonNode borrows its value, so the parsed document must outlive the view.
 */
#pragma once
// The readers of status_reader.h written once for both kinds of answer: parsed JSON text
// (through JsonNode) and a decoded message (starlink::AnswerNode, which shows each value as
// the JSON text would). Only the collector's readers (status_reader.cpp, poll_figures.cpp) include this.
#include <charconv>
#include <limits>

#include "collector/status_reader.h"

namespace palox::collector::reading {

// A view of one JSON value with AnswerNode's reading interface.
class JsonNode {
 public:
  explicit JsonNode(const Json* value = nullptr) : value_(value) {}
  const Json* get() const { return value_; }
  // A key holding JSON null exists; a null pointer is what marks an absent value.
  bool exists() const { return value_ != nullptr; }
  bool is_object() const { return value_ && value_->is_object(); }
  bool is_array() const { return value_ && value_->is_array(); }
  bool is_number() const { return value_ && value_->is_number(); }
  bool is_text() const { return value_ && value_->is_string(); }
  bool is_boolean() const { return value_ && value_->is_boolean(); }
  JsonNode member(std::string_view key) const {
    if (!is_object()) return JsonNode();
    auto it = value_->find(key);
    return it == value_->end() ? JsonNode() : JsonNode(&*it);
  }
  std::optional<double> number() const {
    return is_number() ? std::optional(value_->get<double>()) : std::nullopt;
  }
  // nlohmann/json keeps non-negative integers of a parsed text as unsigned, and
  // get<std::int64_t>() would wrap a large one, so that case is range-checked: 9223372036854775807
  // passes, 9223372036854775808 gives none. A float such as 8.0 is no integer here.
  std::optional<std::int64_t> signed_integer() const {
    if (!value_ || !value_->is_number_integer()) return std::nullopt;
    if (!value_->is_number_unsigned()) return value_->get<std::int64_t>();
    const auto u = value_->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // A non-negative value that was stored as signed gives none here, which is why ring_counter()
  // tries signed_integer() next.
  std::optional<std::uint64_t> unsigned_integer() const {
    if (!value_ || !value_->is_number_unsigned()) return std::nullopt;
    return value_->get<std::uint64_t>();
  }
  std::optional<std::string> text() const {
    return is_text() ? std::optional(value_->get<std::string>()) : std::nullopt;
  }
  std::optional<bool> boolean() const { return is_boolean() ? std::optional(value_->get<bool>()) : std::nullopt; }
  std::size_t size() const { return is_array() ? value_->size() : 0; }
  // The bound check is needed because operator[] on a const Json array is undefined past the end.
  // size() is 0 for a non-array, so that gives an absent node too.
  JsonNode at(std::size_t i) const { return i < size() ? JsonNode(&(*value_)[i]) : JsonNode(); }

 private:
  const Json* value_;
};

// Presence decides, not type: with null under the camelCase key and 5 under the snake_case key
// this returns the null, while number_either() goes on and returns 5.
template <class N>
N either(const N& object, std::string_view camel, std::string_view snake) {
  if (!object.is_object()) return N();
  if (N found = object.member(camel); found.exists()) return found;
  return object.member(snake);
}

// The first spelling that holds an object.
template <class N>
N object_either(const N& object, std::string_view camel, std::string_view snake) {
  if (!object.is_object()) return N();
  for (auto key : {camel, snake})
    if (N found = object.member(key); found.is_object()) return found;
  return N();
}

// The value under the first spelling that holds a number, as a real.
template <class N>
std::optional<double> number_either(const N& object, std::string_view camel, std::string_view snake) {
  if (!object.is_object()) return std::nullopt;
  for (auto key : {camel, snake})
    if (N found = object.member(key); found.is_number()) return found.number();
  return std::nullopt;
}

// An empty text counts as found and ends the search.
template <class N>
std::optional<std::string> text_either(const N& object, std::string_view camel, std::string_view snake) {
  if (!object.is_object()) return std::nullopt;
  for (auto key : {camel, snake})
    if (N found = object.member(key); found.is_text()) return found.text();
  return std::nullopt;
}

// The first spelling that holds a number; an integer that fits, else none.
template <class N>
std::optional<std::int64_t> integer_either(const N& object, std::string_view camel, std::string_view snake) {
  if (!object.is_object()) return std::nullopt;
  for (auto key : {camel, snake}) {
    N found = object.member(key);
    if (!found.is_number()) continue;
    // The first number settles the result: with 8.5 under camelCase and 8 under snake_case the
    // answer is none, not 8.
    return found.signed_integer();  // none for a fraction or out of range
  }
  return std::nullopt;
}

// Keeps the length and the position of the elements, so that one index means the same second in
// each column of history_series(): [5, null, 7] gives 5, 0, 7.
template <class N>
std::vector<double> reals(const N& array) {
  std::vector<double> values;
  const std::size_t n = array.size();
  values.reserve(n);
  for (std::size_t i = 0; i < n; ++i) values.push_back(array.at(i).number().value_or(0.0));
  return values;
}

// Tries the number forms first, then text, since protobuf's JSON mapping writes 64-bit integers as
// strings.
template <class N>
std::optional<std::uint64_t> ring_counter(const N& value) {
  if (!value.exists()) return std::nullopt;
  if (auto u = value.unsigned_integer()) return u;
  if (auto i = value.signed_integer()) return *i >= 0 ? std::optional(static_cast<std::uint64_t>(*i)) : std::nullopt;
  auto text_value = value.text();
  if (!text_value) return std::nullopt;
  // A view into text_value, which has to stay in scope until the parse is done.
  std::string_view text = *text_value;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t parsed = 0;
  // from_chars takes no sign for an unsigned type, so "-1" and "++1" fail. The `end` test turns
  // away "12a", and a number beyond 64 bits comes back as an error code. "+42" gives 42.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return parsed;
}

// A document without the wrapper key is taken to be the status itself, so callers can pass either
// form.
template <class N>
N status_object(const N& document) {
  if (N status = either(document, "dishGetStatus", "dish_get_status"); status.exists()) return status;
  return document;
}

// Missing throughput, latency and drop rate become 0, while satellites and obstruction stay as a
// new sample has them. 25,000,000 bit/s gives 25 Mbit/s, and a drop rate of 0.02 gives 2 per cent.
template <class N>
VozedudozSample dish_sample(const N& status, std::int64_t now_ms) {
  VozedudozSample sample;
  sample.timestamp = now_ms;
  sample.download = number_either(status, "downlinkThroughputBps", "downlink_throughput_bps").value_or(0) / 1e6;
  sample.upload = number_either(status, "uplinkThroughputBps", "uplink_throughput_bps").value_or(0) / 1e6;
  sample.latency = number_either(status, "popPingLatencyMs", "pop_ping_latency_ms").value_or(0);
  sample.drop_rate = number_either(status, "popPingDropRate", "pop_ping_drop_rate").value_or(0) * 100.0;
  if (N gps = object_either(status, "gpsStats", "gps_stats"); gps.exists())
    sample.satellites = integer_either(gps, "gpsSats", "gps_sats");
  if (N obstruction = object_either(status, "obstructionStats", "obstruction_stats"); obstruction.exists())
    if (auto fraction = number_either(obstruction, "fractionObstructed", "fraction_obstructed"))
      sample.obstruction = *fraction * 100.0;
  return sample;
}

// The checks run in order of precedence: a terminal both disabled and obstructed reads DISABLED.
// Missing fields match nothing, so an empty status reads ONLINE.
template <class N>
std::string state_text(const N& status) {
  std::optional<std::string> update_state;
  // The mere presence of the top-level key rules out the nested stats, even when its value is not
  // a text; update_state then stays empty and is unequal to "REBOOTING".
  if (either(status, "softwareUpdateState", "software_update_state").exists()) {
    update_state = text_either(status, "softwareUpdateState", "software_update_state");
  } else if (N stats = object_either(status, "softwareUpdateStats", "software_update_stats"); stats.exists()) {
    update_state = text_either(stats, "softwareUpdateState", "software_update_state");
  }
  if (update_state == "REBOOTING") return "REBOOTING";
  // Any text other than "OKAY" counts, an empty one too; a missing or non-text code does not.
  if (auto code = text_either(status, "disablementCode", "disablement_code"); code && *code != "OKAY")
    return "DISABLED";
  if (N obstruction = object_either(status, "obstructionStats", "obstruction_stats"); obstruction.exists()) {
    if (N now = either(obstruction, "currentlyObstructed", "currently_obstructed"); now.boolean().value_or(false))
      return "OBSTRUCTED";
  }
  return "ONLINE";
}

template <class N>
DeviceInfo device_info(const N& status) {
  DeviceInfo info;
  N device = object_either(status, "deviceInfo", "device_info");
  if (!device.exists()) return info;
  if (auto id = device.member("id").text(); id && !id->empty()) info.id = std::move(*id);
  info.software_version = text_either(device, "softwareVersion", "software_version");
  return info;
}

// Unlike in dish_sample(), absent figures stay absent instead of becoming 0, and drop rates are
// passed on as received, without the factor of 100.
template <class N>
RouterMetricRow router_metrics(const N& document, std::int64_t now_ms) {
  N found = either(document, "wifiGetStatus", "wifi_get_status");
  const N s = found.exists() ? found : document;
  RouterMetricRow row;
  row.timestamp = now_ms;
  row.dish_latency = number_either(s, "dishPingLatencyMs", "dish_ping_latency_ms");
  row.pop_latency = number_either(s, "popPingLatencyMs", "pop_ping_latency_ms");
  row.pop_ipv6_latency = number_either(s, "popIpv6PingLatencyMs", "pop_ipv6_ping_latency_ms");
  row.internet_latency = number_either(s, "pingLatencyMs", "ping_latency_ms");
  row.dish_drop = number_either(s, "dishPingDropRate", "dish_ping_drop_rate");
  row.pop_drop = number_either(s, "popPingDropRate", "pop_ping_drop_rate");
  row.pop_ipv6_drop = number_either(s, "popIpv6PingDropRate", "pop_ipv6_ping_drop_rate");
  row.internet_drop = number_either(s, "pingDropRate", "ping_drop_rate");
  return row;
}

template <class N>
std::optional<double> power(const N& document) {
  N history = either(document, "dishGetHistory", "dish_get_history");
  if (!history.exists()) return std::nullopt;
  N values = either(history, "powerIn", "power_in");
  if (!values.is_array() || values.size() == 0) return std::nullopt;
  const std::uint64_t n = values.size();
  const auto current = history.is_object() ? ring_counter(history.member("current")) : std::nullopt;
  const std::uint64_t c = current.value_or(n);
  // With n = 5 and current = 12 the newest value sits in slot 11 % 5 = 1. A missing counter counts
  // as n, which gives the last slot; 0 is handled apart because c - 1 would wrap around in
  // unsigned arithmetic.
  const std::uint64_t index = c == 0 ? n - 1 : (c - 1) % n;
  const auto value = values.at(static_cast<std::size_t>(index)).number();
  // In this form the test refuses NaN along with zero and negative values.
  if (!value || !(*value > 0)) return std::nullopt;
  return value;
}

// The download column is required and fixes the length n; without it, or when it is empty, the
// series is empty. The other columns are optional.
template <class N>
std::vector<VozedudozSample> history_series(const N& document, std::int64_t now_ms) {
  std::vector<VozedudozSample> series;
  N history = either(document, "dishGetHistory", "dish_get_history");
  if (!history.is_object()) return series;
  N down_values = either(history, "downlinkThroughputBps", "downlink_throughput_bps");
  if (!down_values.is_array()) return series;
  const auto down = reals(down_values);
  const std::size_t n = down.size();
  if (n == 0) return series;
  // A column whose length differs from n is left out whole: its slots could not be matched to the
  // same seconds, and a shorter one would be read past its end. The sample fields then keep their
  // defaults.
  auto column = [&](std::string_view camel, std::string_view snake) -> std::optional<std::vector<double>> {
    N values = either(history, camel, snake);
    if (!values.is_array() || values.size() != n) return std::nullopt;
    return reals(values);
  };
  const auto up = column("uplinkThroughputBps", "uplink_throughput_bps");
  const auto lat = column("popPingLatencyMs", "pop_ping_latency_ms");
  const auto drop = column("popPingDropRate", "pop_ping_drop_rate");
  const auto pow = column("powerIn", "power_in");
  const std::uint64_t c = ring_counter(history.member("current")).value_or(n);
  series.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // c % n is the slot after the newest, thus the oldest. With n = 5 and c = 12, i = 0 to 4
    // visits slots 2, 3, 4, 0, 1 and ends on the one power() picks. Reducing c first keeps the sum
    // from overflowing for a huge counter.
    const std::size_t k = static_cast<std::size_t>((c % n + i) % n);
    VozedudozSample s;
    // One second per slot: with n = 5 the first sample is at now_ms - 4000, the last at now_ms.
    s.timestamp = now_ms - static_cast<std::int64_t>(n - 1 - i) * 1000;
    s.download = down[k] / 1e6;
    if (up) s.upload = (*up)[k] / 1e6;
    if (lat) s.latency = (*lat)[k];
    if (drop) s.drop_rate = (*drop)[k] * 100.0;
    if (pow) s.power = (*pow)[k];
    series.push_back(std::move(s));
  }
  return series;
}

// Unwraps up to two levels, the answer's wrapper key and then `lla`, and stays at the current
// level when a key is missing. An `lla` that is not an object gives three absent figures.
template <class N>
LocationFix location(const N& document) {
  N place = document;
  if (document.is_object()) {
    for (auto key : {"dishGetLocation", "dish_get_location", "getLocation", "get_location"}) {
      if (N found = document.member(key); found.exists()) {
        place = found;
        break;
      }
    }
  }
  if (place.is_object()) {
    if (N lla = place.member("lla"); lla.exists()) place = lla;
  }
  LocationFix fix;
  // The pairs are a short and a long name here, tried in that order; a non-number under `lat`
  // leads on to `latitude`.
  fix.latitude = number_either(place, "lat", "latitude");
  fix.longitude = number_either(place, "lon", "longitude");
  fix.altitude = number_either(place, "alt", "altitude");
  return fix;
}

}  // namespace palox::collector::reading
