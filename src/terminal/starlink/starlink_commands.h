#pragma once
// The terminal-access commands (device requests, reachability, router pings, channel
// reset) and the device-setting commands (addresses, timeouts, interface).
#include <string>
#include <vector>

#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"
#include "platform/network_interfaces.h"
#include "terminal/starlink/device_api.h"

namespace palox::starlink {

void register_starlink_commands(commands::CommandRegistry& registry, const commands::Services& services);

// The answer of list_network_interfaces: per interface its first IPv4 address that is not
// loopback, as compact JSON text [{"name":…,"address":…},…].
std::string network_interfaces_json(const platform::NetworkInterfaces& source);

// The summary of router_ping_multi from the answers of one series (index 0 is seq 1);
// a series whose first exchange failed is unreachable.
std::string ping_series_summary_json(const std::vector<DeviceAnswer>& answers);

// 1 for 0, at most 10.
unsigned ping_series_length(std::uint32_t count);

}  // namespace palox::starlink
