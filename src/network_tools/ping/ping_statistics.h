#pragma once
// A burst of echo requests to one host, read from ping's closing summary
// (Windows and Unix wordings).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/console_runner.h"

namespace palox::ping {

struct MultiPingResult {
  std::string address;  // the argument exactly as received
  std::uint32_t sent = 0;
  std::uint32_t received = 0;
  double packet_loss = 100.0;  // per cent
  std::optional<double> min, avg, max;
  bool success = false;  // avg present and received > 0
  std::optional<std::string> error;
  std::optional<std::string> output;  // whole standard output, untrimmed
};

// 0 asks for 1 request, more than 100 for 100.
std::uint32_t effective_ping_count(std::uint32_t requested);

MultiPingResult ping_failure_result(std::string_view address, std::uint32_t count, std::string error);
MultiPingResult parse_ping_statistics(std::string_view address, std::uint32_t count,
                                      const utils::CommandOutput& output);

// Blocks for the whole burst (about one second per request).
MultiPingResult ping_host_multi(std::string_view address, std::uint32_t requested_count,
                                utils::ProgramRunner& runner = utils::system_program_runner());

std::string multi_ping_result_json(const MultiPingResult& result);

}  // namespace palox::ping
