/*
 * Checks how the summary of several pings is read from Windows, Linux and BSD wording. The sample
 * texts feed a table that calls parse_ping_statistics directly, while the ping_host_multi test
 * uses a scripted runner to see the arguments and the number of runs. The requested count is the
 * base for the loss, whatever the printed summary says, and replies that only report an
 * unreachable host do not count as received.
 */
#include "network_tools/ping/ping_statistics.h"

#include <gtest/gtest.h>

#include "network_tools/fake_runner.h"
#include "network_tools/fixtures.h"

namespace palox::ping {
namespace {

using testing::FakeRunner;
using testing::fixture;
using testing::output;

const std::string kWindowsAll =
    "Pinging 192.0.2.1 with 32 bytes of data:\r\n"
    "Reply from 192.0.2.1: bytes=32 time=14ms TTL=117\r\nReply from 192.0.2.1: bytes=32 time=15ms TTL=117\r\n"
    "Reply from 192.0.2.1: bytes=32 time=16ms TTL=117\r\nReply from 192.0.2.1: bytes=32 time=15ms TTL=117\r\n\r\n"
    "Ping statistics for 192.0.2.1:\r\n    Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),\r\n"
    "Approximate round trip times in milli-seconds:\r\n    Minimum = 14ms, Maximum = 16ms, Average = 15ms\r\n";
// One of four requests timed out, so 3 received and 25% loss agree with the printed summary.
const std::string kWindowsPartial =
    "Reply from 192.0.2.1: bytes=32 time=14ms TTL=117\r\nRequest timed out.\r\n"
    "Reply from 192.0.2.1: bytes=32 time=16ms TTL=117\r\nReply from 192.0.2.1: bytes=32 time=15ms TTL=117\r\n\r\n"
    "Ping statistics for 192.0.2.1:\r\n    Packets: Sent = 4, Received = 3, Lost = 1 (25% loss),\r\n"
    "Approximate round trip times in milli-seconds:\r\n    Minimum = 14ms, Maximum = 16ms, Average = 15ms\r\n";
// Windows counts a router's "unreachable" message as a received packet. The summary claims 4 of 4
// and 0% loss, but the parser must report 0 received and 100% loss.
const std::string kWindowsUnreachable =
    "Pinging 192.0.2.50 with 32 bytes of data:\r\n"
    "Reply from 192.168.1.10: Destination host unreachable.\r\nReply from 192.168.1.10: Destination host unreachable.\r\n"
    "Reply from 192.168.1.10: Destination host unreachable.\r\nReply from 192.168.1.10: Destination host unreachable.\r\n"
    "\r\nPing statistics for 192.0.2.50:\r\n    Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),\r\n";
// The summary says 2 of 2, yet one line is an unreachable message. Taking it off leaves 1 of 2 and
// a loss of 50%.
const std::string kWindowsSomeUnreachable =
    "Reply from 192.0.2.1: bytes=32 time=20ms TTL=117\r\nReply from 192.168.1.10: Destination host unreachable.\r\n"
    "\r\nPing statistics for 192.0.2.1:\r\n    Packets: Sent = 2, Received = 2, Lost = 0 (0% loss),\r\n"
    "Approximate round trip times in milli-seconds:\r\n    Minimum = 20ms, Maximum = 20ms, Average = 20ms\r\n";
const std::string kWindowsTimeout =
    "Request timed out.\r\nRequest timed out.\r\n\r\nPing statistics for 192.0.2.1:\r\n"
    "    Packets: Sent = 2, Received = 0, Lost = 2 (100% loss),\r\n";
const std::string kLinuxPartial =
    "64 bytes from 192.0.2.1: icmp_seq=1 ttl=57 time=20.1 ms\n64 bytes from 192.0.2.1: icmp_seq=3 ttl=57 time=22.3 ms\n"
    "64 bytes from 192.0.2.1: icmp_seq=4 ttl=57 time=21.0 ms\n\n--- 192.0.2.1 ping statistics ---\n"
    "4 packets transmitted, 3 received, 25% packet loss, time 3004ms\nrtt min/avg/max/mdev = 20.1/21.1/22.3/0.9 ms\n";
const std::string kLinuxTimeoutOutput =
    "PING 192.0.2.1 (192.0.2.1) 56(84) bytes of data.\n\n--- 192.0.2.1 ping statistics ---\n"
    "4 packets transmitted, 0 received, 100% packet loss, time 3062ms\n\n";
// Here "+2 errors" stands between the received count and the loss, and must not disturb the
// reading of either.
const std::string kLinuxUnreachable =
    "From 192.168.1.10 icmp_seq=1 Destination Host Unreachable\nFrom 192.168.1.10 icmp_seq=2 Destination Host Unreachable\n"
    "\n--- 192.0.2.50 ping statistics ---\n2 packets transmitted, 0 received, +2 errors, 100% packet loss, time 1017ms\n";

struct Expect {
  std::uint32_t received;
  double loss;
  // The order is min, avg, max, as Linux prints them. Windows prints the average last, so its 14,
  // 16, 15 is listed below as 14, 15, 16.
  std::optional<double> min, avg, max;
  bool success;
};

TEST(ParsePingStatistics, Table) {
  struct Case {
    const char* name;
    std::uint32_t count;
    std::string out;
    Expect e;
  };
  // Success needs both replies and times: the BSD line has 3 replies but no times, and the row
  // with blanks around slashes has times but no replies, so both fail. With only a loss printed,
  // 50% of 3 gives 1.5 received, which is rounded to 2 while the loss stays at 50. When 10 were
  // asked for and 5 came back, the loss is 50% although the text says 0%.
  const std::vector<Case> cases = {
      {"windows all", 4, kWindowsAll, {4, 0.0, 14.0, 15.0, 16.0, true}},
      {"windows partial", 4, kWindowsPartial, {3, 25.0, 14.0, 15.0, 16.0, true}},
      {"windows timeout", 2, kWindowsTimeout, {0, 100.0, {}, {}, {}, false}},
      {"windows unreachable is no reply", 4, kWindowsUnreachable, {0, 100.0, {}, {}, {}, false}},
      {"windows one unreachable", 2, kWindowsSomeUnreachable, {1, 50.0, 20.0, 20.0, 20.0, true}},
      {"linux recorded", 4, fixture("linux_ping_multi.txt"), {4, 0.0, 0.018, 0.041, 0.053, true}},
      {"linux partial", 4, kLinuxPartial, {3, 25.0, 20.1, 21.1, 22.3, true}},
      {"linux timeout", 4, kLinuxTimeoutOutput, {0, 100.0, {}, {}, {}, false}},
      {"linux unreachable", 2, kLinuxUnreachable, {0, 100.0, {}, {}, {}, false}},
      {"bsd wording", 4, "4 packets transmitted, 3 packets received, 25.0% packet loss\n", {3, 25.0, {}, {}, {}, false}},
      {"three parts", 1, "round-trip min/avg/max = 1.1/2.2/3.3 ms\n1 packets transmitted, 1 packets received\n",
       {1, 0.0, 1.1, 2.2, 3.3, true}},
      {"blanks around slashes", 1, "min/avg/max = 1.1 / 2.2 / 3.3 ms\n", {0, 100.0, 1.1, 2.2, {}, false}},
      {"printed loss only", 3, "50% packet loss\n", {2, 50.0, {}, {}, {}, false}},
      {"count beats summary", 10, "5 packets transmitted, 5 received, 0% packet loss\n", {5, 50.0, {}, {}, {}, false}},
      {"other language", 4, "Paquets : envoy\xC3\xA9s = 4, re\xC3\xA7us = 4, perdus = 0 (perte 0%),\r\n",
       {0, 100.0, {}, {}, {}, false}},
  };
  for (const Case& c : cases) {
    // Each row runs with exit code 1 to show that a failing code alone sets no error as long as
    // stdout has text.
    MultiPingResult r = parse_ping_statistics("host", c.count, output(c.out, "", 1));
    EXPECT_EQ(r.sent, c.count) << c.name;
    EXPECT_EQ(r.received, c.e.received) << c.name;
    EXPECT_DOUBLE_EQ(r.packet_loss, c.e.loss) << c.name;
    EXPECT_EQ(r.min, c.e.min) << c.name;
    EXPECT_EQ(r.avg, c.e.avg) << c.name;
    EXPECT_EQ(r.max, c.e.max) << c.name;
    EXPECT_EQ(r.success, c.e.success) << c.name;
    EXPECT_FALSE(r.error) << c.name;
    EXPECT_EQ(r.output, c.out) << c.name;
  }
}

TEST(ParsePingStatistics, FailedRunWithoutOutput) {
  // With nothing on stdout the error comes from stderr, the count asked for is kept, and the
  // output is left unset.
  auto unknown = parse_ping_statistics("nosuch.invalid", 4, output("", fixture("linux_ping_unknown_host.stderr.txt"), 2));
  EXPECT_EQ(unknown.error, "ping: nosuch.invalid: Name or service not known");
  EXPECT_EQ(unknown.sent, 4u);
  EXPECT_FALSE(unknown.output);
  // With both streams empty a fixed message stands in, so a failed run still carries an error.
  EXPECT_EQ(parse_ping_statistics("h", 4, output("", "", 1)).error, "Ping command failed");
}

TEST(PingHostMulti, CountIsClampedAndBadHostsAreRefused) {
  // The scripted text speaks of 4 packets, so the sent values below can come only from the limited
  // count.
  FakeRunner runner(output(kLinuxTimeoutOutput, "", 1));
  // The count is held between 1 and 100: 0 is raised to 1 and 250 is lowered to 100, both in the
  // result and in the arguments.
  EXPECT_EQ(ping_host_multi("192.0.2.1", 0, runner).sent, 1u);
  EXPECT_EQ(ping_host_multi("192.0.2.1", 250, runner).sent, 100u);
  ASSERT_EQ(runner.calls.size(), 2u);
  EXPECT_EQ(runner.calls[0].args, (std::vector<std::string>{"-c", "1", "-W", "2", "192.0.2.1"}));
  EXPECT_EQ(runner.calls[1].args[1], "100");

  for (const char* host : {"-f", "127.0.0.1; rm -rf /", "a/b"}) {
    MultiPingResult r = ping_host_multi(host, 4, runner);
    // A refused host reports 0 sent, not the 4 asked for, because no ping was started.
    EXPECT_EQ(r.sent, 0u);
    EXPECT_EQ(r.error, "Invalid address");
  }
  // Still the two calls from above, so none of the bad hosts reached the runner.
  EXPECT_EQ(runner.calls.size(), 2u);
}

TEST(MultiPingJson, KeysInOrder) {
  // A run that could not start keeps the requested count and reports a full loss of 100.0, with
  // the times as null.
  MultiPingResult r = ping_failure_result("h", 3, "program not found");
  EXPECT_EQ(multi_ping_result_json(r),
            R"({"address":"h","sent":3,"received":0,"packetLoss":100.0,"min":null,"avg":null,"max":null,)"
            R"("success":false,"error":"program not found","output":null})");
}

}  // namespace
}  // namespace palox::ping
