#pragma once
// Outside JSON is refused when it nests deeper than any record of the program does: copying
// or reading a value recurses once per level, and a deep enough value overflows the stack.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace palox::utils {

inline constexpr std::size_t kMaxJsonDepth = 64;

// True when some array or object in the value lies deeper than `limit` levels (the value
// itself is level 1). Walks without recursion, so any parsed value can be checked.
bool json_nested_deeper_than(const nlohmann::json& value, std::size_t limit = kMaxJsonDepth);

// The same for JSON text, before it is parsed: brackets outside strings are counted.
bool json_text_nested_deeper_than(std::string_view text, std::size_t limit = kMaxJsonDepth);

}  // namespace palox::utils
