/*
 * Creates the metrics endpoint and drives it together with the MQTT connection through
 * registration, start and stop. Registering the commands already creates the endpoint, and start
 * and stop then act on that same object. Starting reads the stored settings once for the endpoint
 * and combines them with the launch options.
 */
#include "app/integrations.h"

#include "app/connections.h"
#include "app/unattended_polling.h"
#include "collector/collector_state.h"
#include "integrations/metrics/metrics_commands.h"
#include "integrations/mqtt/mqtt_commands.h"
#include "platform/credential_store.h"
#include "utils/log.h"

namespace palox::app {

std::shared_ptr<metrics::MetricsEndpoint> metrics_endpoint(const commands::Services& services) {
  // The initializer runs once, even with concurrent first calls, so only the first caller's
  // services are used. They are borrowed just for that run; keep_polled takes its own copy because
  // it lives on in the endpoint.
  static std::shared_ptr<metrics::MetricsEndpoint> endpoint = [&services] {
    metrics::EndpointDeps deps;
    deps.secrets = std::make_shared<secrets::AppSecrets>(platform::linux_credential_store(), secrets::service_name());
    deps.snapshot = [] { return collector::collector_state().figures.snapshot(); };
    deps.keep_polled = [services] {
      if (auto started = keep_terminal_polled(services); !started)
        utils::log_line("[Metrics] The collector cannot start: " + started.error());
    };
    return std::make_shared<metrics::MetricsEndpoint>(std::move(deps));
  }();
  return endpoint;
}

void register_integration_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  metrics::register_metrics_commands(registry.registering_as(commands::Owner::Metrics), metrics_endpoint(services));
  mqtt::register_mqtt_commands(registry.registering_as(commands::Owner::Mqtt), services);
}

void start_integrations(const commands::Services& services, const LaunchOptions& launch) {
  // A bad launch option is only logged; the integrations still start with the rest.
  for (const auto& problem : launch.problems) utils::log_line("[App] Launch option ignored: " + problem);
  const nlohmann::json stored = read_stored_settings(services.paths.app_data);
  metrics::RunOptions options;
  options.listen = launch.metrics_listen;
  if (launch.metrics_token_file) options.token_file = *launch.metrics_token_file;
  metrics_endpoint(services)->start(metrics::read_endpoint_settings(stored), options);
  connections_starter(services, launch.mqtt_broker)();
}

void stop_integrations(const commands::Services& services) {
  metrics_endpoint(services)->stop();
  stop_connections();
}

}  // namespace palox::app
