#pragma once
// Building device requests by command name and the exchange on a slot's channel.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "terminal/starlink/descriptor_pools.h"
#include "terminal/starlink/device_api.h"

namespace palox::starlink {

using MessagePtr = std::unique_ptr<google::protobuf::Message>;

// A Request whose member named `command` is set to an empty message of its type.
std::expected<MessagePtr, DeviceError> build_request_message(const SchemaPool& pool, std::string_view command);

// A Request whose ping_host member carries `address` (unchanged).
std::expected<MessagePtr, DeviceError> build_ping_host_request(const SchemaPool& pool, std::string_view address);

// The unary Handle call on the slot's channel, the answer decoded with the slot's pool
// and written as JSON text; counts the outcome on the slot.
DeviceAnswer call_device_handle(DeviceSlot slot, const google::protobuf::Message& request);

// The JSON text of a decoded answer (JsonSerialisation error otherwise).
std::expected<std::string, DeviceError> response_to_json(const google::protobuf::Message& response);

// The gRPC status code's name ("Unavailable", "DeadlineExceeded", …).
std::string_view status_code_name(int code);

}  // namespace palox::starlink
