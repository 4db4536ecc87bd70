/*
 * Turns an invoke payload into checked arguments for a command body. read_command_args walks the
 * command's table row, checks each value against its declared type and stores one slot per row
 * entry; the CommandArgs accessors later find the slot by key and convert it. Bad input from a
 * page comes back as an error text, while a body that asks for the wrong key gets a
 * std::logic_error. The accessors do not check ranges again, so they rely on the row's type
 * matching the accessor used.
 */
#include "shell/commands/command_args.h"

#include <limits>
#include <stdexcept>

#include "utils/json_depth.h"
#include "utils/json_errors.h"
#include "utils/log_text.h"

namespace palox::commands {
namespace {

// The parser keeps non-negative integers as unsigned and negative ones as signed; reading each in
// its own form prints values above the int64 maximum correctly.
std::string integer_text(const Json& v) {
  return v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>()) : std::to_string(v.get<std::int64_t>());
}

// Checks an integer argument against [lo, hi]; the value is held as int64 or uint64 by the parser.
std::optional<std::string> check_integer(const Json& v, std::string_view expected, long double lo, long double hi) {
  // Numbers written with a fraction or exponent are parsed as floating point, so 3.0 is refused
  // here even though its value is whole.
  if (!v.is_number_integer()) return utils::invalid_type(v, expected);
  // One comparison serves both signs and all widths. It relies on long double holding 64-bit
  // integers exactly, as the x86-64 Linux type does; a 53-bit mantissa would blur the limits near
  // 2^63 and 2^64.
  long double x = v.is_number_unsigned() ? static_cast<long double>(v.get<std::uint64_t>())
                                         : static_cast<long double>(v.get<std::int64_t>());
  // For an Unsigned16 argument 65535 passes, while 70000 is above the limit and is quoted as
  // "70000" in the reason.
  if (x < lo || x > hi) return utils::invalid_integer_value(integer_text(v), expected);
  return std::nullopt;
}

// Gives the reason for a refusal, or nullopt when the value fits. Null fits none of the types, so
// a required argument sent as null fails here as a wrong type.
std::optional<std::string> check_value(const CommandSpec& spec, const ArgSpec& arg, const Json& v) {
  const std::string_view expected = expected_text(spec, arg);
  switch (arg.type) {
    case ArgType::Text:
      if (!v.is_string()) return utils::invalid_type(v, expected);
      return std::nullopt;
    case ArgType::Boolean:
      if (!v.is_boolean()) return utils::invalid_type(v, expected);
      return std::nullopt;
    case ArgType::Integer:
      return check_integer(v, expected, static_cast<long double>(std::numeric_limits<std::int64_t>::min()),
                           static_cast<long double>(std::numeric_limits<std::int64_t>::max()));
    case ArgType::UnsignedInteger:
      return check_integer(v, expected, 0, static_cast<long double>(std::numeric_limits<std::uint64_t>::max()));
    case ArgType::Unsigned32: return check_integer(v, expected, 0, 4294967295.0L);
    case ArgType::Unsigned16: return check_integer(v, expected, 0, 65535.0L);
    case ArgType::Int32: return check_integer(v, expected, -2147483648.0L, 2147483647.0L);
    case ArgType::Number:
      // Whole numbers count as well: 5 is accepted here and read as 5.0 by number().
      if (!v.is_number()) return utils::invalid_type(v, expected);
      return std::nullopt;
    case ArgType::Object:
      if (!v.is_object()) return utils::invalid_type(v, expected);
      return std::nullopt;
    case ArgType::Record:
      // Unlike Object, a record may also arrive as an array; only the outer shape is checked, its
      // contents are left to the body.
      if (!v.is_object() && !v.is_array()) return utils::invalid_type(v, expected);
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// The whole text is escaped, not just the reason, so a line break in echoed input cannot split the
// message.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return utils::escape_control_characters("invalid args `" + std::string(key) + "` for command `" +
                                          std::string(command) + "`: " + std::string(reason));
}

std::string nested_too_deep_text() {
  return "invalid args: arguments nested deeper than " + std::to_string(utils::kMaxJsonDepth) + " levels";
}

// Keys in the payload that the row does not name are ignored. If the payload is JSON but not an
// object, all keys count as missing: required ones fail, optional ones stay empty.
utils::Result<CommandArgs> read_command_args(const CommandSpec& spec, const Payload& payload) {
  // Copying a value recurses once per level: a deep enough one would overflow the stack.
  if (const Json* object = std::get_if<Json>(&payload); object && utils::json_nested_deeper_than(*object))
    return std::unexpected(nested_too_deep_text());
  // Slot i belongs to spec.args[i]. Each pass through the loop must add exactly one entry or
  // return, because value() uses the same index for both.
  std::vector<std::optional<Json>> values;
  values.reserve(spec.args.size());
  for (const ArgSpec& arg : spec.args) {
    auto fail = [&](std::string_view reason) {
      return std::unexpected(invalid_args_text(spec.name, arg.key, reason));
    };
    // Tested inside the loop, so a command without arguments accepts a bytes payload and others
    // fail on their first key.
    if (std::holds_alternative<Bytes>(payload)) {
      return fail("command " + std::string(spec.name) + " expected a value for key " + std::string(arg.key) +
                  " but the IPC call used a bytes payload");
    }
    const Json& object = std::get<Json>(payload);
    const Json* found = nullptr;
    if (object.is_object()) {
      auto it = object.find(std::string(arg.key));
      if (it != object.end()) found = &*it;
    }
    if (found == nullptr) {
      if (arg.optional) {
        values.emplace_back(std::nullopt);
        continue;
      }
      return fail("command " + std::string(spec.name) + " missing required key " + std::string(arg.key));
    }
    // For an optional argument an explicit null means the same as leaving the key out; the body
    // cannot tell them apart.
    if (found->is_null() && arg.optional) {
      values.emplace_back(std::nullopt);
      continue;
    }
    if (auto reason = check_value(spec, arg, *found)) return fail(*reason);
    values.emplace_back(*found);
  }
  // CommandArgs keeps a pointer to the spec, not a copy, so the table row must outlive it.
  return CommandArgs(spec, std::move(values));
}

// The reference stays valid only as long as this CommandArgs. An empty slot is a normal answer for
// an optional argument; only a key missing from the row throws.
const std::optional<Json>& CommandArgs::value(std::string_view key) const {
  for (std::size_t i = 0; i < spec_->args.size(); ++i)
    if (spec_->args[i].key == key) return values_[i];
  throw std::logic_error("command " + std::string(spec_->name) + " has no argument " + std::string(key));
}

namespace {
template <class T>
T required(const std::optional<Json>& v, std::string_view key) {
  // A required argument always has a value after reading, so an empty slot here means that the row
  // marks it optional and the body should use the opt_ form.
  if (!v) throw std::logic_error("optional argument read as required: " + std::string(key));
  return v->get<T>();
}
template <class T>
std::optional<T> optional_of(const std::optional<Json>& v) {
  if (!v) return std::nullopt;
  return v->get<T>();
}
}  // namespace

std::string CommandArgs::text(std::string_view key) const { return required<std::string>(value(key), key); }
std::optional<std::string> CommandArgs::opt_text(std::string_view key) const { return optional_of<std::string>(value(key)); }
bool CommandArgs::boolean(std::string_view key) const { return required<bool>(value(key), key); }
std::optional<bool> CommandArgs::opt_boolean(std::string_view key) const { return optional_of<bool>(value(key)); }
std::int64_t CommandArgs::integer(std::string_view key) const { return required<std::int64_t>(value(key), key); }
std::optional<std::int64_t> CommandArgs::opt_integer(std::string_view key) const {
  return optional_of<std::int64_t>(value(key));
}
std::uint64_t CommandArgs::unsigned_integer(std::string_view key) const {
  return required<std::uint64_t>(value(key), key);
}
std::uint32_t CommandArgs::u32(std::string_view key) const { return required<std::uint32_t>(value(key), key); }
std::optional<std::uint32_t> CommandArgs::opt_u32(std::string_view key) const {
  return optional_of<std::uint32_t>(value(key));
}
// The conversion does not check the range: 65537 from an Integer row would come out as 1, so this
// belongs to Unsigned16 rows, whose values were limited on reading.
std::uint16_t CommandArgs::u16(std::string_view key) const { return required<std::uint16_t>(value(key), key); }
std::int32_t CommandArgs::i32(std::string_view key) const { return required<std::int32_t>(value(key), key); }
double CommandArgs::number(std::string_view key) const { return required<double>(value(key), key); }
std::optional<double> CommandArgs::opt_number(std::string_view key) const { return optional_of<double>(value(key)); }
// Returns a reference into this object instead of a copy, so it must not be kept beyond the
// CommandArgs. The type is not checked again here.
const Json& CommandArgs::object(std::string_view key) const {
  const auto& v = value(key);
  if (!v) throw std::logic_error("optional argument read as required: " + std::string(key));
  return *v;
}

}  // namespace palox::commands
