#pragma once
// Through which local address and interface this computer would reach an address,
// found without sending a packet: a UDP socket is only connected, never written to.
#include <netinet/in.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network_interfaces.h"

namespace palox::route {

struct RouteCheckAnswer {
  std::string address;                        // the argument, unchanged
  std::string local_addr;                     // empty when the check failed
  std::optional<std::string> interface_name;  // none when no interface owns local_addr
  bool is_loopback = false;
};

// A host name or literal to IPv4 socket addresses on port 80, in the resolver's order;
// empty when it does not resolve.
using HostResolver = std::function<std::vector<sockaddr_in>(const std::string& host)>;

// getaddrinfo(3) on the calling thread.
std::vector<sockaddr_in> resolve_ipv4_port80(const std::string& host);

struct RouteCheckDeps {
  HostResolver resolve = resolve_ipv4_port80;
  const platform::NetworkInterfaces* interfaces = nullptr;  // none: no interface name
};

// Never fails: any failure of the check gives the failed shape (empty local address).
RouteCheckAnswer check_route(std::string_view address, const RouteCheckDeps& deps);

// Compact JSON with the keys address, localAddr, interfaceName, isLoopback in that order.
std::string route_check_json(const RouteCheckAnswer& answer);

}  // namespace palox::route
