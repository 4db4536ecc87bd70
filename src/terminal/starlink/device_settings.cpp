/*
 * Keeps the process's device overrides in one record of separately locked optional values, and
 * turns raw input into values fit to store. The setters check nothing themselves, so addresses
 * pass through normalize_device_address and timeouts through clamp_timeout_secs beforehand. An
 * empty optional means that nothing was set. Two settings read one after the other may stem from
 * different updates, as no lock spans both.
 */
#include "terminal/starlink/device_settings.h"

#include <algorithm>

#include "terminal/starlink/device_address.h"
#include "utils/guarded.h"

namespace palox::starlink {
namespace {

struct DeviceSettings {
  utils::Guarded<std::optional<std::string>> dish_address;
  utils::Guarded<std::optional<std::string>> router_address;
  utils::Guarded<std::optional<std::uint32_t>> connect_timeout;
  utils::Guarded<std::optional<std::uint32_t>> request_timeout;
  utils::Guarded<std::optional<std::string>> bind_interface;
};

// Built on first use, which the language makes thread-safe for a local static. It is never
// deleted, so code still running during process exit can use it.
DeviceSettings& settings() {
  static DeviceSettings* s = new DeviceSettings();  // lives as long as the process
  return *s;
}

}  // namespace

std::optional<std::string> dish_address_override() { return settings().dish_address.get(); }
std::optional<std::string> router_address_override() { return settings().router_address.get(); }
void set_dish_address_override(std::optional<std::string> a) { settings().dish_address.set(std::move(a)); }
void set_router_address_override(std::optional<std::string> a) { settings().router_address.set(std::move(a)); }

std::optional<std::uint32_t> connect_timeout_secs() { return settings().connect_timeout.get(); }
std::optional<std::uint32_t> request_timeout_secs() { return settings().request_timeout.get(); }
void set_connect_timeout_secs(std::uint32_t secs) { settings().connect_timeout.set(secs); }
void set_request_timeout_secs(std::uint32_t secs) { settings().request_timeout.set(secs); }

std::optional<std::string> bind_interface() { return settings().bind_interface.get(); }
void set_bind_interface(std::optional<std::string> name) { settings().bind_interface.set(std::move(name)); }

utils::Result<std::optional<std::string>> normalize_device_address(const std::optional<std::string>& value) {
  if (!value || value->find_first_not_of(' ') == std::string::npos) return std::nullopt;
  if (value->find(' ') != std::string::npos) return std::unexpected(std::string("the address holds a blank"));
  std::string text = *value;
  if (!text.starts_with("http://") && !text.starts_with("https://")) text = "http://" + text;
  PALOX_TRY(read_device_uri(text));
  return text;
}

// Clamps in 64 bits before narrowing: 4294967296 gives 60, where narrowing first would give 0 and
// then 1.
std::uint32_t clamp_timeout_secs(std::uint64_t secs) {
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(secs, 1, 60));
}

}  // namespace palox::starlink
