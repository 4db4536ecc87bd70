#pragma once
// One probe of the firmware report: an empty request member sent to the device, the answer
// decoded with the schema in use and written as JSON text.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "terminal/starlink/descriptor_pools.h"
#include "terminal/starlink/device_api.h"
#include "utils/result.h"

namespace palox::firmware {

inline constexpr std::chrono::milliseconds kProbeTimer{10'000};

// The answer's JSON text, or a short error: "Refused" (a member that must never be sent),
// "NotFound" (no such member or message), a status code's name, "DeadlineExceeded" (the
// timer), "DataLoss" (the answer does not decode), "Internal" (it cannot be written as JSON).
utils::Result<std::string> probe_command(starlink::DeviceSlot slot, const starlink::SchemaPool& pool,
                                         std::string_view command, std::chrono::milliseconds timer = kProbeTimer);

}  // namespace palox::firmware
