/*
 * Binds the generic readers of the reading namespace to two forms of a device answer: parsed JSON,
 * wrapped in a JsonNode view, and the decoded message node, passed straight on. The functions hold
 * no state and do no reading of their own; both overloads of a reader reach the same template, so
 * a change there alters both results together.
 */
#include "collector/status_reader.h"

#include "collector/status_reader_generic.h"

namespace palox::collector {

using reading::JsonNode;

// The pointer points into `object`. It is null when `object` is not an object or has neither key,
// but not for a key that holds JSON null.
const Json* find_either(const Json& object, std::string_view camel, std::string_view snake) {
  return reading::either(JsonNode(&object), camel, snake).get();
}

std::optional<double> json_number_either_key(const Json& object, std::string_view camel, std::string_view snake) {
  return reading::number_either(JsonNode(&object), camel, snake);
}

std::vector<double> json_array_to_f64_list(const Json& array) { return reading::reals(JsonNode(&array)); }

// The dereference cannot meet null: status_object() falls back to the view of `document` itself.
// The reference is valid as long as `document` is.
const Json& dish_status_object(const Json& document) { return *reading::status_object(JsonNode(&document)).get(); }

VozedudozSample read_dish_sample(const Json& status, std::int64_t now_ms) {
  return reading::dish_sample(JsonNode(&status), now_ms);
}

std::string dish_state_text(const Json& status) { return reading::state_text(JsonNode(&status)); }

DeviceInfo read_device_info(const Json& status) { return reading::device_info(JsonNode(&status)); }

RouterMetricRow read_router_metrics(const Json& document, std::int64_t now_ms) {
  return reading::router_metrics(JsonNode(&document), now_ms);
}

// A null pointer is accepted: it becomes a view that does not exist, which gives none.
std::optional<std::uint64_t> read_ring_counter(const Json* value) { return reading::ring_counter(JsonNode(value)); }

std::optional<double> history_power(const Json& document) { return reading::power(JsonNode(&document)); }

std::vector<VozedudozSample> extract_history_series(const Json& document, std::int64_t now_ms) {
  return reading::history_series(JsonNode(&document), now_ms);
}

LocationFix read_location(const Json& document) { return reading::location(JsonNode(&document)); }

Node dish_status_object(const Node& document) { return reading::status_object(document); }
VozedudozSample read_dish_sample(const Node& status, std::int64_t now_ms) { return reading::dish_sample(status, now_ms); }
std::string dish_state_text(const Node& status) { return reading::state_text(status); }
DeviceInfo read_device_info(const Node& status) { return reading::device_info(status); }
RouterMetricRow read_router_metrics(const Node& document, std::int64_t now_ms) {
  return reading::router_metrics(document, now_ms);
}
std::optional<double> history_power(const Node& document) { return reading::power(document); }
std::vector<VozedudozSample> extract_history_series(const Node& document, std::int64_t now_ms) {
  return reading::history_series(document, now_ms);
}
LocationFix read_location(const Node& document) { return reading::location(document); }

}  // namespace palox::collector
