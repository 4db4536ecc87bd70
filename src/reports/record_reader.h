#pragma once
// Reading typed records from parsed JSON with the reader's error texts, and writing them
// back as the template's values (snake_case keys, declaration order).
//
// A record is given as an object (entries visited in ascending byte order of their keys,
// unknown keys skipped, required fields checked in declaration order after the last entry)
// or as an array of its fields in declaration order.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/json_errors.h"
#include "utils/result.h"

namespace palox::reports {

using Json = nlohmann::json;
using InputValue = nlohmann::ordered_json;
// A reader's outcome: nothing, or the one error text.
using ReadError = std::optional<std::string>;

// One entry of an object form; lets the readers run over sources that can repeat a key.
struct Entry {
  std::string_view key;
  const Json* value;
};
std::vector<Entry> entries_of(const Json& object);

// "sessionName" → "session_name".
std::string snake_case(std::string_view camel);

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};

template <class R>
struct FieldSpec {
  std::string_view key;
  bool required;
  ReadError (*read)(R&, const Json&);
  InputValue (*write)(const R&);
};

// Each record type specialises this with its name and field table.
template <class R> struct RecordTraits;

template <class R>
concept Record = requires { RecordTraits<R>::name; RecordTraits<R>::fields(); };

// Readers of the value kinds.
ReadError read_value(std::string& out, const Json& v);
ReadError read_value(bool& out, const Json& v);
ReadError read_value(std::uint32_t& out, const Json& v);
ReadError read_value(std::optional<std::string>& out, const Json& v);
template <Record R> ReadError read_value(R& out, const Json& v);
template <Record R> ReadError read_value(std::optional<R>& out, const Json& v);
template <class T> ReadError read_value(std::vector<T>& out, const Json& v);

InputValue write_value(const std::string& v);
InputValue write_value(bool v);
InputValue write_value(std::uint32_t v);
InputValue write_value(const std::optional<std::string>& v);
template <Record R> InputValue write_value(const R& r);
template <Record R> InputValue write_value(const std::optional<R>& r);
template <class T> InputValue write_value(const std::vector<T>& list);

template <class T>
ReadError read_value(std::vector<T>& out, const Json& v) {
  if (!v.is_array()) return utils::invalid_type(v, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (const Json& element : v) {
    T item{};
    if (auto e = read_value(item, element)) return e;
    out.push_back(std::move(item));
  }
  return std::nullopt;
}

template <class T>
InputValue write_value(const std::vector<T>& list) {
  InputValue array = InputValue::array();
  for (const T& item : list) array.push_back(write_value(item));
  return array;
}

// The object form over any entry source; a key met twice is a duplicate field.
template <Record R>
ReadError read_record_entries(R& out, std::span<const Entry> entries) {
  const auto fields = RecordTraits<R>::fields();
  std::vector<bool> seen(fields.size(), false);
  for (const Entry& entry : entries) {
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].key == entry.key) index = i;
    if (index == fields.size()) continue;
    if (seen[index]) return utils::duplicate_field(fields[index].key);
    seen[index] = true;
    if (auto e = fields[index].read(out, *entry.value)) return e;
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && fields[i].required) return utils::missing_field(fields[i].key);
  return std::nullopt;
}

template <Record R>
std::string array_expectation() {
  return "struct " + std::string(RecordTraits<R>::name) + " with " +
         std::to_string(RecordTraits<R>::fields().size()) + " elements";
}

template <Record R>
ReadError read_value(R& out, const Json& v) {
  const auto fields = RecordTraits<R>::fields();
  if (v.is_object()) {
    const auto entries = entries_of(v);
    return read_record_entries(out, std::span<const Entry>(entries));
  }
  if (v.is_array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= v.size()) return utils::invalid_length(i, array_expectation<R>());
      if (auto e = fields[i].read(out, v[i])) return e;
    }
    if (v.size() > fields.size()) return utils::invalid_length(v.size(), "fewer elements in array");
    return std::nullopt;
  }
  return utils::invalid_type(v, "struct " + std::string(RecordTraits<R>::name));
}

template <Record R>
ReadError read_value(std::optional<R>& out, const Json& v) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  R record{};
  if (auto e = read_value(record, v)) return e;
  out = std::move(record);
  return std::nullopt;
}

template <Record R>
InputValue write_value(const R& r) {
  InputValue object = InputValue::object();
  for (const auto& field : RecordTraits<R>::fields()) object[snake_case(field.key)] = field.write(r);
  return object;
}

template <Record R>
InputValue write_value(const std::optional<R>& r) {
  return r ? write_value(*r) : InputValue(nullptr);
}

// Reads a whole record: the record or the first error text.
template <Record R>
utils::Result<R> read_record(const Json& v) {
  R record{};
  if (auto e = read_value(record, v)) return std::unexpected(std::move(*e));
  return record;
}

}  // namespace palox::reports

// One row of a field table: the JSON key, and the member it reads into and writes from.
#define PALOX_RECORD_FIELD(R, member, key)                                                    \
  ::palox::reports::FieldSpec<R> {                                                            \
    key, !::palox::reports::is_optional<decltype(R::member)>::value,                          \
        [](R& r, const ::palox::reports::Json& v) { return ::palox::reports::read_value(r.member, v); }, \
        [](const R& r) { return ::palox::reports::write_value(r.member); }                   \
  }
