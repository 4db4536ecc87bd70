/*
 * Lists the host's interface addresses by walking the linked list from getifaddrs() and copying
 * each node into a record of its own. An interface with several addresses therefore appears
 * several times under the same name.
 */
#include "platform/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

namespace palox::platform {
namespace {

class SystemNetworkInterfaces : public NetworkInterfaces {
 public:
  utils::Result<std::vector<InterfaceAddress>> list() const override {
    ifaddrs* head = nullptr;
    if (getifaddrs(&head) != 0) return std::unexpected(std::string("getifaddrs failed: ") + std::strerror(errno));
    std::vector<InterfaceAddress> out;
    for (ifaddrs* it = head; it != nullptr; it = it->ifa_next) {
      InterfaceAddress record;
      record.name = it->ifa_name ? it->ifa_name : "";
      // Large enough for IPv4 and IPv6 text, and zeroed so that other families end up with an
      // empty address.
      char text[INET6_ADDRSTRLEN] = {};
      // ifa_addr may be null for an interface without an address; such a node is still listed,
      // with family Other.
      if (it->ifa_addr != nullptr && it->ifa_addr->sa_family == AF_INET) {
        record.family = AddressFamily::IPv4;
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof text);
      } else if (it->ifa_addr != nullptr && it->ifa_addr->sa_family == AF_INET6) {
        record.family = AddressFamily::IPv6;
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(it->ifa_addr)->sin6_addr, text, sizeof text);
      }
      record.address = text;
      out.push_back(std::move(record));
    }
    // The records hold copies of name and address, so the system's list can be freed here.
    freeifaddrs(head);
    return out;
  }
};

}  // namespace

std::unique_ptr<NetworkInterfaces> make_system_network_interfaces() {
  return std::make_unique<SystemNetworkInterfaces>();
}

}  // namespace palox::platform
