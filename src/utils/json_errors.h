#pragma once
// Texts of the JSON reader errors that the front end and the tests see. They keep the
// wording of the readers the pages were written against ("invalid type: …, expected …").
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace palox::utils {

// What was found, as the reader names it: "string \"x\"", "integer `5`",
// "floating point `5.5`", "boolean `true`", "sequence", "map"; null is handled by invalid_type.
std::string describe_json_value(const nlohmann::json& value);
std::string describe_json_value(const nlohmann::ordered_json& value);

// "invalid type: <found>, expected <expected>" ("invalid type: null, expected …" for null).
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_type(const nlohmann::ordered_json& found, std::string_view expected);
// "invalid value: integer `N`, expected <expected>" for an integer outside the range.
std::string invalid_integer_value(std::string_view integer_text, std::string_view expected);
std::string missing_field(std::string_view key);    // "missing field `key`"
std::string duplicate_field(std::string_view key);  // "duplicate field `key`"
std::string unknown_field(std::string_view key, std::string_view expected_list);
std::string invalid_length(std::size_t length, std::string_view expected);

// Debug form of a text: quoted, with \" \\ \n \r \t \0 and \u{..} escapes.
std::string quote_text(std::string_view text);
// A float as the readers print it: shortest round-trip digits, no exponent, ".0" when whole.
std::string float_text(double value);

}  // namespace palox::utils
