/*
 * Combines the saved MQTT settings with an optional broker for this run and hands the result to
 * the bridge, whose own thread does the connecting. A change is checked or stored first, then set
 * in the members under the mutex, and then apply() makes the bridge start over with it. The
 * commands reach the service through a process-wide slot and answer with an error while that is
 * empty.
 */
#include "integrations/mqtt/mqtt_commands.h"

#include <cstdio>

#include "integrations/mqtt/broker_url.h"
#include "utils/log.h"

namespace palox::mqtt {

using commands::CallContext;
using commands::CommandArgs;
using commands::CommandResult;
using commands::Json;

namespace {
std::unique_ptr<MqttService>& service_slot() {
  static auto* slot = new std::unique_ptr<MqttService>();  // never destroyed: a hung connect may outlive main
  return *slot;
}
}  // namespace

MqttService::MqttService(MqttServiceDeps deps) : deps_(std::move(deps)) {
  stored_ = load_settings(deps_.settings_file);
  if (!deps_.bridge.password) deps_.bridge.password = deps_.read_password;
  bridge_ = std::make_unique<MqttBridge>(deps_.bridge);
  apply();
}

utils::Status MqttService::use_broker_for_this_run(const std::string& url) {
  // A URL that does not parse returns here, before the override is set, so the bridge keeps its
  // current broker.
  PALOX_TRY(parse_broker_url(url));
  {
    std::lock_guard lock(mutex_);
    run_broker_ = url;
  }
  apply();
  return {};
}

void MqttService::apply() {
  MqttSettings effective;
  {
    std::lock_guard lock(mutex_);
    effective = stored_;
    if (run_broker_) {
      effective.enabled = true;
      effective.broker = *run_broker_;
    }
    // Handed over under the lock, so that of two concurrent calls the later snapshot also reaches
    // the bridge last. The bridge takes its own mutex inside this one.
    bridge_->apply(effective, run_broker_.has_value());
  }
  if (effective.enabled && deps_.keep_polled) deps_.keep_polled();
}

nlohmann::json MqttService::settings_json() {
  std::lock_guard lock(mutex_);
  Json out = settings_to_json(stored_);
  // The panel asks every two seconds: the credential store is asked once.
  if (!has_password_) has_password_ = deps_.read_password && deps_.read_password().has_value();
  out["hasPassword"] = *has_password_;
  out["runBroker"] = run_broker_ ? Json(*run_broker_) : Json(nullptr);
  out["status"] = status_to_json(bridge_->status());
  return out;
}

utils::Status MqttService::set_settings(const nlohmann::json& value) {
  PALOX_TRY_ASSIGN(auto settings, settings_from_json(value));
  // Saved first: when that fails, the settings in memory, the run's broker and the bridge stay as
  // they were.
  PALOX_TRY(save_settings(deps_.settings_file, settings));
  {
    std::lock_guard lock(mutex_);
    stored_ = settings;
    // What the user saves now wins over the broker the run was started with.
    run_broker_.reset();
  }
  apply();
  return {};
}

utils::Status MqttService::set_password(const std::optional<std::string>& password) {
  if (!deps_.write_password) return std::unexpected(std::string("The credential store is not available"));
  PALOX_TRY(deps_.write_password(password));
  {
    std::lock_guard lock(mutex_);
    // Renews the answer settings_json() keeps, which would otherwise go on showing the old one.
    has_password_ = password.has_value();
  }
  apply();  // the next connect reads it
  return {};
}

MqttService* mqtt_service() { return service_slot().get(); }

MqttService& install_mqtt_service(MqttServiceDeps deps) {
  service_slot() = std::make_unique<MqttService>(std::move(deps));
  return *service_slot();
}

std::string client_node_for(const std::string& machine_id, const std::string& identifier) {
  // FNV-1a over both: the broker's topics name this install without showing the machine id.
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The newline keeps the pair apart: without it "ab" with "c" and "a" with "bc" would hash alike.
  for (unsigned char c : machine_id + "\n" + identifier) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char text[17];
  // Padded with zeros to 16 digits, so the length is fixed and 17 bytes hold it with its
  // terminator.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

void register_mqtt_commands(commands::CommandRegistry& registry, const commands::Services&) {
  // Looks the service up at each call, so the commands may be registered before it is installed.
  auto need = []() -> utils::Result<MqttService*> {
    if (auto* s = mqtt_service()) return s;
    return std::unexpected(std::string("MQTT is not available in this run"));
  };
  registry.set_body("get_mqtt_settings", [need](const CommandArgs&, const CallContext&) -> CommandResult {
    PALOX_TRY_ASSIGN(auto* s, need());
    return s->settings_json();
  });
  registry.set_body("set_mqtt_settings", [need](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY_ASSIGN(auto* s, need());
    PALOX_TRY(s->set_settings(a.object("settings")));
    return s->settings_json();
  });
  registry.set_body("set_mqtt_password", [need](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY_ASSIGN(auto* s, need());
    auto password = a.opt_text("password");
    // An empty text counts as no password, the same as leaving it out.
    if (password && password->empty()) password.reset();
    PALOX_TRY(s->set_password(password));
    return Json(nullptr);
  });
}

}  // namespace palox::mqtt
