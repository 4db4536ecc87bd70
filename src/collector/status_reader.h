#pragma once
// Readers of the device answers (protobuf JSON mapping). Every key is looked up in its
// camelCase spelling first, then in its snake_case spelling; malformed parts never fail,
// they give absent values. Each reader takes the parsed JSON text or the decoded answer
// itself (starlink::AnswerNode) and reads the same from both.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "collector/records.h"
#include "terminal/starlink/device_answer.h"

namespace palox::collector {

using Json = nlohmann::json;

// The member under the first spelling that exists, or null.
const Json* find_either(const Json& object, std::string_view camel, std::string_view snake);
// The value under the first spelling that holds a number, as a real.
std::optional<double> json_number_either_key(const Json& object, std::string_view camel, std::string_view snake);
// Each element that is a number as a real, anything else as 0.
std::vector<double> json_array_to_f64_list(const Json& array);

// `dishGetStatus` / `dish_get_status`, or the whole document.
const Json& dish_status_object(const Json& document);
// One sample from a status object: throughput in Mbit/s, drop rate and obstruction in per cent.
VozedudozSample read_dish_sample(const Json& status, std::int64_t now_ms);
// "REBOOTING", "DISABLED", "OBSTRUCTED" or "ONLINE".
std::string dish_state_text(const Json& status);

struct DeviceInfo {
  std::optional<std::string> id;                // only a non-empty text
  std::optional<std::string> software_version;  // any text, also empty
};
DeviceInfo read_device_info(const Json& status);

// `wifiGetStatus` / `wifi_get_status`, or the whole document, read into one row.
RouterMetricRow read_router_metrics(const Json& document, std::int64_t now_ms);

// A non-negative integer or a text of decimal digits with an optional "+".
std::optional<std::uint64_t> read_ring_counter(const Json* value);
// The newest positive `powerIn` value of a history answer.
std::optional<double> history_power(const Json& document);
// Per-second samples of the history ring, oldest first, the newest at now_ms.
std::vector<VozedudozSample> extract_history_series(const Json& document, std::int64_t now_ms);

struct LocationFix {
  std::optional<double> latitude, longitude, altitude;
};
LocationFix read_location(const Json& document);

using Node = starlink::AnswerNode;
Node dish_status_object(const Node& document);
VozedudozSample read_dish_sample(const Node& status, std::int64_t now_ms);
std::string dish_state_text(const Node& status);
DeviceInfo read_device_info(const Node& status);
RouterMetricRow read_router_metrics(const Node& document, std::int64_t now_ms);
std::optional<double> history_power(const Node& document);
std::vector<VozedudozSample> extract_history_series(const Node& document, std::int64_t now_ms);
LocationFix read_location(const Node& document);

}  // namespace palox::collector
