/*
 * Cuts numbers out of console text and converts them strictly. The run functions return views into
 * the caller's text, empty when no number is there, and the read functions turn an empty view into
 * nullopt. A caller can therefore chain the two and test only the final result.
 */
#include "network_tools/ping/number_text.h"

#include <charconv>
#include <cmath>

namespace palox::ping {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view number_run_at(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
  return text.substr(pos, end - pos);
}

std::string_view number_run_before(std::string_view text, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && (is_digit(text[start - 1]) || text[start - 1] == '.')) --start;
  return text.substr(start, end - start);
}

std::string_view digit_run_at(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && is_digit(text[end])) ++end;
  return text.substr(pos, end - pos);
}

std::optional<double> read_decimal(std::string_view text) {
  bool any_digit = false;
  int stops = 0;
  for (char c : text) {
    if (is_digit(c)) {
      any_digit = true;
    } else if (c == '.') {
      ++stops;
    } else {
      return std::nullopt;
    }
  }
  if (!any_digit || stops > 1) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The whole text has to be consumed, and a value too large for double is refused rather than
  // returned as infinity.
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Rejects a lone "+" and a second sign as in "++5". A number above 4294967295 fails in
  // from_chars below.
  if (text.empty() || !is_digit(text.front())) return std::nullopt;
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace palox::ping
