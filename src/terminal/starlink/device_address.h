#pragma once
// Reading a device address ("http://192.168.100.1:9200") as an absolute URI and turning
// it into the channel target the gRPC client accepts ("ipv4:192.168.100.1:9200").
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace palox::starlink {

struct DeviceUri {
  std::string scheme;
  std::string host;  // without brackets for an IPv6 literal
  std::uint16_t port = 0;
  bool ipv6 = false;
};

// RFC 3986 absolute URI with an authority whose host and port a channel can use: an IPv4 or
// IPv6 literal or a DNS name, and a port from 1 to 65535 (80 or 443 when none is written).
// The error says what is wrong ("port 99999 is out of range (1-65535)").
utils::Result<DeviceUri> read_device_uri(std::string_view text);

// The same, without the reason.
std::optional<DeviceUri> parse_device_uri(std::string_view text);

// "ipv4:A.B.C.D:port", "ipv6:[…]:port" or "dns:///host:port".
std::string channel_target(const DeviceUri& uri);

// The target for an address text; unparsable text gives the loopback port 1, where nothing listens.
std::string channel_target_for(std::string_view address);

}  // namespace palox::starlink
