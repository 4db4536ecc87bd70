#pragma once
// The connections to other tools (the metrics endpoint; the MQTT bridge beside it): made once,
// their commands registered, started by the setup step from the stored settings and this
// run's options. Each that is on keeps the terminal polled with no page open.
#include <memory>

#include "app/shell_choice.h"
#include "integrations/metrics/metrics_endpoint.h"
#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"

namespace palox::app {

// The process's endpoint, made on first use.
std::shared_ptr<metrics::MetricsEndpoint> metrics_endpoint(const commands::Services& services);

void register_integration_commands(commands::CommandRegistry& registry, const commands::Services& services);

// Run by the setup step, last.
void start_integrations(const commands::Services& services, const LaunchOptions& launch);

// Stops what listens, before the shell goes.
void stop_integrations(const commands::Services& services);

}  // namespace palox::app
