/*
 * Finds JSON nested past a limit without recursion, on a parsed value with a work list on the heap
 * or on raw text with a bracket counter.
 */
#include "utils/json_depth.h"

#include <utility>
#include <vector>

namespace palox::utils {

namespace {

template <class Value>
bool nested_deeper_than(const Value& value, std::size_t limit) {
  std::vector<std::pair<const Value*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    // Copied, not referenced, since pop_back destroys the element.
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    // Scalars do not count as a level: with limit 2, [[1]] passes and [[[]]] does not.
    if (depth > limit) return true;
    for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

}  // namespace

bool json_nested_deeper_than(const nlohmann::json& value, std::size_t limit) { return nested_deeper_than(value, limit); }

bool json_nested_deeper_than(const nlohmann::ordered_json& value, std::size_t limit) {
  return nested_deeper_than(value, limit);
}

bool json_text_nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // A backslash shields just the next character, so an escaped quote does not end the string
      // and brackets after it stay uncounted.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return false;
}

}  // namespace palox::utils
