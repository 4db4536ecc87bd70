/*
 * Covers the path of a device address from the user's text to a gRPC channel target, and the small
 * helpers around it for timeouts, network interfaces, ping series and error texts. An address is
 * normalised, stored as an override for its slot, resolved against the default and used to build
 * the slot's channel. Overrides and channels are shared by the whole process, so tests here set or
 * clear them before relying on them. A changed address takes effect on a channel once the override
 * is stored and the channel then reset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/commands/dispatcher.h"
#include "terminal/starlink/device_address.h"
#include "terminal/starlink/device_channel.h"
#include "terminal/starlink/device_settings.h"
#include "terminal/starlink/starlink_commands.h"

namespace palox::starlink {
namespace {

TEST(DeviceAddress, NormalisesAsTheSettingCommandStoresIt) {
  using Normalised = std::expected<std::optional<std::string>, std::string>;
  // The declared return type turns the unexpected text into a full Normalised, so a refusal can
  // stand in the table beside plain strings and empty optionals.
  const auto refused = [](std::string why) -> Normalised { return std::unexpected(std::move(why)); };
  // The result has three outcomes: an address to store, an empty optional for the default, or an
  // error text. Blanks alone count as nothing asked, but a blank within or after an address is
  // refused, not trimmed.
  struct Case {
    std::optional<std::string> in;
    Normalised out;
  } cases[] = {
      {"192.168.100.1:9200", "http://192.168.100.1:9200"},
      {"http://10.0.0.1:9200", "http://10.0.0.1:9200"},
      {"https://dish.local:9200", "https://dish.local:9200"},
      {"HTTP://1.2.3.4:1", "http://HTTP://1.2.3.4:1"},  // case-sensitive scheme check; still parses
      {"[::1]:9200", "http://[::1]:9200"},
      {"dish.local", "http://dish.local"},
      {"user@10.0.0.1:9200/path?q", "http://user@10.0.0.1:9200/path?q"},
      {"10.0.0.1:65535", "http://10.0.0.1:65535"},
      {"10.0.0.1:1", "http://10.0.0.1:1"},
      // Nothing asked: the default address.
      {"", std::optional<std::string>()},
      {std::nullopt, std::optional<std::string>()},
      {"   ", std::optional<std::string>()},
      // Another address asked but none the channel can use: refused, never the default in its place.
      {"192.168.100.1 :9200", refused("the address holds a blank")},
      {"192.168.100.1:9200 ", refused("the address holds a blank")},
      {"http://", refused("`http://` has no host")},
      {"127.0.0.1:99999", refused("port 99999 is out of range (1-65535)")},
      {"127.0.0.1:0", refused("port 0 is out of range (1-65535)")},
      {"127.0.0.1:123456789012345678901234567890", refused("port 123456789012345678901234567890 is out of range (1-65535)")},
      {"127.0.0.1:92a0", refused("port `92a0` is not a number")},
      {"192.168.100.256:9200", refused("host `192.168.100.256` is not an IPv4 address")},
      {"[fe80::1%25eth0]:9200", refused("host `fe80::1%25eth0` is not an IPv6 address")},
      {"[::1", refused("`http://[::1` is not an absolute address (scheme://host:port)")},
      {"dish%2elocal:9200", refused("host `dish%2elocal` is not a usable host name")},
      {"dish,local:9200", refused("host `dish,local` is not a usable host name")},
      {"dish..local", refused("host `dish..local` is not a usable host name")},
      {"dish\n.local", refused("host `dish\\n.local` is not a usable host name")},
      {"http://dish.local:9200/a b", refused("the address holds a blank")},
      {"http://dish.local:9200/<x>", refused("`http://dish.local:9200/<x>` is not an absolute address (scheme://host:port)")},
  };
  // Comparing two std::expected values covers both the state and its content, so the wording of
  // each refusal is fixed too.
  for (const auto& c : cases) EXPECT_EQ(normalize_device_address(c.in), c.out) << c.in.value_or("<absent>");
}

TEST(DeviceSettings, RefusedAddressesChangeNeitherOverrideNorChannel) {
  commands::CommandRegistry registry;
  register_starlink_commands(registry, commands::Services{});
  commands::AsyncRuntime runtime(1, 1);
  commands::Dispatcher dispatcher(registry, runtime);
  // Sends one set_device_addresses command and returns its result. The callback writes to a local
  // by reference, so the command has to answer before dispatch returns.
  auto set = [&](const std::string& args) {
    commands::CommandResult got;
    commands::InvokeRequest r{"set_device_addresses", commands::Payload(commands::Json::parse(args)), "main",
                              [&](commands::CommandResult x) { got = std::move(x); }};
    EXPECT_TRUE(dispatcher.dispatch(r));
    return got;
  };
  // The starting state that each refused case below must leave alone: dish on port 5, router on
  // port 6.
  ASSERT_EQ(set(R"({"dishAddress":"127.0.0.1:5","routerAddress":"127.0.0.1:6"})"), commands::Json(nullptr));
  // Kept for comparison: a slot whose channel was not reset must hand back this same one.
  const auto dish_channel = get_or_connect_channel(DeviceSlot::Dish).channel;
  const std::string w = "invalid args `";
  // Two cases pair a usable dish address on port 7 with a bad router address. Both arguments must
  // therefore be checked before either is stored, or the dish override would read port 7 instead
  // of 5.
  struct Case {
    std::string args;
    std::string error;
  } cases[] = {
      {R"({"dishAddress":"127.0.0.1:99999"})", "dishAddress` for command `set_device_addresses`: port 99999 is out of range (1-65535)"},
      {R"({"dishAddress":"127.0.0.1:7","routerAddress":"127.0.0.1:0"})", "routerAddress` for command `set_device_addresses`: port 0 is out of range (1-65535)"},
      {R"({"dishAddress":"10.0.0.1 :9200","routerAddress":null})", "dishAddress` for command `set_device_addresses`: the address holds a blank"},
      {R"({"dishAddress":"127.0.0.1:7","routerAddress":5})", "routerAddress` for command `set_device_addresses`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    // The prefix ends in an open backtick, and each case's text continues with the argument name,
    // which must be the argument at fault.
    EXPECT_EQ(set(c.args), commands::CommandResult(std::unexpected(w + c.error))) << c.args;
    EXPECT_EQ(dish_address_override(), "http://127.0.0.1:5") << c.args;
    EXPECT_EQ(router_address_override(), "http://127.0.0.1:6") << c.args;
    EXPECT_EQ(get_or_connect_channel(DeviceSlot::Dish).channel, dish_channel) << c.args << ": channel was reset";
  }
  // Blanks only or nothing: both defaults again, and the channel is dropped.
  ASSERT_EQ(set(R"({"dishAddress":"  ","routerAddress":""})"), commands::Json(nullptr));
  EXPECT_EQ(dish_address_override(), std::nullopt);
  EXPECT_EQ(router_address_override(), std::nullopt);
  // Clearing the overrides must also reset the channel, or requests would keep going to port 5.
  EXPECT_NE(get_or_connect_channel(DeviceSlot::Dish).channel, dish_channel);
  reset_all_device_channels();
}

// A change of address racing the channel's first build: once the change and its reset are
// done, the slot's channel is for the new address, never for the one read before the change.
TEST(DeviceSettings, AChannelIsBuiltForTheAddressThatHoldsWhenItIsBuilt) {
  // The outcome depends on thread timing, so the race is repeated. Each round has its own port,
  // 20000 to 20199, so a channel left from the round before is recognised by its address.
  for (int round = 0; round < 200; ++round) {
    // Empties the slot, so the threads race to build a channel and do not just fetch an existing
    // one.
    reset_device_channel(DeviceSlot::Dish);
    // Holds the threads back until the main thread is about to change the address, so that their
    // calls overlap with the change.
    std::atomic<bool> go{false};
    std::vector<std::thread> users;
    for (int i = 0; i < 3; ++i)
      users.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int n = 0; n < 20; ++n) (void)get_or_connect_channel(DeviceSlot::Dish);
      });
    const std::string address = "http://127.0.0.1:" + std::to_string(20000 + round);
    go = true;
    set_dish_address_override(address);
    // The reset has to follow the override: with the order turned round, a thread could rebuild
    // for the old address in between and that channel would stay. A build that read the old
    // address before the change must not survive this reset either.
    reset_device_channel(DeviceSlot::Dish);
    // Joined before the assertion, because a failing ASSERT returns at once and destroying a
    // joinable std::thread ends the process.
    for (auto& u : users) u.join();
    ASSERT_EQ(get_or_connect_channel(DeviceSlot::Dish).address, address) << "round " << round;
  }
  // Puts the default address back, so later tests do not inherit the last round's port.
  set_dish_address_override(std::nullopt);
  reset_all_device_channels();
}

TEST(DeviceAddress, ChannelTargets) {
  // Literal addresses get gRPC's ipv4: or ipv6: scheme and need no name lookup; a host name goes
  // to the dns resolver.
  EXPECT_EQ(channel_target_for("http://192.168.100.1:9200"), "ipv4:192.168.100.1:9200");
  EXPECT_EQ(channel_target_for("http://192.168.1.1:9000/"), "ipv4:192.168.1.1:9000");
  EXPECT_EQ(channel_target_for("http://[::1]:9200"), "ipv6:[::1]:9200");
  EXPECT_EQ(channel_target_for("http://dish.local:9200"), "dns:///dish.local:9200");
  // Without a port the target gets 80, the default for http, and not the device's 9200.
  EXPECT_EQ(channel_target_for("http://10.0.0.2"), "ipv4:10.0.0.2:80");
  // Text that is no URI still yields a target, a fixed loopback one, since the function has no
  // error result to give.
  EXPECT_EQ(channel_target_for("not a uri"), "ipv4:127.0.0.1:1");
}

TEST(DeviceSettings, TimeoutsAreClamped) {
  EXPECT_EQ(clamp_timeout_secs(0), 1u);
  EXPECT_EQ(clamp_timeout_secs(61), 60u);
  EXPECT_EQ(clamp_timeout_secs(5), 5u);
  // The low 32 bits of 2^40 are zero, so narrowing the value before clamping would give 1 instead
  // of 60.
  EXPECT_EQ(clamp_timeout_secs(1ull << 40), 60u);
}

TEST(DeviceSettings, DefaultAddressesAreTheStandardEndpoints) {
  // An override wins over the default, so both are cleared before the defaults are read.
  set_dish_address_override(std::nullopt);
  set_router_address_override(std::nullopt);
  EXPECT_EQ(resolve_device_address(DeviceSlot::Dish), "http://192.168.100.1:9200");
  EXPECT_EQ(resolve_device_address(DeviceSlot::Router), "http://192.168.1.1:9000");
  set_router_address_override("http://127.0.0.1:5");
  EXPECT_EQ(resolve_device_address(DeviceSlot::Router), "http://127.0.0.1:5");
}

TEST(NetworkInterfaces, FirstIpv4AddressPerInterfaceWithoutLoopback) {
  using platform::AddressFamily;
  platform::FakeNetworkInterfaces source(std::vector<platform::InterfaceAddress>{
      {"lo", AddressFamily::IPv4, "127.0.0.1"},
      {"eth0", AddressFamily::IPv6, "fe80::1"},
      {"eth0", AddressFamily::IPv4, "192.168.1.20"},
      {"eth0", AddressFamily::IPv4, "10.0.0.5"},
      {"wlan0", AddressFamily::IPv6, "fe80::2"},
      {"docker0", AddressFamily::Other, ""},
      {"tun0", AddressFamily::IPv4, "100.64.0.2"},
  });
  EXPECT_EQ(network_interfaces_json(source),
            R"([{"name":"eth0","address":"192.168.1.20"},{"name":"tun0","address":"100.64.0.2"}])");
  platform::FakeNetworkInterfaces only_loopback(
      std::vector<platform::InterfaceAddress>{{"lo", AddressFamily::IPv4, "127.0.0.1"}});
  EXPECT_EQ(network_interfaces_json(only_loopback), "[]");
  // A failed listing gives the same empty array as a machine with loopback alone, so the caller
  // cannot tell the two apart.
  platform::FakeNetworkInterfaces failing(std::unexpected(std::string("no access")));
  EXPECT_EQ(network_interfaces_json(failing), "[]");
}

TEST(RouterPingSeries, LengthAndSummary) {
  // The length is held between 1 and 10: 0 is raised to 1, 25 is cut to 10, and 3 stays.
  EXPECT_EQ(ping_series_length(0), 1u);
  EXPECT_EQ(ping_series_length(3), 3u);
  EXPECT_EQ(ping_series_length(25), 10u);
  const DeviceAnswer ok = std::string(R"({"id":"0","pingHost":{"result":{"dropRate":0,"latencyMs":12.5}}})");
  // Keys in snake_case are read as well as the camelCase ones.
  const DeviceAnswer snake = std::string(R"({"ping_host":{"result":{"latency_ms":7}}})");
  const DeviceAnswer no_latency = std::string(R"({"pingHost":{"result":{"dropRate":1}}})");
  const DeviceAnswer text = std::string(R"({"pingHost":{"result":{"latencyMs":"NaN"}}})");
  const DeviceAnswer failed = std::unexpected(DeviceError{DeviceErrorKind::Grpc, "Unavailable"});
  // seq is the position in the input, counted from 1, so the failed second answer keeps its place
  // with a null latency. A missing latency or one given as text is null as well, and the integer 7
  // comes out as 7.0.
  EXPECT_EQ(ping_series_summary_json({ok, failed, snake, no_latency, text}),
            R"({"reachable":true,"samples":[{"latencyMs":12.5,"seq":1},{"latencyMs":null,"seq":2},)"
            R"({"latencyMs":7.0,"seq":3},{"latencyMs":null,"seq":4},{"latencyMs":null,"seq":5}]})");
  // With nothing but a failure the samples are dropped, whereas a failure among answers is listed.
  EXPECT_EQ(ping_series_summary_json({failed}), R"({"reachable":false,"samples":[]})");
}

TEST(DeviceError, TextsCarryTheirKind) {
  // The kind supplies the prefix and the detail follows unchanged, even when it holds a colon of
  // its own.
  EXPECT_EQ((DeviceError{DeviceErrorKind::Grpc, "Unavailable: a -> b"}).text(), "gRPC error: Unavailable: a -> b");
  EXPECT_EQ((DeviceError{DeviceErrorKind::Protobuf, "x"}).text(), "Protobuf error: x");
  EXPECT_EQ((DeviceError{DeviceErrorKind::DescriptorNotFound, "x"}).text(), "Descriptor not found: x");
  EXPECT_EQ((DeviceError{DeviceErrorKind::JsonSerialisation, "x"}).text(), "JSON serialisation error: x");
}

}  // namespace
}  // namespace palox::starlink
