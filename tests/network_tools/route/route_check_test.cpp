/*
 * Checks which local address and interface a route check reports for a target, and that each kind
 * of failure gives one fixed JSON shape. The resolver and the interface list are passed in through
 * RouteCheckDeps, so tests can fix the candidate addresses and the interface names while the
 * connect itself is real. Results are mostly compared as whole JSON text, which also fixes key
 * order and nulls. The last test sends the same check through CommandRunner.
 */
#include "network_tools/route/route_check.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "network_tools/route/command_runner.h"

namespace palox::route {
using namespace palox::commands;
namespace {

using platform::AddressFamily;
using platform::FakeNetworkInterfaces;
using platform::InterfaceAddress;

// The text has to be a dotted IPv4 literal, since the result of inet_pton is not looked at. Port
// 80 is stored in network byte order.
sockaddr_in ipv4(const char* text) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(80);
  inet_pton(AF_INET, text, &a.sin_addr);
  return a;
}

// The address is echoed without JSON escaping, so use this only for text free of quotes,
// backslashes and control characters.
std::string failed_json(const std::string& address) {
  return R"({"address":")" + address + R"(","localAddr":"","interfaceName":null,"isLoopback":false})";
}

TEST(RouteCheck, LoopbackThroughTheSystemInterfaces) {
  const auto interfaces = platform::make_system_network_interfaces();
  RouteCheckDeps deps;
  // deps holds a plain pointer, so the interfaces object has to outlive the check.
  deps.interfaces = interfaces.get();
  EXPECT_EQ(route_check_json(check_route("127.0.0.1", deps)),
            R"({"address":"127.0.0.1","localAddr":"127.0.0.1","interfaceName":"lo","isLoopback":true})");
}

TEST(RouteCheck, InterfaceNameIsTheFirstRecordOwningTheLocalAddress) {
  RouteCheckDeps deps;
  const FakeNetworkInterfaces listed({{
      {"v6lo", AddressFamily::IPv6, "::1"},
      {"tun0", AddressFamily::IPv4, "10.8.0.2"},
      {"lo-a", AddressFamily::IPv4, "127.0.0.1"},
      {"lo-b", AddressFamily::IPv4, "127.0.0.1"},
  }});
  const FakeNetworkInterfaces unlisted({{{"eth0", AddressFamily::IPv4, "192.0.2.2"}}});
  const FakeNetworkInterfaces unreadable(std::unexpected(std::string("getifaddrs failed")));
  // A missing name leaves the rest of the answer intact: isLoopback stays true even when the
  // interface list cannot be read.
  struct Case {
    const platform::NetworkInterfaces* interfaces;
    std::string json;
  } cases[] = {
      {&listed, R"({"address":"127.0.0.1","localAddr":"127.0.0.1","interfaceName":"lo-a","isLoopback":true})"},
      {&unlisted, R"({"address":"127.0.0.1","localAddr":"127.0.0.1","interfaceName":null,"isLoopback":true})"},
      {&unreadable, R"({"address":"127.0.0.1","localAddr":"127.0.0.1","interfaceName":null,"isLoopback":true})"},
  };
  for (const auto& c : cases) {
    deps.interfaces = c.interfaces;
    EXPECT_EQ(route_check_json(check_route("127.0.0.1", deps)), c.json);
  }
}

TEST(RouteCheck, FailuresGiveTheFailedShape) {
  const auto interfaces = platform::make_system_network_interfaces();
  int resolver_calls = 0;
  RouteCheckDeps deps;
  deps.interfaces = interfaces.get();
  // Names are answered locally: a real lookup of an unknown name would ask a DNS server.
  deps.resolve = [&](const std::string& host) -> std::vector<sockaddr_in> {
    ++resolver_calls;
    if (host == "no-such-host.invalid") return {};
    return resolve_ipv4_port80(host);
  };
  // The last entry has 254 characters, one more than the longest DNS name in text form.
  for (const std::string& address : std::vector<std::string>{"", "bad host", "-127.0.0.1", "127.0.0.1;ls", std::string(254, 'a')}) {
    EXPECT_EQ(route_check_json(check_route(address, deps)), failed_json(address)) << address;
  }
  EXPECT_EQ(resolver_calls, 0) << "a host that fails the check never reaches the resolver";

  // IPv6 targets give the failed shape too, and the echoed address keeps its brackets.
  for (const std::string& address : std::vector<std::string>{"::1", "[::1]", "fd00::2", "no-such-host.invalid"}) {
    EXPECT_EQ(route_check_json(check_route(address, deps)), failed_json(address)) << address;
  }
}

TEST(RouteCheck, TriesEachResolvedAddressUntilOneConnects) {
  RouteCheckDeps deps;
  sockaddr_in unconnectable = ipv4("192.0.2.1");
  unconnectable.sin_family = AF_UNSPEC + 77;  // refused by connect before any routing
  deps.resolve = [&](const std::string&) { return std::vector<sockaddr_in>{unconnectable, ipv4("127.0.0.1")}; };
  EXPECT_EQ(check_route("example.test", deps).local_addr, "127.0.0.1");

  deps.resolve = [&](const std::string&) { return std::vector<sockaddr_in>{unconnectable}; };
  EXPECT_EQ(route_check_json(check_route("example.test", deps)), failed_json("example.test"));
}

TEST(RouteCheck, AnswersThroughTheDispatcher) {
  commands::Services services;
  services.paths.app_data = ::testing::TempDir();
  CommandRunner runner(services);
  auto run = [&](const std::string& args) { return runner.run("check_route", args); };
  auto loopback = run(R"({"address":"127.0.0.1"})");
  ASSERT_TRUE(loopback.has_value());
  // The command answers with a string whose text is JSON, hence the second parse.
  EXPECT_EQ(Json::parse(loopback->get<std::string>())["localAddr"], "127.0.0.1");
  EXPECT_EQ(*run(R"({"address":"[::1]"})"), failed_json("[::1]"));
  EXPECT_EQ(run("{}").error(),
            "invalid args `address` for command `check_route`: command check_route missing required key address");
}

}  // namespace
}  // namespace palox::route
