#pragma once
// The table of every command the front end can invoke: names, argument keys and
// types, how each runs and what it answers. The dispatcher is driven from it.
#include <span>
#include <string_view>
#include <vector>

namespace palox::commands {

// Record: an object or an array, read further by the body with the record's own reader.
enum class ArgType { Text, Boolean, Integer, UnsignedInteger, Unsigned32, Unsigned16, Int32, Number, Object, Record };
// Serial: off the main thread on the blocking pool, one at a time in the order called (the
// store's writes: a locked database then holds only them, never the window). SerialRead: the
// same on a lane of its own (the store's reads), so that no read waits behind a write that
// waits for another program's lock.
enum class RunMode { Main, Task, TaskBlocking, Serial, SerialRead };
enum class ResultForm { Null, Text, TextOrNull, JsonText, JsonValue, Boolean, Number };

// The module that owns a command's body (src/<module>); for a command not built yet, the
// module that will hold it.
enum class Owner {
  ShellCommands, Secrets, Route, Screenshot, Glance, Starlink, Firmware, Database, Collector,
  Ping, Traceroute, NetworkTools, Iperf, PublicIp, Gps, Weather, Tle, Analytics, Diagnostics, Pdf, Reports,
  RouterHistory, Metrics, Mqtt,
};

// The module's folder name ("shell_commands", "public_ip", …).
std::string_view owner_name(Owner owner);

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool optional = false;
};

struct CommandSpec {
  std::string_view name;
  Owner owner;
  RunMode mode;
  ResultForm result;
  std::vector<ArgSpec> args;
};

std::span<const CommandSpec> command_table();

// Finds a command by exact, case-sensitive name; compares lengths before bytes.
const CommandSpec* find_command(std::string_view name);

// What a reader expects for an argument type ("a string", "u64", "struct GpsSourceConfig", …).
std::string_view expected_text(const CommandSpec& command, const ArgSpec& arg);

}  // namespace palox::commands
