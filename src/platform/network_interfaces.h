#pragma once
// The host's network interfaces with their addresses, one record per interface and
// address, in the order the operating system reports them.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "utils/result.h"

namespace palox::platform {

enum class AddressFamily { IPv4, IPv6, Other };

struct InterfaceAddress {
  std::string name;
  AddressFamily family = AddressFamily::Other;
  std::string address;  // dotted decimal for IPv4, RFC 5952 text for IPv6, empty otherwise
};

class NetworkInterfaces {
 public:
  virtual ~NetworkInterfaces() = default;
  virtual utils::Result<std::vector<InterfaceAddress>> list() const = 0;
};

// getifaddrs(3).
std::unique_ptr<NetworkInterfaces> make_system_network_interfaces();

// Answers what it was given (tests).
class FakeNetworkInterfaces : public NetworkInterfaces {
 public:
  explicit FakeNetworkInterfaces(utils::Result<std::vector<InterfaceAddress>> records) : records_(std::move(records)) {}
  utils::Result<std::vector<InterfaceAddress>> list() const override { return records_; }

 private:
  utils::Result<std::vector<InterfaceAddress>> records_;
};

}  // namespace palox::platform
