/*
 * Builds the reader's error texts from a JSON value or from parts the caller supplies. The public
 * overloads for the two JSON value types lead to one template each, so both give the same wording.
 * describe names the value found, using quote_text for strings and float_text for floating-point
 * numbers, and invalid_type_of sets that name into the full sentence.
 */
#include "utils/json_errors.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace palox::utils {
namespace {

template <class J>
std::string describe(const J& v) {
  // Both JSON value types share one value_t enumeration, so these labels serve ordered_json as
  // well.
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "unit value";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.template get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(v.template get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(v.template get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + float_text(v.template get<double>()) + "`";
    case nlohmann::json::value_t::string: return "string " + quote_text(v.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::binary: return "byte array";
    case nlohmann::json::value_t::discarded: break;
  }
  return "unit value";
}

template <class J>
std::string invalid_type_of(const J& found, std::string_view expected) {
  // Null is caught here because describe would call it "unit value".
  std::string what = found.is_null() ? std::string("null") : describe(found);
  return "invalid type: " + what + ", expected " + std::string(expected);
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) { return describe(value); }
std::string describe_json_value(const nlohmann::ordered_json& value) { return describe(value); }
std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return invalid_type_of(found, expected);
}
std::string invalid_type(const nlohmann::ordered_json& found, std::string_view expected) {
  return invalid_type_of(found, expected);
}

// The integer comes as text, so its digits can be shown even when no integer type could hold them.
std::string invalid_integer_value(std::string_view integer_text, std::string_view expected) {
  return "invalid value: integer `" + std::string(integer_text) + "`, expected " + std::string(expected);
}
std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }
std::string unknown_field(std::string_view key, std::string_view expected_list) {
  return "unknown field `" + std::string(key) + "`, expected " + std::string(expected_list);
}
std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string float_text(double value) {
  // NaN and the infinities are answered first, since to_chars would write them as words and the
  // step below would add ".0" to those.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation can be long: the largest double has 309 digits, and 5e-324 takes 326
  // characters, so 400 leaves room for a sign too.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s(buf, ec == std::errc() ? end : buf);
  // A whole number comes out of to_chars without a point: 5.0 gives "5" and becomes "5.0", which
  // still reads as a float.
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace palox::utils
