#include "terminal/firmware/probe.h"

#include "terminal/firmware/command_selection.h"
#include "terminal/firmware_reflect/device_exchange.h"
#include "terminal/starlink/device_request.h"
#include "terminal/starlink/json_printer.h"

namespace palox::firmware {

utils::Result<std::string> probe_command(starlink::DeviceSlot slot, const starlink::SchemaPool& pool,
                                         std::string_view command, std::chrono::milliseconds timer) {
  const auto* request_type = pool.find_message("SpaceX.API.Device.Request");
  const auto* member = request_type ? request_type->FindFieldByName(std::string(command)) : nullptr;
  if (member == nullptr) return std::unexpected(std::string("NotFound"));
  // The last guard before the wire: whatever selected the name, a dangerous member is never sent.
  if (never_callable(*member)) return std::unexpected(std::string("Refused"));
  auto request = starlink::build_request_message(pool, command);
  if (!request) return std::unexpected(std::string("NotFound"));
  const auto* response_type = pool.find_message("SpaceX.API.Device.Response");
  if (response_type == nullptr) return std::unexpected(std::string("NotFound"));
  PALOX_TRY_ASSIGN(auto bytes, firmware_reflect::handle_call(slot, (*request)->SerializeAsString(), timer));
  auto response = pool.make(response_type);
  if (!response->ParseFromString(bytes)) return std::unexpected(std::string("DataLoss"));
  auto text = starlink::message_to_json(*response);
  if (!text) return std::unexpected(std::string("Internal"));
  return std::move(*text);
}

}  // namespace palox::firmware
