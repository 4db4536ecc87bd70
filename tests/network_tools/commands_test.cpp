// The command bodies behind the real argument reader of the command layer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "network_tools/iperf/iperf_commands.h"
#include "shell/commands/dispatcher.h"
#include "network_tools/local_services.h"
#include "network_tools/network_tools_commands.h"
#include "network_tools/ping/ping_commands.h"
#include "network_tools/public_ip/public_ip_commands.h"
#include "network_tools/traceroute/traceroute_commands.h"

namespace palox {
namespace {

// Fixture that gives each test its own registry, filled by the five register functions. Tests
// reach a body by name, through call() for the raw result or answer() for parsed JSON text.
class ToolCommands : public ::testing::Test {
 protected:
  ToolCommands() {
    ping::register_ping_commands(registry_, services_);
    traceroute::register_traceroute_commands(registry_, services_);
    network_tools::register_network_tools_commands(registry_, services_);
    iperf::register_iperf_commands(registry_, services_);
    public_ip::register_public_ip_commands(registry_, services_);
  }
  // The spec comes from find_command, which isn't given this registry, while the body is run out
  // of registry_. An unknown name comes back as an error value, so a misspelt command fails the
  // test's own check with readable text.
  commands::CommandResult call(std::string_view name, commands::Json args) {
    const commands::CommandSpec* spec = commands::find_command(name);
    if (spec == nullptr) return std::unexpected("no such command");
    return commands::run_body(registry_, *spec, commands::Payload(std::move(args)), commands::CallContext{"main"});
  }
  // A JSON-text answer, parsed.
  nlohmann::json answer(std::string_view name, commands::Json args) {
    auto result = call(name, std::move(args));
    if (!result) ADD_FAILURE() << name << ": " << result.error();
    // A failed call or a non-string result yields null JSON. Indexing that with a key gives null
    // instead of throwing, so the caller's comparison simply fails.
    return result && result->is_string() ? nlohmann::json::parse(result->get<std::string>()) : nlohmann::json();
  }

  commands::CommandRegistry registry_;
  commands::Services services_;
};

TEST_F(ToolCommands, EveryToolHasABody) {
  for (auto name : {"native_ping", "native_ping_multi", "traceroute_host", "dns_lookup", "check_port", "run_iperf",
                    "fetch_public_ip"}) {
    EXPECT_NE(registry_.body(name), nullptr) << name;
  }
}

TEST_F(ToolCommands, HostileHostsAreAnsweredWithoutRunningAnything) {
  // A leading dash could be taken for an option, and " -c" hides one behind a space; the others
  // carry shell syntax or a line break.
  for (const char* host : {"-f", "127.0.0.1; rm -rf /", "$(id)", "a`id`", "x|y", "x&&y", "x\ny", " -c"}) {
    EXPECT_EQ(answer("native_ping", {{"address", host}})["error"], "Invalid address");
    // Three pings are asked for, so a count of 0 shows that the host was refused before the first.
    EXPECT_EQ(answer("native_ping_multi", {{"address", host}, {"count", 3}})["sent"], 0);
    // Traceroute fails the call itself, so the whole result is compared; the others succeed with
    // JSON that holds an "error" field.
    EXPECT_EQ(call("traceroute_host", {{"address", host}}), std::unexpected(std::string("Invalid target address")));
    EXPECT_EQ(answer("dns_lookup", {{"hostname", host}, {"recordType", "A"}, {"server", ""}})["error"],
              "Invalid hostname");
    EXPECT_EQ(answer("check_port", {{"host", host}, {"port", 80}, {"timeoutMs", 100}})["error"], "Invalid hostname");
    EXPECT_EQ(answer("run_iperf", {{"server", host}, {"port", 5201}, {"duration", 1}, {"direction", "up"}})["error"],
              "Invalid server address");
  }
}

TEST_F(ToolCommands, BracketsDoNotSmuggleAnOptionAndTheDnsServerIsCheckedToo) {
  // The tools that strip one pair of brackets check what is left.
  EXPECT_EQ(answer("native_ping", {{"address", "[-f]"}})["error"], "Invalid address");
  EXPECT_EQ(call("traceroute_host", {{"address", "[-n]"}}), std::unexpected(std::string("Invalid target address")));
  // The hostname is acceptable here, so the error has to come from the check on the server.
  for (const char* server : {"-port=5353", "8.8.8.8;id", "$(id)"}) {
    EXPECT_EQ(answer("dns_lookup", {{"hostname", "example.com"}, {"recordType", "A"}, {"server", server}})["error"],
              "Invalid DNS server address");
  }
}

TEST_F(ToolCommands, MissingArgumentIsACommandError) {
  // timeoutMs is left out, and the error has to name it.
  auto r = call("check_port", {{"host", "127.0.0.1"}, {"port", 80}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("timeoutMs"), std::string::npos) << r.error();
}

TEST_F(ToolCommands, PingAndPortOnLoopback) {
  auto ping = answer("native_ping", {{"address", "127.0.0.1"}});
  EXPECT_EQ(ping["success"], true) << ping.dump();
  EXPECT_TRUE(ping["latencyMs"].is_number());
  auto port = answer("check_port", {{"host", "127.0.0.1"}, {"port", testing::free_loopback_port()}, {"timeoutMs", 500}});
  EXPECT_EQ(port["error"], "Connection refused");
}

TEST_F(ToolCommands, PublicIpFailureFailsTheCall) {
  ::setenv("PALOX_PUBLIC_IP_BASE_URL", "http://127.0.0.1:1", 1);
  // The fixture registered the commands before the variable was set, so this relies on it being
  // read during the call.
  auto r = call("fetch_public_ip", commands::Json::object());
  ::unsetenv("PALOX_PUBLIC_IP_BASE_URL");
  // Asserted only after the variable is removed: a failing ASSERT returns at once and would leave
  // it set for later tests in the process.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Request failed: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace palox
