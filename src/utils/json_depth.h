#pragma once
// Outside JSON is refused when it nests deeper than any record of the program does: copying
// or reading a value recurses once per level, and a deep enough value overflows the stack.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace palox::utils {

inline constexpr std::size_t kMaxJsonDepth = 64;

// True when some array or object in the value lies deeper than `limit` levels (the value
// itself is level 1). Walks without recursion, so any parsed value can be checked. One overload
// per value type: a conversion between the two copies the value, recursing once per level.
bool json_nested_deeper_than(const nlohmann::json& value, std::size_t limit = kMaxJsonDepth);
bool json_nested_deeper_than(const nlohmann::ordered_json& value, std::size_t limit = kMaxJsonDepth);
// Any other argument would be converted to a value first: refused at compile time.
template <class T>
bool json_nested_deeper_than(const T& value, std::size_t limit = kMaxJsonDepth) = delete;

// The same for JSON text, before it is parsed: brackets outside strings are counted.
bool json_text_nested_deeper_than(std::string_view text, std::size_t limit = kMaxJsonDepth);

}  // namespace palox::utils
