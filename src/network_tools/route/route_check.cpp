/*
 * Finds the source address the kernel would use towards a host, then the interface that owns it. A
 * check passes the host through validation, resolution, a connected datagram socket and the
 * interface list, in that order, and stops at the first of these steps that yields no local
 * address. The answer starts in its failed shape and is filled in only once the local address is
 * known.
 */
#include "network_tools/route/route_check.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "utils/console_runner.h"
#include "utils/unique_fd.h"

namespace palox::route {
namespace {

struct LocalIp {
  platform::AddressFamily family;
  std::string text;
};

// Binds to 0.0.0.0:0, connects to the first candidate that accepts, and reads the
// source address the kernel picked for that route.
std::optional<LocalIp> local_ip_towards(const std::vector<sockaddr_in>& candidates) {
  // Connecting a datagram socket only fixes its peer and makes the kernel choose a route.
  // SOCK_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const utils::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return std::nullopt;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = 0;
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;

  bool connected = false;
  // A candidate without a route makes connect fail, and the next one is tried on the same socket.
  for (const auto& candidate : candidates) {
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&candidate), sizeof candidate) == 0) {
      connected = true;
      break;
    }
  }
  if (!connected) return std::nullopt;

  // sockaddr_storage has room for either family; ss_family then tells which cast is right.
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  char text[INET6_ADDRSTRLEN] = {};
  if (local.ss_family == AF_INET) {
    if (!inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&local)->sin_addr, text, sizeof text))
      return std::nullopt;
    return LocalIp{platform::AddressFamily::IPv4, text};
  }
  if (local.ss_family == AF_INET6) {
    if (!inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr, text, sizeof text))
      return std::nullopt;
    return LocalIp{platform::AddressFamily::IPv6, text};
  }
  return std::nullopt;
}

bool is_loopback_ip(const LocalIp& ip) {
  if (ip.family == platform::AddressFamily::IPv6) return ip.text == "::1";
  in_addr v4{};
  return inet_pton(AF_INET, ip.text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// Addresses are compared as text, so the interface list must use the notation of inet_ntop. The
// first match wins; no list, a failed listing and no match all give no name.
std::optional<std::string> owning_interface(const LocalIp& ip, const platform::NetworkInterfaces* interfaces) {
  if (interfaces == nullptr) return std::nullopt;
  auto records = interfaces->list();
  if (!records) return std::nullopt;
  for (const auto& record : *records)
    if (record.family == ip.family && record.address == ip.text) return record.name;
  return std::nullopt;
}

}  // namespace

std::vector<sockaddr_in> resolve_ipv4_port80(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;  // the probe socket is IPv4: an IPv6 destination could never connect
  // One socket type in the hints keeps the resolver from returning an address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* head = nullptr;
  if (::getaddrinfo(host.c_str(), "80", &hints, &head) != 0) return {};
  std::vector<sockaddr_in> out;
  for (addrinfo* it = head; it != nullptr; it = it->ai_next)
    if (it->ai_family == AF_INET && it->ai_addrlen >= sizeof(sockaddr_in))
      out.push_back(*reinterpret_cast<const sockaddr_in*>(it->ai_addr));
  ::freeaddrinfo(head);
  return out;
}

RouteCheckAnswer check_route(std::string_view address, const RouteCheckDeps& deps) {
  // Every early return below hands back this value, with the address kept and the local address
  // empty.
  RouteCheckAnswer answer{std::string(address), "", std::nullopt, false};
  if (!utils::is_valid_host(address)) return answer;
  // The resolver sees only hosts that passed the check, and gets the std::string copy because a
  // string_view need not end in a null byte.
  const auto candidates = deps.resolve(answer.address);
  if (candidates.empty()) return answer;
  const auto local = local_ip_towards(candidates);
  if (!local) return answer;
  answer.local_addr = local->text;
  answer.is_loopback = is_loopback_ip(*local);
  // A missing name does not undo the check: the local address and loopback flag stay.
  answer.interface_name = owning_interface(*local, deps.interfaces);
  return answer;
}

std::string route_check_json(const RouteCheckAnswer& answer) {
  nlohmann::ordered_json out;
  out["address"] = answer.address;
  out["localAddr"] = answer.local_addr;
  // An absent name becomes null, so the key is present in every answer.
  out["interfaceName"] = answer.interface_name ? nlohmann::ordered_json(*answer.interface_name) : nullptr;
  out["isLoopback"] = answer.is_loopback;
  // A failed-shape address may hold any text; never let a bad byte throw here.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace palox::route
