#pragma once
// Log and tray texts: "{}" placeholders filled in order (the compiler has no <format>).
#include <concepts>
#include <cstdio>
#include <string>
#include <string_view>

namespace palox::collector {

inline std::string to_text(std::string_view s) { return std::string(s); }
inline std::string to_text(const char* s) { return std::string(s); }
inline std::string to_text(const std::string& s) { return s; }
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string to_text(T v) {
  return std::to_string(v);
}

// The value with a fixed number of decimals, rounded to nearest.
inline std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

template <class... Args>
std::string fmt(std::string_view pattern, const Args&... args) {
  const std::string parts[] = {std::string(), to_text(args)...};
  std::string out;
  std::size_t next = 1;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next < std::size(parts)) {
      out += parts[next++];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace palox::collector
