/*
 * Runs the iperf3 client for one throughput test and turns its JSON report into a result.
 * run_iperf leads the steps: check the request, settle the direction, find the program, build the
 * command, run it and read the outcome. A refused request ends before a program is looked for or
 * started. Failures travel in the result's error field with success left false. The program's
 * location is searched for once and then kept for the process.
 */
#include "network_tools/iperf/iperf.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "network_tools/iperf/iperf_report.h"
#include "network_tools/json_fields.h"

namespace palox::iperf {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The direction is passed apart from the request because a refused request echoes the caller's own
// text, while a run reports the normalised name.
IperfTestResult base_result(const IperfRequest& request, std::string direction) {
  IperfTestResult r;
  r.server = request.server;
  r.port = request.port;
  r.duration = request.duration;
  r.direction = std::move(direction);
  return r;
}

// A sum missing from the report leaves its fields absent, not zero, so "not measured" stays
// distinct from "nothing moved".
void fill_measures(IperfTestResult& r, IperfDirection direction, const IperfEnd& end) {
  const std::optional<IperfSum>& sent = end.sum_sent;
  // In a bidirectional test sum_received is the upload again, as the server counted it;
  // the download is the reverse flow.
  const std::optional<IperfSum>& received =
      direction == IperfDirection::Bidirectional ? end.sum_received_bidir_reverse : end.sum_received;
  if (sent) {
    r.sent_bytes = sent->bytes;
    r.sent_bps = sent->bits_per_second;
  }
  if (received) {
    r.received_bytes = received->bytes;
    r.received_bps = received->bits_per_second;
  }
  // Decimal megabits: 941,000,000 bits per second gives 941.0.
  if (r.sent_bps) r.sender_mbps = *r.sent_bps / 1'000'000.0;
  if (r.received_bps) r.receiver_mbps = *r.received_bps / 1'000'000.0;
}

}  // namespace

IperfDirection parse_iperf_direction(std::string_view text) {
  const std::string lower = ascii_lower(text);
  if (lower == "download") return IperfDirection::Download;
  if (lower == "bidirectional" || lower == "bidir") return IperfDirection::Bidirectional;
  return IperfDirection::Upload;
}

std::string_view iperf_direction_name(IperfDirection direction) {
  switch (direction) {
    case IperfDirection::Download: return "download";
    case IperfDirection::Bidirectional: return "bidirectional";
    // Upload shares the return below the switch. With no default label, compilers can warn when a
    // new direction is not handled here.
    case IperfDirection::Upload: break;
  }
  return "upload";
}

// An iperf3 client sends by default, so an upload needs no flag; -R makes the server send, and
// --bidir runs both flows. -J asks for the JSON that read_iperf_run expects.
utils::CommandLine build_iperf_command(const std::string& program, const IperfRequest& request,
                                       IperfDirection direction) {
  utils::CommandLine command{program,
                             {"-c", request.server, "-p", std::to_string(request.port), "-t",
                              std::to_string(request.duration), "-J"}};
  if (direction == IperfDirection::Download) command.args.push_back("-R");
  if (direction == IperfDirection::Bidirectional) command.args.push_back("--bidir");
  return command;
}

std::optional<IperfTestResult> check_iperf_request(const IperfRequest& request) {
  const char* error = nullptr;
  if (!utils::is_valid_host(request.server)) {
    error = "Invalid server address";
  } else if (request.port == 0) {
    // Zero is the only bad value left to check, since the 16-bit type cannot hold more than 65535.
    error = "Invalid port number";
  } else if (request.duration < 1 || request.duration > 600) {
    error = "Duration must be between 1 and 600 seconds";
  }
  if (error == nullptr) return std::nullopt;
  IperfTestResult r = base_result(request, request.direction);
  r.error = error;
  return r;
}

// Handles three cases in turn: the run gave no output record, it gave something to parse as a
// report, or it failed with nothing on standard output.
IperfTestResult read_iperf_run(const IperfRequest& request, IperfDirection direction, const utils::RunResult& run,
                               double test_time_ms) {
  IperfTestResult r = base_result(request, std::string(iperf_direction_name(direction)));
  r.test_time_ms = test_time_ms;
  if (!run) {
    const std::string& text = run.error();
    // A missing program is recognised by the wording of the error; other errors are passed on
    // unchanged.
    r.error = (contains(text, "No such file") || contains(text, "not found")) ? std::string(kIperfNotInstalled) : text;
    return r;
  }
  const utils::CommandOutput& out = *run;
  // With -J, iperf3 writes its own errors into the JSON on standard output, so a failed run that
  // printed something is still parsed: its report explains more than the exit code does.
  if (out.success || !out.stdout_text.empty()) {
    r.raw_output = out.stdout_text;
    auto report = read_iperf_report(out.stdout_text);
    if (!report) {
      r.error = "Failed to parse iperf3 output: " + report.error();
    } else if (report->error) {
      r.error = *report->error;
    } else {
      r.success = true;
      // Without an end section the measures stay absent.
      if (report->end) fill_measures(r, direction, *report->end);
    }
    return r;
  }
  // Standard output is empty on this path, so standard error is kept as the raw text.
  r.raw_output = out.stderr_text;
  if (contains(out.stderr_text, "not found") || contains(out.stderr_text, "not recognized")) {
    r.error = std::string(kIperfNotInstalled);
  } else if (!out.stderr_text.empty()) {
    r.error = std::string(utils::trim_space(out.stderr_text));
  } else {
    // -1 stands in when the run has no exit code.
    r.error = "iperf3 exited with code " + std::to_string(out.exit_code.value_or(-1));
  }
  return r;
}

