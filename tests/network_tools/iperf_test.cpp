/*
 * Checks the path of an iperf3 test from the request to its JSON. A request is checked first, then
 * the program is located and run, and read_iperf_run turns the outcome and the elapsed time into a
 * result. The parsing tests call that last step directly with recorded or handwritten output, so
 * they need no iperf3. The lookup test builds a small folder tree, and the loopback tests run a
 * real client against a server on a free port.
 */
#include "network_tools/iperf/iperf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "network_tools/iperf/iperf_report.h"
#include "network_tools/fake_runner.h"
#include "network_tools/fixtures.h"
#include "network_tools/local_services.h"
#include "support/needs.h"

namespace palox::iperf {
namespace {

using testing::FakeRunner;
using testing::fixture;
using testing::output;

// The address, port and duration here are the ones the expected argument list in the next test
// spells out.
IperfRequest request(std::string direction = "upload") { return {"127.0.0.1", 5201, 10, std::move(direction)}; }

TEST(IperfDirection, NamesAndArguments) {
  struct Case {
    const char* text;
    const char* name;
    std::vector<std::string> extra;
  };
  // Matching ignores case, and "bidir" and "bidirectional" give the same direction. A word that is
  // not known, such as "Sideways", counts as an upload and adds no flag.
  for (const Case& c : std::vector<Case>{{"Download", "download", {"-R"}},
                                         {"BIDIR", "bidirectional", {"--bidir"}},
                                         {"bidirectional", "bidirectional", {"--bidir"}},
                                         {"upload", "upload", {}},
                                         {"Sideways", "upload", {}}}) {
    IperfDirection d = parse_iperf_direction(c.text);
    EXPECT_EQ(iperf_direction_name(d), c.name) << c.text;
    auto command = build_iperf_command("iperf3", request(c.text), d);
    std::vector<std::string> want = {"-c", "127.0.0.1", "-p", "5201", "-t", "10", "-J"};
    want.insert(want.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(command.args, want) << c.text;
  }
}

TEST(IperfRequestChecks, RefusedBeforeAnythingRuns) {
  struct Case {
    IperfRequest req;
    const char* error;
  };
  // Address, port and duration are each broken in turn while the rest stays valid. "-f" matters
  // because iperf3 would read it as an option, and a leading blank is refused here, not trimmed.
  // The durations 0 and 601 sit just outside the range of 1 to 600.
  const std::vector<Case> cases = {
      {{"-f", 5201, 10, "SideWays"}, "Invalid server address"},
      {{"127.0.0.1; rm -rf /", 5201, 10, "upload"}, "Invalid server address"},
      {{" 127.0.0.1", 5201, 10, "upload"}, "Invalid server address"},
      {{"127.0.0.1", 0, 10, "upload"}, "Invalid port number"},
      {{"127.0.0.1", 5201, 0, "upload"}, "Duration must be between 1 and 600 seconds"},
      {{"127.0.0.1", 5201, 601, "upload"}, "Duration must be between 1 and 600 seconds"},
  };
  for (const Case& c : cases) {
    FakeRunner runner;
    // Static, so that the lambda can set it without a capture. It outlives one pass of the loop
    // and must therefore be reset for each case.
    static bool located;
    located = false;
    IperfTestResult r = run_iperf(c.req, runner, []() -> const std::string& {
      located = true;
      static const std::string path = "iperf3";
      return path;
    });
    // Neither the runner nor the locator may be touched: the request is checked before the program
    // is even looked for.
    EXPECT_TRUE(runner.calls.empty());
    EXPECT_FALSE(located);
    EXPECT_EQ(r.error, c.error);
    // A refused request gives back the caller's own spelling, "SideWays" in the first case,
    // whereas a run that was read reports the normalised name.
    EXPECT_EQ(r.direction, c.req.direction);
    EXPECT_EQ(r.test_time_ms, 0.0);
    EXPECT_FALSE(r.raw_output);
  }
  // An empty result means the request is acceptable; 600 seconds is still inside the range.
  EXPECT_FALSE(check_iperf_request({"127.0.0.1", 5201, 600, "upload"}));
}

TEST(ReadIperfRun, RunnerFailures) {
  struct Case {
    std::string failure, error;
  };
  // Two different texts for a missing program end in the same message. Other failures, such as the
  // permission error, reach the caller unchanged.
  for (const Case& c : std::vector<Case>{{"program not found", std::string(kIperfNotInstalled)},
                                         {"No such file or directory (os error 2)", std::string(kIperfNotInstalled)},
                                         {"Permission denied (os error 13)", "Permission denied (os error 13)"}}) {
    // The elapsed time is handed in, not measured here, so 3.5 must come back exactly, even though
    // the run failed.
    IperfTestResult r = read_iperf_run(request(), IperfDirection::Upload, std::unexpected(c.failure), 3.5);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(r.raw_output);
    EXPECT_EQ(r.test_time_ms, 3.5);
  }
}

TEST(ReadIperfRun, BidirectionalDownloadIsTheReverseFlow) {
  IperfTestResult r = read_iperf_run(request("bidir"), IperfDirection::Bidirectional, output(fixture("iperf_bidir.json")), 1);
  ASSERT_TRUE(r.success) << r.error.value_or("");
  EXPECT_EQ(r.sent_bytes, 1583349760u);
  EXPECT_DOUBLE_EQ(*r.sent_bps, 12658076665.177692);
  EXPECT_EQ(r.received_bytes, 682622976u);  // sum_received_bidir_reverse, not the upload again
  EXPECT_DOUBLE_EQ(*r.received_bps, 5456416787.149157);
  // The Mbps values are the bit rates divided by 1,000,000: 5456416787.149157 becomes
  // 5456.416787149157.
  EXPECT_DOUBLE_EQ(*r.receiver_mbps, 5456.416787149157);
  EXPECT_DOUBLE_EQ(*r.sender_mbps, 12658.076665177692);
}

TEST(ReadIperfRun, ReportTable) {
  struct Case {
    const char* name;
    utils::CommandOutput out;
    bool success;
    std::string error_prefix;  // empty: no error
    std::optional<std::uint64_t> sent_bytes;
    std::optional<double> sent_bps;
    std::optional<std::uint64_t> received_bytes;
  };
  // Missing parts of a report are no error and leave the numbers empty, but a known field of the
  // wrong type or range fails the whole parse. A record may also be an array read by position:
  // [10,80.5] gives 10 bytes sent at 80.5 bits per second, while [1] is too short. A repeated key
  // fails for a known field such as bytes, yet is accepted inside parts that are skipped.
  const std::vector<Case> cases = {
      {"server refused", output(fixture("iperf_refused.json"), "", 1), false,
       "unable to connect to server: Connection refused", {}, {}, {}},
      {"download", output(fixture("iperf_download.json")), true, "", {}, {}, {}},
      {"no end", output(R"({"start":{"connected":[]}})"), true, "", {}, {}, {}},
      {"sum only", output(R"({"end":{"sum":{"bytes":5,"bits_per_second":40}}})"), true, "", {}, {}, {}},
      {"sum_sent without rate", output(R"({"end":{"sum_sent":{"bytes":77}}})"), true, "", 77u, {}, {}},
      {"arrays for records", output(R"({"end":[[10,80.5],[9,72],null]})"), true, "", 10u, 80.5, 9u},
      {"unknown keys skipped", output(R"({"end":{"sum_sent":{"bytes":1,"x":[1,{"y":2}],"bits_per_second":8}},"z":"a"})"),
       true, "", 1u, 8.0, {}},
      {"duplicate in skipped part", output(R"({"intervals":[{"a":1,"a":2}]})"), true, "", {}, {}, {}},
      {"duplicate skipped key in a record", output(R"({"end":{"sum_sent":{"x":1,"x":2,"bytes":3}}})"), true, "", 3u, {},
       {}},
      {"bytes as fraction", output(R"({"end":{"sum_sent":{"bytes":1.5}}})"), false, "Failed to parse iperf3 output: ", {},
       {}, {}},
      {"negative bytes", output(R"({"end":{"sum_sent":{"bytes":-1}}})"), false, "Failed to parse iperf3 output: ", {}, {},
       {}},
      {"rate as text", output(R"({"end":{"sum_sent":{"bits_per_second":"8"}}})"), false,
       "Failed to parse iperf3 output: ", {}, {}, {}},
      {"port above 65535", output(R"({"start":{"connected":[{"local_port":70000}]}})"), false,
       "Failed to parse iperf3 output: ", {}, {}, {}},
      {"duplicate key", output(R"({"end":{"sum_sent":{"bytes":1,"bytes":2}}})"), false,
       "Failed to parse iperf3 output: duplicate field `bytes`", {}, {}, {}},
      {"trailing text", output(R"({"end":{}} x)"), false, "Failed to parse iperf3 output: ", {}, {}, {}},
      {"short array", output(R"({"end":{"sum_sent":[1]}})"), false, "Failed to parse iperf3 output: ", {}, {}, {}},
      {"not json", output("iperf3: error\n", "", 1), false, "Failed to parse iperf3 output: ", {}, {}, {}},
  };
  for (const Case& c : cases) {
    IperfTestResult r = read_iperf_run(request(), IperfDirection::Upload, c.out, 1.0);
    EXPECT_EQ(r.success, c.success) << c.name;
    if (c.error_prefix.empty()) {
      EXPECT_FALSE(r.error) << c.name << ": " << r.error.value_or("");
    } else {
      // rfind with position 0 can match only at the start, so this is a prefix test. The rest of a
      // parser message is left open.
      EXPECT_EQ(r.error.value_or("").rfind(c.error_prefix, 0), 0u) << c.name << ": " << r.error.value_or("");
    }
    // The recorded download holds real totals that its table row does not list, so that row is
    // compared for success, error and raw output only.
    if (c.success && std::string(c.name) != "download") {
      EXPECT_EQ(r.sent_bytes, c.sent_bytes) << c.name;
      EXPECT_EQ(r.sent_bps, c.sent_bps) << c.name;
      EXPECT_EQ(r.received_bytes, c.received_bytes) << c.name;
    }
    // A failed report must not leave some numbers behind, even if a few were readable before the
    // error.
    if (!c.success) {
      EXPECT_FALSE(r.sent_bytes || r.sent_bps || r.received_bytes || r.received_bps || r.sender_mbps || r.receiver_mbps);
    }
    // The text is kept for failures too, so that a user can see what iperf3 really printed.
    EXPECT_EQ(r.raw_output, c.out.stdout_text) << c.name;
  }
}

TEST(ReadIperfRun, FailedExitWithoutReport) {
  struct Case {
    utils::CommandOutput out;
    std::string error;
  };
  // Without an exit code, as when a signal ended the program, the message shows -1.
  utils::CommandOutput killed = output("", "", 1);
  killed.exit_code.reset();
  // With no report on stdout, the trimmed stderr text becomes the error. "not found" in a shell's
  // message is turned into the not-installed text, and with stderr empty as well the exit code is
  // all that is left to report.
  const std::vector<Case> cases = {
      {output("", "  iperf3: error - unable to connect to server\n", 1), "iperf3: error - unable to connect to server"},
      {output("", "sh: iperf3: not found\n", 127), std::string(kIperfNotInstalled)},
      {output("", "", 3), "iperf3 exited with code 3"},
      {killed, "iperf3 exited with code -1"},
  };
  for (const Case& c : cases) {
    IperfTestResult r = read_iperf_run(request("Download"), IperfDirection::Download, c.out, 2.0);
    EXPECT_EQ(r.error, c.error);
    // With stdout empty, the raw output is stderr, untrimmed, and it is present even when it is an
    // empty string.
    EXPECT_EQ(r.raw_output, c.out.stderr_text);
    EXPECT_EQ(r.direction, "download");
  }
}

TEST(FindIperf3, FixedFoldersThenPackagesThenBareName) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that overlap from sharing, and deleting, one folder.
  fs::path root = fs::temp_directory_path() / ("palox-iperf-" + std::to_string(::getpid()));
  fs::create_directories(root / "fixed");
  // This folder holds no iperf3.exe, so the search has to pass over it and still find the package
  // beside it.
  fs::create_directories(root / "packages" / "Other.Tool_1");
  fs::create_directories(root / "packages" / "ESnet.IPerf3_8wekyb3d8bbwe");
  // The files are plain text without execute permission, so the lookup has to go by their presence
  // alone.
  std::ofstream(root / "packages" / "ESnet.IPerf3_8wekyb3d8bbwe" / "iperf3.exe") << "x";
  std::ofstream(root / "fixed" / "iperf3") << "x";

  // The packages folder has a match as well, so this shows that a fixed path wins, and that a
  // missing first candidate does not end the search.
  EXPECT_EQ(find_iperf3({root / "none", root / "fixed" / "iperf3"}, root / "packages", "iperf3.exe"),
            (root / "fixed" / "iperf3").string());
  EXPECT_EQ(find_iperf3({root / "none"}, root / "packages", "iperf3.exe"),
            (root / "packages" / "ESnet.IPerf3_8wekyb3d8bbwe" / "iperf3.exe").string());
  // A packages folder that does not exist is not an error; the bare name is the last resort.
  EXPECT_EQ(find_iperf3({root / "none"}, root / "missing", "iperf3.exe"), "iperf3.exe");
  fs::remove_all(root);
}

TEST(RunIperf, MissingProgramIsNotInstalled) {
  // This goes through the real system runner. The path is static because the locator returns a
  // reference, which must stay valid after the lambda ends.
  IperfTestResult r = run_iperf(request(), utils::system_program_runner(), []() -> const std::string& {
    static const std::string path = "palox-no-such-iperf3";
    return path;
  });
  EXPECT_EQ(r.error, kIperfNotInstalled);
  EXPECT_GE(r.test_time_ms, 0.0);
}

// One test against a one-off local server; retried while the server is not yet listening.
IperfTestResult run_against_local_server(const std::string& direction) {
  const std::uint16_t port = testing::free_loopback_port();
  testing::BackgroundProgram server("iperf3", {"-s", "-1", "-B", "127.0.0.1", "-p", std::to_string(port)});
  IperfTestResult r;
  // Thirty tries with 100 ms between them allow the server about three seconds to start. Success
  // or an error other than a refused connection ends the loop at once, since waiting would not
  // change it.
  for (int attempt = 0; attempt < 30; ++attempt) {
    r = run_iperf({"127.0.0.1", port, 1, direction});
    if (r.success || r.error.value_or("").find("Connection refused") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // If the tries run out, the last result is returned, so the caller's assertion shows the real
  // error. Leaving the function also stops the server.
  return r;
}

TEST(RunIperf, LoopbackBidirectionalGivesUploadAndDownload) {
  PALOX_NEEDS_PROGRAM("iperf3");
  IperfTestResult r = run_against_local_server("bidirectional");
  ASSERT_TRUE(r.success) << r.error.value_or("") << "\n" << r.raw_output.value_or("");
  EXPECT_EQ(r.direction, "bidirectional");
  ASSERT_TRUE(r.sender_mbps && r.receiver_mbps);
  EXPECT_GT(*r.sender_mbps, 0.0);
  EXPECT_GT(*r.receiver_mbps, 0.0);
  EXPECT_NE(r.sent_bytes, r.received_bytes);  // two flows, not one counted twice
  // The test is asked to last one second, so the elapsed time has to cover the whole run; 900
  // leaves some room below 1000 ms.
  EXPECT_GT(r.test_time_ms, 900.0);
}

TEST(RunIperf, LoopbackDownload) {
  PALOX_NEEDS_PROGRAM("iperf3");
  IperfTestResult r = run_against_local_server("download");
  ASSERT_TRUE(r.success) << r.error.value_or("");
  // A missing rate becomes 0 and fails the comparison, which avoids reading an empty optional.
  EXPECT_GT(r.receiver_mbps.value_or(0), 0.0);
}

TEST(IperfJson, KeysInOrder) {
  // The address "-x" is refused, so the check returns a result that can be dereferenced and
  // serialised without a run.
  IperfTestResult r = *check_iperf_request({"-x", 1, 1, "Up"});
  EXPECT_EQ(iperf_test_result_json(r),
            R"({"server":"-x","port":1,"duration":1,"direction":"Up","protocol":"tcp","success":false,)"
            R"("error":"Invalid server address","testTimeMs":0.0,"sentBytes":null,"sentBps":null,)"
            R"("receivedBytes":null,"receivedBps":null,"senderMbps":null,"receiverMbps":null,"rawOutput":null})");
}

}  // namespace
}  // namespace palox::iperf
