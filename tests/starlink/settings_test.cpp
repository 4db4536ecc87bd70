/*
 * Pins down the text forms of the device code: addresses, channel targets, timeouts, interface
 * lists, ping summaries and error messages. The checks call the conversion functions directly with
 * literal input and compare whole results, so no device or network is needed. The address
 * overrides are shared state, and the interface list comes from a fake source that can also report
 * a failure.
 */
#include <gtest/gtest.h>

#include "starlink/device_address.h"
#include "starlink/device_settings.h"
#include "starlink/starlink_commands.h"

namespace palox::starlink {
namespace {

TEST(DeviceAddress, NormalisesAsTheSettingCommandStoresIt) {
  // Input without a lower-case http or https scheme gets the http one in front before it is
  // parsed. What does not parse gives nullopt, as with port 99999, which is above 65535, and so do
  // empty and absent input.
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  } cases[] = {
      {"192.168.100.1:9200", "http://192.168.100.1:9200"},
      {"http://10.0.0.1:9200", "http://10.0.0.1:9200"},
      {"https://dish.local:9200", "https://dish.local:9200"},
      {"HTTP://1.2.3.4:1", "http://HTTP://1.2.3.4:1"},  // case-sensitive scheme check; still parses
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"192.168.100.1 :9200", std::nullopt},
      {"http://", std::nullopt},
      {"127.0.0.1:99999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_device_address(c.in), c.out) << c.in.value_or("<absent>");
}

TEST(DeviceAddress, ChannelTargets) {
  EXPECT_EQ(channel_target_for("http://192.168.100.1:9200"), "ipv4:192.168.100.1:9200");
  EXPECT_EQ(channel_target_for("http://192.168.1.1:9000/"), "ipv4:192.168.1.1:9000");
  EXPECT_EQ(channel_target_for("http://[::1]:9200"), "ipv6:[::1]:9200");
  EXPECT_EQ(channel_target_for("http://dish.local:9200"), "dns:///dish.local:9200");
  EXPECT_EQ(channel_target_for("http://10.0.0.2"), "ipv4:10.0.0.2:80");
  // Text that is no URI still gives a target, port 1 on the loopback address, and not an error.
  EXPECT_EQ(channel_target_for("not a uri"), "ipv4:127.0.0.1:1");
}

TEST(DeviceSettings, TimeoutsAreClamped) {
  EXPECT_EQ(clamp_timeout_secs(0), 1u);
  EXPECT_EQ(clamp_timeout_secs(61), 60u);
  EXPECT_EQ(clamp_timeout_secs(5), 5u);
  // The low 32 bits of 2^40 are all zero, so cutting the value to 32 bits before clamping would
  // give 1 here, not 60.
  EXPECT_EQ(clamp_timeout_secs(1ull << 40), 60u);
}

TEST(DeviceSettings, DefaultAddressesAreTheStandardEndpoints) {
  // The overrides outlive a single call, so both are cleared before the defaults are read.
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
  // eth0 is listed once, with its first IPv4 entry; its IPv6 entry and the second IPv4 one are
  // passed over. wlan0 and docker0 have no IPv4 address and get no entry.
  EXPECT_EQ(network_interfaces_json(source),
            R"([{"name":"eth0","address":"192.168.1.20"},{"name":"tun0","address":"100.64.0.2"}])");
  platform::FakeNetworkInterfaces only_loopback(
      std::vector<platform::InterfaceAddress>{{"lo", AddressFamily::IPv4, "127.0.0.1"}});
  EXPECT_EQ(network_interfaces_json(only_loopback), "[]");
  platform::FakeNetworkInterfaces failing(std::unexpected(std::string("no access")));
  // A source that fails gives the same empty array as one with nothing to list.
  EXPECT_EQ(network_interfaces_json(failing), "[]");
}

TEST(RouterPingSeries, LengthAndSummary) {
  EXPECT_EQ(ping_series_length(0), 1u);
  EXPECT_EQ(ping_series_length(3), 3u);
  EXPECT_EQ(ping_series_length(25), 10u);
  const DeviceAnswer ok = std::string(R"({"id":"0","pingHost":{"result":{"dropRate":0,"latencyMs":12.5}}})");
  const DeviceAnswer snake = std::string(R"({"ping_host":{"result":{"latency_ms":7}}})");
  const DeviceAnswer no_latency = std::string(R"({"pingHost":{"result":{"dropRate":1}}})");
  const DeviceAnswer text = std::string(R"({"pingHost":{"result":{"latencyMs":"NaN"}}})");
  const DeviceAnswer failed = std::unexpected(DeviceError{DeviceErrorKind::Grpc, "Unavailable"});
  // seq is the position in the series counted from 1, so a failed ping keeps its place with a null
  // latency. The string "NaN" also becomes null, and snake_case keys are read like camelCase ones.
  EXPECT_EQ(ping_series_summary_json({ok, failed, snake, no_latency, text}),
            R"({"reachable":true,"samples":[{"latencyMs":12.5,"seq":1},{"latencyMs":null,"seq":2},)"
            R"({"latencyMs":7.0,"seq":3},{"latencyMs":null,"seq":4},{"latencyMs":null,"seq":5}]})");
  // When the only ping failed, the samples are left out altogether instead of being listed as
  // null.
  EXPECT_EQ(ping_series_summary_json({failed}), R"({"reachable":false,"samples":[]})");
}

TEST(DeviceError, TextsCarryTheirKind) {
  EXPECT_EQ((DeviceError{DeviceErrorKind::Grpc, "Unavailable: a -> b"}).text(), "gRPC error: Unavailable: a -> b");
  EXPECT_EQ((DeviceError{DeviceErrorKind::Protobuf, "x"}).text(), "Protobuf error: x");
  EXPECT_EQ((DeviceError{DeviceErrorKind::DescriptorNotFound, "x"}).text(), "Descriptor not found: x");
  EXPECT_EQ((DeviceError{DeviceErrorKind::JsonSerialisation, "x"}).text(), "JSON serialisation error: x");
}

}  // namespace
}  // namespace palox::starlink
