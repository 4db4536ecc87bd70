/*
 * Holds the non-template part of record reading and writing: listing an object's entries,
 * converting key names, and handling strings, booleans, 32-bit integers and optional strings. Each
 * read_value returns nothing on success or an error text, and leaves its target unchanged when it
 * fails.
 */
#include "reports/record_reader.h"

namespace palox::reports {

std::vector<Entry> entries_of(const Json& object) {
  // The object model keeps its keys in ascending byte order, one value per key.
  std::vector<Entry> entries;
  entries.reserve(object.size());
  // Entries only refer to the keys and values, so the object must outlive them and stay
  // unmodified.
  for (auto it = object.begin(); it != object.end(); ++it) entries.push_back({it.key(), &it.value()});
  return entries;
}

// Each capital gets its own underscore, so "chartDropRate" becomes "chart_drop_rate" but "PDFSize"
// would become "_p_d_f_size".
std::string snake_case(std::string_view camel) {
  std::string out;
  out.reserve(camel.size() + 4);
  for (char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

ReadError read_value(std::string& out, const Json& v) {
  if (!v.is_string()) return utils::invalid_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

ReadError read_value(bool& out, const Json& v) {
  if (!v.is_boolean()) return utils::invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

ReadError read_value(std::uint32_t& out, const Json& v) {
  if (!v.is_number_integer()) return utils::invalid_type(v, "u32");
  // The library stores integers as signed or unsigned, and each is compared at 64 bits before
  // narrowing; otherwise 4294967296 would wrap to 0.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > 0xFFFFFFFFull) return utils::invalid_integer_value(std::to_string(n), "u32");
    out = static_cast<std::uint32_t>(n);
    return std::nullopt;
  }
  const auto n = v.get<std::int64_t>();
  if (n < 0 || n > 0xFFFFFFFFll) return utils::invalid_integer_value(std::to_string(n), "u32");
  out = static_cast<std::uint32_t>(n);
  return std::nullopt;
}

ReadError read_value(std::optional<std::string>& out, const Json& v) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string text;
  if (auto e = read_value(text, v)) return e;
  out = std::move(text);
  return std::nullopt;
}

InputValue write_value(const std::string& v) { return v; }
InputValue write_value(bool v) { return v; }
InputValue write_value(std::uint32_t v) { return v; }
// An absent text is written as null, so its key still appears in the record.
InputValue write_value(const std::optional<std::string>& v) { return v ? InputValue(*v) : InputValue(nullptr); }

}  // namespace palox::reports