std::string find_iperf3(const std::vector<std::filesystem::path>& fixed,
                        const std::optional<std::filesystem::path>& winget_packages, const std::string& exe_name) {
  // The error-code overloads keep a path that cannot be examined from throwing; it counts as not
  // found and the search goes on.
  std::error_code ec;
  for (const auto& path : fixed) {
    if (std::filesystem::exists(path, ec)) return path.string();
  }
  if (winget_packages) {
    std::filesystem::directory_iterator it(*winget_packages, ec);
    // increment(ec) is used because ++ would throw on a read error; here such an error ends the
    // loop and the bare name is returned.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      // Compared in lower case, so a folder with "iPerf3" in its name matches.
      const std::string name = ascii_lower(it->path().filename().string());
      if (!contains(name, "iperf3") && !contains(name, "iperf.3")) continue;
      auto candidate = it->path() / exe_name;
      // Kept apart from `ec`, which the loop condition tests: a failed check in one package folder
      // must not end the search of the others.
      std::error_code exists_ec;
      if (std::filesystem::exists(candidate, exists_ec)) return candidate.string();
    }
  }
  // A bare name leaves the lookup to PATH when the program is started.
  return exe_name;
}

// The static is initialised once, even with several threads calling, and the reference stays valid
// for the process. A changed installation is not searched for again.
const std::string& locate_iperf3() {
  static const std::string path = [] {
    // This is not a template, so both branches must compile on every platform.
    if constexpr (utils::kHostToolPlatform == utils::ToolPlatform::Windows) {
      std::optional<std::filesystem::path> winget;
      // Without this variable the WinGet search is skipped.
      if (const char* local = std::getenv("LOCALAPPDATA")) {
        winget = std::filesystem::path(local) / "Microsoft" / "WinGet" / "Packages";
      }
      return find_iperf3({"C:\\Program Files\\iperf3\\iperf3.exe", "C:\\Program Files (x86)\\iperf3\\iperf3.exe",
                          "C:\\iperf3\\iperf3.exe"},
                         winget, "iperf3.exe");
    } else {
      return find_iperf3({"/usr/bin/iperf3", "/usr/local/bin/iperf3"}, std::nullopt, "iperf3");
    }
  }();
  return path;
}

IperfTestResult run_iperf(const IperfRequest& request, utils::ProgramRunner& runner,
                          const std::string& (*locate)()) {
  if (auto rejected = check_iperf_request(request)) return *rejected;
  const IperfDirection direction = parse_iperf_direction(request.direction);
  // The clock starts before locate(), so the first call's search counts towards the test time.
  const auto start = std::chrono::steady_clock::now();
  const auto command = build_iperf_command(locate(), request, direction);
  auto run = runner.run(command.program, command.args);
  const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return read_iperf_run(request, direction, run, elapsed);
}

std::string iperf_test_result_json(const IperfTestResult& r) {
  using network_tools::or_null;
  network_tools::OrderedJson j;
  j["server"] = r.server;
  j["port"] = r.port;
  j["duration"] = r.duration;
  j["direction"] = r.direction;
  // Fixed, because build_iperf_command passes no UDP flag and iperf3 then uses TCP.
  j["protocol"] = "tcp";
  j["success"] = r.success;
  j["error"] = or_null(r.error);
  j["testTimeMs"] = r.test_time_ms;
  j["sentBytes"] = or_null(r.sent_bytes);
  j["sentBps"] = or_null(r.sent_bps);
  j["receivedBytes"] = or_null(r.received_bytes);
  j["receivedBps"] = or_null(r.received_bps);
  j["senderMbps"] = or_null(r.sender_mbps);
  j["receiverMbps"] = or_null(r.receiver_mbps);
  j["rawOutput"] = or_null(r.raw_output);
  return network_tools::compact(j);
}

}  // namespace palox::iperf
