/*
 * Checks the two tools that run a system program and read its text: traceroute and the
 * nslookup-based DNS lookup. Most tests pass a FakeRunner, which returns a prepared output and
 * records each command line, so argument checks, command building and output reading are tested
 * without starting a program. Recorded outputs come from fixtures. Two tests run the real
 * programs, one tracing loopback and one asking a dnsmasq started on a free loopback port.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "network_tools/dns_lookup.h"
#include "network_tools/fake_runner.h"
#include "network_tools/fixtures.h"
#include "network_tools/local_services.h"
#include "network_tools/traceroute/traceroute.h"
#include "support/needs.h"

namespace palox {
namespace {

using testing::FakeRunner;
using testing::fixture;
using testing::output;

// ---- traceroute ----

TEST(Traceroute, CommandLinePerPlatform) {
  // Both forms wait one second per probe and stop at 30 hops: tracert takes the wait in
  // milliseconds (1000), traceroute in seconds (1). The -d and -n switches turn off name lookups
  // for the hops.
  EXPECT_EQ(traceroute::build_traceroute_command("192.0.2.1", utils::ToolPlatform::Windows),
            (utils::CommandLine{"tracert", {"-d", "-w", "1000", "-h", "30", "192.0.2.1"}}));
  EXPECT_EQ(traceroute::build_traceroute_command("192.0.2.1", utils::ToolPlatform::Linux),
            (utils::CommandLine{"traceroute", {"-n", "-w", "1", "-m", "30", "192.0.2.1"}}));
}

TEST(Traceroute, PickOutput) {
  struct Case {
    const char* name;
    utils::CommandOutput out;
    std::expected<std::string, std::string> want;
  };
  // Any text on stdout wins, whatever the exit code, and is returned untouched with its trailing
  // line breaks. Only when stdout is empty does stderr become the error, with its line end
  // removed.
  const std::vector<Case> cases = {
      {"raw text kept", output("traceroute to x\n 1  127.0.0.1  0.1 ms\n\n", "warn", 1),
       "traceroute to x\n 1  127.0.0.1  0.1 ms\n\n"},
      {"windows unresolvable on stdout", output("Unable to resolve target system name nosuch.\r\n", "", 1),
       "Unable to resolve target system name nosuch.\r\n"},
      {"stderr only", output("", "nosuch.invalid: Name or service not known\n", 2),
       std::unexpected(std::string("nosuch.invalid: Name or service not known"))},
      {"nothing", output("", "", 1), std::unexpected(std::string("Traceroute produced no output"))},
  };
  for (const Case& c : cases) EXPECT_EQ(traceroute::pick_traceroute_output(c.out), c.want) << c.name;
}

TEST(Traceroute, HostChecksBeforeRunning) {
  FakeRunner runner(output("trace"));
  EXPECT_EQ(traceroute::traceroute_host("[2001:db8::1]", runner), "trace");
  // The brackets around an IPv6 address are for the user's input only; the program gets the bare
  // address.
  EXPECT_EQ(runner.calls.at(0).args.back(), "2001:db8::1");
  // A host beginning with a dash would be read as an option by the program, so it is refused like
  // one with spaces or a semicolon.
  for (const char* host : {"bad host", "-f", "127.0.0.1; rm -rf /"}) {
    EXPECT_EQ(traceroute::traceroute_host(host, runner), std::unexpected(std::string("Invalid target address")));
  }
  // Still the single call from the bracketed address: the refused hosts never reached the runner.
  EXPECT_EQ(runner.calls.size(), 1u);
  FakeRunner missing(std::unexpected(std::string("program not found")));
  EXPECT_EQ(traceroute::traceroute_host("192.0.2.1", missing),
            std::unexpected(std::string("Failed to execute traceroute: program not found")));
}

std::size_t hop_lines(const std::string& text) {
  std::istringstream in(text);
  std::size_t hops = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 2 && line[0] == ' ' && std::isdigit(static_cast<unsigned char>(line[1]))) ++hops;
  }
  return hops;
}

TEST(Traceroute, RecordedLoopbackTraceHasOneHop) { EXPECT_EQ(hop_lines(fixture("linux_traceroute.txt")), 1u); }

TEST(Traceroute, LoopbackGivesOneHop) {
  PALOX_NEEDS_PROGRAM("traceroute");
  auto text = traceroute::traceroute_host("127.0.0.1");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(hop_lines(*text), 1u) << *text;
  EXPECT_NE(text->find("127.0.0.1"), std::string::npos);
}

// ---- DNS lookup ----

using network_tools::DnsLookupResult;
using network_tools::dns_lookup;

TEST(DnsLookup, ArgumentChecksInOrder) {
  struct Case {
    std::string host, type, server, error;
  };
  // The leading space in the first case is refused, not trimmed away.
  const std::vector<Case> cases = {
      {" device.test", "A", "", "Invalid hostname"},
      {"-f", "A", "", "Invalid hostname"},
      {"x; rm -rf /", "A", "", "Invalid hostname"},
      {"device.test", "A", "-x", "Invalid DNS server address"},
      {"device.test", "A", "1.1.1.1 2.2.2.2", "Invalid DNS server address"},
      {"device.test", "Srv", "", "Invalid record type. Valid types: A, AAAA, MX, TXT, CNAME, NS, SOA, PTR"},
  };
  for (const Case& c : cases) {
    // A fresh runner for each case, so an empty call list speaks for that case alone.
    FakeRunner runner;
    DnsLookupResult r = dns_lookup(c.host, c.type, c.server, runner);
    EXPECT_TRUE(runner.calls.empty()) << c.host;
    EXPECT_EQ(r.error, c.error) << c.host;
    // The type comes back as it was given: "Srv" keeps its spelling here, while the accepted "mx"
    // is turned into "MX".
    EXPECT_EQ(r.record_type, c.type);
    EXPECT_EQ(r.query_time_ms, 0.0);
    EXPECT_FALSE(r.raw_output);
  }
  FakeRunner unused;
  DnsLookupResult srv = dns_lookup("device.test", "Srv", "", unused);
  // A server that was not given and output that never existed are written as null, not as empty
  // strings.
  EXPECT_EQ(network_tools::dns_lookup_result_json(srv),
            R"({"hostname":"device.test","recordType":"Srv","server":null,"records":[],"queryTimeMs":0.0,)"
            R"("success":false,"error":"Invalid record type. Valid types: A, AAAA, MX, TXT, CNAME, NS, SOA, PTR",)"
            R"("rawOutput":null})");
}

TEST(DnsLookup, CommandLine) {
  FakeRunner runner(output("Name: x\n"));
  DnsLookupResult r = dns_lookup("device.test", "mx", "", runner);
  EXPECT_EQ(r.record_type, "MX");
  EXPECT_FALSE(r.server);
  dns_lookup("device.test", "A", "127.0.0.1", runner);
  // The port option goes before the host name, and the server stays last. Without a port no such
  // option is passed, as the call above shows.
  dns_lookup("device.test", "A", "127.0.0.1", runner, {.server_port = 5353});
  ASSERT_EQ(runner.calls.size(), 3u);
  EXPECT_EQ(runner.calls[0], (utils::CommandLine{"nslookup", {"-type=MX", "device.test"}}));
  EXPECT_EQ(runner.calls[1].args, (std::vector<std::string>{"-type=A", "device.test", "127.0.0.1"}));
  EXPECT_EQ(runner.calls[2].args, (std::vector<std::string>{"-type=A", "-port=5353", "device.test", "127.0.0.1"}));
}

TEST(DnsLookup, ReadOutputTable) {
  struct Case {
    const char* name;
    utils::CommandOutput out;
    std::vector<std::string> records;
    std::optional<std::string> error;
  };
  // On success each non-blank line becomes a trimmed record, the server's own lines included, so
  // the six lines of the first case give four records. Lines starting with a semicolon are
  // dropped. A failed lookup gives no records at all, even though the Windows case still printed
  // its server lines, and the leading asterisks are taken off the error.
  const std::vector<Case> cases = {
      {"linux answer",
       output("Server:\t\t127.0.0.1\nAddress:\t127.0.0.1#53\n\nName:\tdevice.test\nAddress: 192.0.2.10\n\n"),
       {"Server:\t\t127.0.0.1", "Address:\t127.0.0.1#53", "Name:\tdevice.test", "Address: 192.0.2.10"},
       {}},
      {"windows answer",
       output("Server:  router.local\r\nAddress:  192.168.1.1\r\n\r\nNon-authoritative answer:\r\n"
              "Name:    example.com\r\nAddress:  192.0.2.7\r\n\r\n",
              "", 0),
       {"Server:  router.local", "Address:  192.168.1.1", "Non-authoritative answer:", "Name:    example.com",
        "Address:  192.0.2.7"},
       {}},
      {"comment lines dropped", output("; comment\n;; more\n  kept  \n"), {"kept"}, {}},
      {"linux name does not exist", output(fixture("linux_nslookup_nxdomain.txt"), "", 1), {},
       "server can't find nosuch.test: NXDOMAIN"},
      {"windows name does not exist",
       output("Server:  router.local\r\nAddress:  192.168.1.1\r\n\r\n",
              "*** router.local can't find nosuch.example: Non-existent domain\r\n", 1),
       {}, "router.local can't find nosuch.example: Non-existent domain"},
      {"linux server unreachable", output(fixture("linux_nslookup_no_server.txt"), "", 1), {},
       "no servers could be reached"},
      {"nothing", output("", "", 1), {}, "No records found"},
      {"stderr only", output("", " timed out \n", 1), {}, "timed out"},
  };
  for (const Case& c : cases) {
    DnsLookupResult r;
    network_tools::read_nslookup_output(c.out, r);
    EXPECT_EQ(r.records, c.records) << c.name;
    EXPECT_EQ(r.success, !c.records.empty()) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    // Raw output is stdout unchanged, and it is present even when empty; stderr is not mixed in.
    EXPECT_EQ(r.raw_output, c.out.stdout_text) << c.name;
  }
}

TEST(DnsLookup, RunnerFailureIsReported) {
  FakeRunner runner(std::unexpected(std::string("program not found")));
  DnsLookupResult r = dns_lookup("device.test", "a", "", runner);
  EXPECT_EQ(r.error, "program not found");
  EXPECT_EQ(r.record_type, "A");
  // Absent, not empty, because the program never produced any output.
  EXPECT_FALSE(r.raw_output);
}

TEST(DnsLookup, LocalServerAnswersAndRefusesUnknownNames) {
  PALOX_NEEDS_PROGRAM("dnsmasq");
  PALOX_NEEDS_PROGRAM("nslookup");
  const std::uint16_t port = testing::free_loopback_port();
  // dnsmasq stays in the foreground (-k) so that it remains the child process started here.
  // Without upstream servers and with /test/ marked as local, it answers device.test from the
  // fixed address and refuses other names under test by itself.
  testing::BackgroundProgram server("dnsmasq", {"-k", "--port=" + std::to_string(port), "--listen-address=127.0.0.1",
                                                "--bind-interfaces", "--no-resolv", "--no-hosts", "--local=/test/",
                                                "--address=/device.test/192.0.2.10", "--pid-file="});
  ASSERT_TRUE(server.started());
  const network_tools::DnsLookupOptions options{.server_port = port};
  DnsLookupResult found;
  // A started process may not be answering yet, so the lookup is repeated, with pauses adding up
  // to at most three seconds.
  for (int attempt = 0; attempt < 30; ++attempt) {
    found = dns_lookup("device.test", "A", "127.0.0.1", utils::system_program_runner(), options);
    if (found.success) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(found.success) << found.error.value_or("") << "\n" << found.raw_output.value_or("");
  // Matches one whole record, so the line naming the server's own address cannot satisfy it.
  EXPECT_NE(std::find(found.records.begin(), found.records.end(), "Address: 192.0.2.10"), found.records.end());
  EXPECT_GT(found.query_time_ms, 0.0);
  EXPECT_EQ(found.server, "127.0.0.1");

  // No retry is needed, since the lookup above has shown that the server answers.
  DnsLookupResult missing = dns_lookup("nosuch.test", "A", "127.0.0.1", utils::system_program_runner(), options);
  EXPECT_FALSE(missing.success);
  EXPECT_TRUE(missing.records.empty());
  EXPECT_EQ(missing.error, "server can't find nosuch.test: NXDOMAIN");
}

}  // namespace
}  // namespace palox
