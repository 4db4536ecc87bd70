#pragma once
// get_metrics_endpoint, set_metrics_endpoint, renew_metrics_token, get_metrics_token: the
// Settings view's way to the endpoint.
#include <memory>

#include "integrations/metrics/metrics_endpoint.h"
#include "shell/commands/command_registry.h"

namespace palox::metrics {

void register_metrics_commands(commands::CommandRegistry& registry, std::shared_ptr<MetricsEndpoint> endpoint);

}  // namespace palox::metrics
