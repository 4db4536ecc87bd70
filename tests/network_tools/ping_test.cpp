/*
 * Checks a single ping from the host text to the JSON result. ping_host_once cleans and checks the
 * host, builds the platform's command, runs it and passes the output to parse_ping_reply, which
 * looks for a time. A scripted runner stands in for the program, except in the last test, which
 * pings loopback for real. A result succeeds exactly when a time was found, not by the exit code.
 */
#include "network_tools/ping/ping.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "network_tools/fake_runner.h"
#include "network_tools/fixtures.h"

namespace palox::ping {
namespace {

using testing::FakeRunner;
using testing::fixture;
using testing::output;

const char* kLinuxTimeout =
    "PING 192.0.2.1 (192.0.2.1) 56(84) bytes of data.\n\n--- 192.0.2.1 ping statistics ---\n"
    "1 packets transmitted, 0 received, 100% packet loss, time 0ms\n\n";
const char* kWindowsReply =
    "\r\nPinging 192.0.2.1 with 32 bytes of data:\r\nReply from 192.0.2.1: bytes=32 time=14ms TTL=117\r\n\r\n"
    "Ping statistics for 192.0.2.1:\r\n    Packets: Sent = 1, Received = 1, Lost = 0 (0% loss),\r\n"
    "Approximate round trip times in milli-seconds:\r\n    Minimum = 14ms, Maximum = 14ms, Average = 14ms\r\n";

TEST(ParsePingReply, Table) {
  struct Case {
    const char* name;
    utils::CommandOutput out;
    std::optional<double> latency;
    std::optional<std::string> error;
  };
  // "time<1ms" has no exact value and is taken as 0.5. The first time= decides: if its number is
  // missing or malformed, as in "time=ms" or "1.2.3", there is no latency, even when a usable time
  // follows. An error is set only when stdout is empty, so a timeout has none, and blank stderr
  // gives an empty error, not an absent one.
  const std::vector<Case> cases = {
      {"windows reply", output(kWindowsReply), 14.0, {}},
      {"windows below 1 ms", output("Reply from 127.0.0.1: bytes=32 time<1ms TTL=128\r\n"), 0.5, {}},
      {"unix fraction", output("64 bytes from 192.0.2.1: icmp_seq=1 ttl=57 time=0.123 ms\n"), 0.123, {}},
      {"first time= wins", output("time=12ms\ntime<1ms\n"), 12.0, {}},
      {"time= without number", output("time=ms\ntime<1ms\n"), {}, {}},
      {"two full stops", output("time=1.2.3 ms\n"), {}, {}},
      {"windows timeout", output("Request timed out.\r\n", "", 1), {}, {}},
      {"windows unknown host",
       output("Ping request could not find host nosuch. Please check the name and try again.\r\n", "", 1), {}, {}},
      {"windows unreachable", output("Reply from 192.168.1.1: Destination host unreachable.\r\n", "", 1), {}, {}},
      {"linux timeout", output(kLinuxTimeout, "", 1), {}, {}},
      {"linux unknown host", output("", fixture("linux_ping_unknown_host.stderr.txt"), 2), {},
       "ping: nosuch.invalid: Name or service not known"},
      {"stderr of blanks", output("", "  \n", 2), {}, ""},
  };
  for (const Case& c : cases) {
    PingResult r = parse_ping_reply("host", c.out);
    EXPECT_EQ(r.latency_ms, c.latency) << c.name;
    EXPECT_EQ(r.success, c.latency.has_value()) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    // The output is trimmed and present even when empty, unlike the summary of several pings,
    // which leaves it unset after a run without stdout.
    EXPECT_EQ(r.output, std::string(utils::trim_space(c.out.stdout_text))) << c.name;
  }
}

TEST(ParsePingReply, RecordedLinuxReply) {
  PingResult r = parse_ping_reply("127.0.0.1", output(fixture("linux_ping_once.txt")));
  ASSERT_TRUE(r.success);
  // The test asks for a plausible range, so the recording can be replaced without changing it.
  EXPECT_GT(*r.latency_ms, 0.0);
  EXPECT_LT(*r.latency_ms, 100.0);
}

TEST(BuildPingCommand, PerPlatform) {
  // Both commands wait two seconds for a reply: Windows takes -w in milliseconds, Linux takes -W
  // in seconds.
  EXPECT_EQ(build_ping_command("192.0.2.1", 4, utils::ToolPlatform::Windows),
            (utils::CommandLine{"ping", {"-n", "4", "-w", "2000", "192.0.2.1"}}));
  EXPECT_EQ(build_ping_command("192.0.2.1", 4, utils::ToolPlatform::Linux),
            (utils::CommandLine{"ping", {"-c", "4", "-W", "2", "192.0.2.1"}}));
}

TEST(PingHostOnce, NormalisesHostButEchoesArgument) {
  FakeRunner runner(output("time=3ms"));
  PingResult r = ping_host_once(" 192.0.2.1 ", runner);
  ASSERT_EQ(runner.calls.size(), 1u);
  // The program gets the trimmed address, while the result keeps the caller's text, blanks
  // included, so that the caller can match it to the request.
  EXPECT_EQ(runner.calls[0].args.back(), "192.0.2.1");
  EXPECT_EQ(r.address, " 192.0.2.1 ");
  EXPECT_EQ(ping_host_once("[2001:db8::1]", runner).success, true);
  // Brackets around an IPv6 address are removed, because ping expects the bare address.
  EXPECT_EQ(runner.calls[1].args.back(), "2001:db8::1");
}

TEST(PingHostOnce, RefusesBadHostsBeforeRunning) {
  // The list covers an address with a zone, a text ping would read as an option, shell characters,
  // a blank and the empty string.
  for (const char* host : {"fe80::1%3", "-f", "127.0.0.1; rm -rf /", "", "a b", "$(id)"}) {
    // A new runner for each host keeps the check for no calls separate per case.
    FakeRunner runner;
    PingResult r = ping_host_once(host, runner);
    EXPECT_TRUE(runner.calls.empty()) << host;
    EXPECT_EQ(r.error, "Invalid address") << host;
    EXPECT_FALSE(r.output) << host;
    // The host is quoted by the JSON library, so the expected text stays right if a host needs
    // escaping.
    EXPECT_EQ(ping_result_json(r),
              "{\"address\":" + nlohmann::json(host).dump() +
                  ",\"latencyMs\":null,\"success\":false,\"error\":\"Invalid address\",\"output\":null}");
  }
}

TEST(PingHostOnce, RunnerFailureIsTheError) {
  // The program did not run, so the failure text becomes the error as it is and there is no
  // output.
  FakeRunner runner(std::unexpected(std::string("program not found")));
  PingResult r = ping_host_once("192.0.2.1", runner);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.error, "program not found");
  EXPECT_FALSE(r.output);
}

TEST(PingResultJson, WholeMillisecondsKeepAFraction) {
  PingResult r{"192.0.2.1", 14.0, true, std::nullopt, "out"};
  // 14.0 must not be shortened to 14, so that the field is written as a fraction for whole values
  // too.
  EXPECT_EQ(ping_result_json(r),
            R"({"address":"192.0.2.1","latencyMs":14.0,"success":true,"error":null,"output":"out"})");
}

TEST(PingHostOnce, StartedOnItsOwnThread) {
  // Declared before the future and passed by reference, so the runner is destroyed after it.
  FakeRunner runner(output("time=7ms"));
  auto pending = start_ping_host_once("192.0.2.1", runner);
  // The wait has a limit and is checked first, because get() alone would block for as long as the
  // ping is stuck.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(pending.get().latency_ms, 7.0);
}

TEST(PingHostOnce, LoopbackGivesARoundTripTime) {
  PingResult r = ping_host_once("127.0.0.1");
  ASSERT_TRUE(r.success) << r.error.value_or("") << " / " << r.output.value_or("");
  // Zero is allowed, since a loopback reply can be too quick for the printed precision.
  EXPECT_GE(*r.latency_ms, 0.0);
}

}  // namespace
}  // namespace palox::ping
