#pragma once
// A TCP throughput test against an iperf3 server, run through the iperf3 program (JSON output).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/console_runner.h"

namespace palox::iperf {

enum class IperfDirection { Download, Upload, Bidirectional };

// "download"; "bidirectional" or "bidir"; every other text is an upload. Case is ignored.
IperfDirection parse_iperf_direction(std::string_view text);
std::string_view iperf_direction_name(IperfDirection direction);

struct IperfRequest {
  std::string server;  // used unchanged
  std::uint16_t port = 0;
  std::uint32_t duration = 0;  // seconds, 1..600
  std::string direction;
};

struct IperfTestResult {
  std::string server;
  std::uint16_t port = 0;
  std::uint32_t duration = 0;
  std::string direction;
  bool success = false;
  std::optional<std::string> error;
  double test_time_ms = 0.0;
  std::optional<std::uint64_t> sent_bytes;
  std::optional<double> sent_bps;
  std::optional<std::uint64_t> received_bytes;  // for a bidirectional test: the server-to-us flow
  std::optional<double> received_bps;
  std::optional<double> sender_mbps;
  std::optional<double> receiver_mbps;
  std::optional<std::string> raw_output;
};

inline constexpr std::string_view kIperfNotInstalled =
    "iperf3 is not installed. Please install iperf3 to use this feature.";

utils::CommandLine build_iperf_command(const std::string& program, const IperfRequest& request,
                                       IperfDirection direction);

// The argument-value checks; the failure record when one fails.
std::optional<IperfTestResult> check_iperf_request(const IperfRequest& request);

// The outcome rules applied to a finished (or failed) run.
IperfTestResult read_iperf_run(const IperfRequest& request, IperfDirection direction,
                               const utils::RunResult& run, double test_time_ms);

// The first of `fixed` that exists, else a matching package folder under `winget_packages`
// holding `exe_name`, else the bare `exe_name`.
std::string find_iperf3(const std::vector<std::filesystem::path>& fixed,
                        const std::optional<std::filesystem::path>& winget_packages, const std::string& exe_name);
// Searched once per process: /usr/bin, /usr/local/bin, then PATH (Windows: install folders, WinGet).
const std::string& locate_iperf3();

// Blocks for the test's duration plus setup.
IperfTestResult run_iperf(const IperfRequest& request, utils::ProgramRunner& runner = utils::system_program_runner(),
                          const std::string& (*locate)() = locate_iperf3);

std::string iperf_test_result_json(const IperfTestResult& result);

}  // namespace palox::iperf
