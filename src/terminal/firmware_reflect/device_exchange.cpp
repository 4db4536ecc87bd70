#include "terminal/firmware_reflect/device_exchange.h"

#include "terminal/starlink/device_channel.h"

namespace palox::firmware_reflect {

utils::Result<std::string> handle_call(starlink::DeviceSlot slot, const std::string& request,
                                       std::chrono::milliseconds timer) {
  const starlink::DeviceChannel channel = starlink::get_or_connect_channel(slot);
  auto bytes = starlink::handle_exchange(channel, request, timer);
  if (!bytes) return std::unexpected(std::string(status_code_name(bytes.error().error_code())));
  return std::move(*bytes);
}

}  // namespace palox::firmware_reflect
