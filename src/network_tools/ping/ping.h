#pragma once
// One echo request to a host through the system's ping program: the routine behind the
// single-ping command and the collector's ping cycle.
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "utils/console_runner.h"

namespace palox::ping {

struct PingResult {
  std::string address;               // the argument exactly as passed
  std::optional<double> latency_ms;  // round-trip time, when a reply time was found
  bool success = false;              // latency_ms present
  std::optional<std::string> error;
  std::optional<std::string> output;  // trimmed standard output; absent when ping did not run
};

// `host` must already be normalised and validated.
utils::CommandLine build_ping_command(std::string_view host, std::uint32_t count,
                                      utils::ToolPlatform platform = utils::kHostToolPlatform);

PingResult parse_ping_reply(std::string_view address, const utils::CommandOutput& output);

// Pings once with a 2 s reply wait. Blocks until ping ends (a few seconds at most, longer when
// name resolution is slow); never fails as a whole. Thread-safe: run many at once from any
// thread, e.g. the collector's blocking pool, each with its own deadline.
PingResult ping_host_once(std::string_view address,
                          utils::ProgramRunner& runner = utils::system_program_runner());

// The same on a thread of its own: the future is ready when ping ends. A caller whose deadline
// passes may drop the future; the ping then ends unobserved.
std::future<PingResult> start_ping_host_once(std::string address,
                                             utils::ProgramRunner& runner = utils::system_program_runner());

// {"address","latencyMs","success","error","output"}, compact.
std::string ping_result_json(const PingResult& result);

}  // namespace palox::ping
