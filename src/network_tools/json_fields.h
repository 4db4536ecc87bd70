#pragma once
// Writing the tools' result records: compact JSON, keys in a fixed order, absent values as null.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace palox::network_tools {

using OrderedJson = nlohmann::ordered_json;

template <typename T>
OrderedJson or_null(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

inline std::string compact(const OrderedJson& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace palox::network_tools
