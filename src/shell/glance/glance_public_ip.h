#pragma once
// The public IP address on the card: looked up when the collector finds a refresh due, kept
// on failure and retried a minute later.
#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "shell/commands/runtime.h"
#include "shell/glance/glance_state.h"
#include "utils/log.h"
#include "utils/result.h"

namespace palox::glance {

// Seconds between refreshes while the dish answers, and the wait after a failed lookup.
inline constexpr auto kPublicIpPeriod = std::chrono::seconds(900);
inline constexpr auto kPublicIpRetry = std::chrono::seconds(60);

// The address text of the current lookup, or its error.
using PublicIpLookup = std::function<utils::Result<std::string>()>;

struct PublicIpRefreshEnv {
  PublicIpLookup lookup;
  std::function<Instant()> now;  // the clock the collector schedules with
  utils::LogSink log;
};

// The refresh task's body: stores the address and tells the card, or logs the failure and
// dates the last attempt so that the next one is due after the retry wait. Clears
// `public_ip_in_flight` in both cases. Blocks for the lookup.
void refresh_glance_public_ip(GlanceState& g, const AppHandle& app, const PublicIpRefreshEnv& env);

// The collector's hook: runs the refresh on the runtime's blocking pool with the given lookup
// (the network tools' one, handed in by the program) and the steady clock.
std::function<void(const AppHandle&)> public_ip_refresh_hook(commands::AsyncRuntime* runtime, PublicIpLookup lookup);

}  // namespace palox::glance
