/*
 * Connects the MQTT service to the stored broker password, the settings file and the collector's
 * latest figures. connections_starter() only packs its arguments into a function; the service is
 * created when that function runs, and a broker given for this run is applied to it afterwards.
 * stop_connections() looks the service up again and does nothing when there is none.
 */
#include "app/connections.h"

#include <mutex>

#include "app/live_figures.h"
#include "app/unattended_polling.h"
#include "integrations/mqtt/mqtt_commands.h"
#include "platform/credential_store.h"
#include "platform/machine_identity.h"
#include "shell/secrets/app_secrets.h"
#include "utils/log.h"

namespace palox::app {

std::function<void()> connections_starter(const commands::Services& services, std::optional<std::string> mqtt_broker) {
  // Captured by value, since the function may run after the caller's references are gone. What
  // Services merely points to, such as its runtime, must still outlive it.
  return [services, mqtt_broker] {
    const auto& paths = services.paths;
    const auto& identifier = services.identifier;
    auto secrets = std::make_shared<secrets::AppSecrets>(platform::linux_credential_store(), secrets::service_name());
    mqtt::MqttServiceDeps deps;
    deps.settings_file = paths.app_data / "mqtt.json";
    struct LastError {
      std::mutex mutex;
      std::string text;
    };
    // The last error sits behind a shared pointer so that copies of this callback share one memory
    // of what was already logged. The lock is taken after the secret has been read, so it is not
    // held during that read.
    deps.read_password = [secrets, last = std::make_shared<LastError>()]() -> std::optional<std::string> {
      auto read = secrets->read_program_secret(secrets::ProgramSecret::MqttBrokerPassword);
      std::lock_guard lock(last->mutex);
      std::string* last_error = &last->text;
      if (!read) {
        // Read at every connect: said once, not at every try.
        if (*last_error != read.error()) utils::log_line("[MQTT] The broker password could not be read: " + read.error());
        *last_error = read.error();
        return std::nullopt;
      }
      // Forgetting the error after a success lets the same failure be logged again if it comes
      // back later.
      last_error->clear();
      return *read;
    };
    // No password means the stored one is deleted, not left as it was.
    deps.write_password = [secrets](const std::optional<std::string>& password) -> utils::Status {
      if (password) return secrets->store_program_secret(secrets::ProgramSecret::MqttBrokerPassword, *password);
      return secrets->delete_program_secret(secrets::ProgramSecret::MqttBrokerPassword);
    };
    const auto machine = platform::linux_machine_identity()->machine_guid().value_or("");
    deps.bridge.client_node = mqtt::client_node_for(machine, identifier);
    // The page is the settings file's one writer: a new name is read at the next state.
    deps.bridge.figures = [app_data = paths.app_data] {
      auto figures = mqtt_figures_of_last_poll();
      if (figures) figures->name = own_terminal_name(read_stored_settings(app_data), figures->terminal_id);
      return figures;
    };
    deps.keep_polled = [services] {
      if (auto polled = keep_terminal_polled(services); !polled)
        utils::log_line("[MQTT] The terminal cannot be polled for MQTT: " + polled.error());
    };
    auto& service = mqtt::install_mqtt_service(std::move(deps));
    if (mqtt_broker) {
      if (auto used = service.use_broker_for_this_run(*mqtt_broker); !used)
        utils::log_line("[MQTT] --mqtt-broker: " + used.error() + "; MQTT keeps its saved settings");
      else
        utils::log_line("[MQTT] This run publishes to the broker given by --mqtt-broker");
    }
  };
}

void stop_connections() {
  if (auto* service = mqtt::mqtt_service()) service->stop();
}

}  // namespace palox::app
