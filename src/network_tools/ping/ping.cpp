/*
 * Runs the system's ping program for a single echo request and reads the reply time from its
 * output. The address is normalised and validated before it reaches the command line, and the
 * printed time, not the exit status, decides success. Failures come back as a PingResult with an
 * error text.
 */
#include "network_tools/ping/ping.h"

#include <thread>

#include "network_tools/json_fields.h"
#include "network_tools/ping/number_text.h"

namespace palox::ping {

using utils::ToolPlatform;

utils::CommandLine build_ping_command(std::string_view host, std::uint32_t count, ToolPlatform platform) {
  const std::string count_text = std::to_string(count);
  // Windows takes the reply wait in milliseconds, so 2000 here equals the 2 seconds given below.
  if (platform == ToolPlatform::Windows) {
    return {"ping", {"-n", count_text, "-w", "2000", std::string(host)}};
  }
  // iputils: -W is the reply wait in seconds.
  return {"ping", {"-c", count_text, "-W", "2", std::string(host)}};
}

namespace {

// Uses the first "time=" in the output: "time=14ms" gives the run "14" and so 14.0.
std::optional<double> reply_latency(std::string_view out) {
  if (auto at = out.find("time="); at != std::string_view::npos) {
    return read_decimal(number_run_at(out, at + 5));
  }
  // "time<1ms" carries no exact figure, so the middle of the range stands in for it.
  if (out.find("time<1") != std::string_view::npos) return 0.5;
  return std::nullopt;
}

}  // namespace

PingResult parse_ping_reply(std::string_view address, const utils::CommandOutput& output) {
  PingResult result;
  result.address = std::string(address);
  result.latency_ms = reply_latency(output.stdout_text);
  result.success = result.latency_ms.has_value();
  // Error output counts only when no time was found. If ping printed nothing there either, the
  // result is a failure with error absent.
  if (!result.success && !output.stderr_text.empty()) {
    result.error = std::string(utils::trim_space(output.stderr_text));
  }
  result.output = std::string(utils::trim_space(output.stdout_text));
  return result;
}

PingResult ping_host_once(std::string_view address, utils::ProgramRunner& runner) {
  std::string_view host = utils::normalize_host(address);
  if (!utils::is_valid_host(host)) {
    return PingResult{std::string(address), std::nullopt, false, "Invalid address", std::nullopt};
  }
  const auto command = build_ping_command(host, 1);
  auto run = runner.run(command.program, command.args);
  if (!run) return PingResult{std::string(address), std::nullopt, false, run.error(), std::nullopt};
  return parse_ping_reply(address, *run);
}

// The thread owns its address and promise but only refers to runner, which must outlive the ping.
// Dropping the future does not block, because it comes from a promise and not from std::async.
std::future<PingResult> start_ping_host_once(std::string address, utils::ProgramRunner& runner) {
  std::promise<PingResult> promise;
  std::future<PingResult> result = promise.get_future();
  std::thread([address = std::move(address), promise = std::move(promise), &runner]() mutable {
    promise.set_value(ping_host_once(address, runner));
  }).detach();
  return result;
}

std::string ping_result_json(const PingResult& result) {
  using network_tools::or_null;
  network_tools::OrderedJson j;
  j["address"] = result.address;
  j["latencyMs"] = or_null(result.latency_ms);
  j["success"] = result.success;
  j["error"] = or_null(result.error);
  j["output"] = or_null(result.output);
  return network_tools::compact(j);
}

}  // namespace palox::ping
