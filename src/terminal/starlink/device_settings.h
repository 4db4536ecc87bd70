#pragma once
// Process-wide device settings pushed by the front end: address overrides, connection
// timeouts and the chosen network interface. Each value has its
// own lock, held only to copy it in or out.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "utils/result.h"

namespace palox::starlink {

inline constexpr std::uint32_t kDefaultConnectTimeoutSecs = 5;
inline constexpr std::uint32_t kDefaultRequestTimeoutSecs = 10;

std::optional<std::string> dish_address_override();
std::optional<std::string> router_address_override();
void set_dish_address_override(std::optional<std::string> address);
void set_router_address_override(std::optional<std::string> address);

std::optional<std::uint32_t> connect_timeout_secs();
std::optional<std::uint32_t> request_timeout_secs();
void set_connect_timeout_secs(std::uint32_t secs);
void set_request_timeout_secs(std::uint32_t secs);

std::optional<std::string> bind_interface();
void set_bind_interface(std::optional<std::string> name);

// The address rule of set_device_addresses: absent, empty or only blanks → absent (the
// default address); otherwise "http://" put in front unless the text starts with "http://"
// or "https://". A result the channel cannot use (a blank inside, a port outside 1-65535,
// a host it cannot carry) is an error, so that no other address is used in its place.
utils::Result<std::optional<std::string>> normalize_device_address(const std::optional<std::string>& value);

// 0 → 1, above 60 → 60.
std::uint32_t clamp_timeout_secs(std::uint64_t secs);

}  // namespace palox::starlink
