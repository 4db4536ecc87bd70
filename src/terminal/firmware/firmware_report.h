#pragma once
// The firmware report: for the dish and the router, the firmware's device API (its own
// schema by reflection, else the carried one) and what its read-only getters answer, as
// one compact JSON document with its keys in byte order.
#include <chrono>
#include <string>

#include "terminal/firmware/probe.h"
#include "terminal/firmware_reflect/device_schema.h"

namespace palox::firmware {

struct ReportOptions {
  std::chrono::milliseconds deadline{120'000};  // no probe starts after it
  std::chrono::milliseconds probe_timer = kProbeTimer;
  firmware_reflect::ResolveOptions schema;      // cache, log sink, reflection time limits
};

// Never fails: every device or schema problem is recorded inside the document.
std::string collect_firmware_report(bool dish, bool router, const ReportOptions& options = {});

}  // namespace palox::firmware
