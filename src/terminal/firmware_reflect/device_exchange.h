#pragma once
// Raw exchanges with a device on its slot's shared channel, each bounded by a timer of its
// own; failures are named by the gRPC status code ("Unavailable", "DeadlineExceeded", …).
// Includes no gRPC header.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "terminal/starlink/device_api.h"
#include "terminal/starlink/device_request.h"
#include "utils/result.h"

namespace palox::firmware_reflect {

// The status code's name: "Cancelled", … "Unauthenticated"; "Unknown" outside the known codes.
using starlink::status_code_name;

// The unary Device/Handle call with the encoded Request; answers the Response bytes. The
// call ends at the timer or at the channel's request timeout, whichever comes first
// ("DeadlineExceeded"). Not counted toward the slot's channel replacement.
utils::Result<std::string> handle_call(starlink::DeviceSlot slot, const std::string& request,
                                       std::chrono::milliseconds timer);

}  // namespace palox::firmware_reflect
