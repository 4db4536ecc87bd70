#pragma once
// Reading a command's arguments from the invoke payload, with the exact error texts
// the page receives, and typed access for the bodies once they are read.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/commands/command_table.h"
#include "utils/result.h"

namespace palox::commands {

using Json = nlohmann::ordered_json;  // keys keep the order they were written in
using Bytes = std::vector<std::uint8_t>;
// The argument object as parsed JSON, or raw bytes when a page sent a byte buffer.
using Payload = std::variant<Json, Bytes>;

// The arguments of one call, read and checked against the command's table row.
class CommandArgs {
 public:
  CommandArgs(const CommandSpec& spec, std::vector<std::optional<Json>> values)
      : spec_(&spec), values_(std::move(values)) {}

  const CommandSpec& spec() const { return *spec_; }
  bool has(std::string_view key) const { return value(key).has_value(); }

  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_boolean(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  std::optional<std::int64_t> opt_integer(std::string_view key) const;
  std::uint64_t unsigned_integer(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::optional<std::uint32_t> opt_u32(std::string_view key) const;
  std::uint16_t u16(std::string_view key) const;
  std::int32_t i32(std::string_view key) const;
  double number(std::string_view key) const;
  std::optional<double> opt_number(std::string_view key) const;
  // An object argument as it came; its record reader belongs to the body.
  const Json& object(std::string_view key) const;

 private:
  const std::optional<Json>& value(std::string_view key) const;  // throws std::logic_error for a key not in the row
  const CommandSpec* spec_;
  std::vector<std::optional<Json>> values_;
};

// Reads every argument in table order; the first failure is the whole error text
// ("invalid args `key` for command `name`: …"). An argument object nested deeper than
// utils::kMaxJsonDepth is refused whole, before any value of it is copied.
utils::Result<CommandArgs> read_command_args(const CommandSpec& spec, const Payload& payload);

// The wrapper text around a reader's reason, for bodies that read an object argument further.
// Control characters that the reason echoes from the input are escaped.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

// "invalid args: arguments nested deeper than 64 levels": the answer to arguments nested
// too deep, the same in the dispatcher, the transports and palox-cmd.
std::string nested_too_deep_text();

}  // namespace palox::commands
