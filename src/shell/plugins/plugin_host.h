#pragma once
// The shell's plugins as the pages reach them: `plugin:<plugin>|<command>` calls that
// have passed the access table, carried out with the scope that the table gave.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "config/access_table.h"
#include "shell/core/plugin_service.h"
#include "shell/core/shell.h"
#include "shell/plugins/autostart.h"
#include "shell/plugins/event_registry.h"
#include "utils/result.h"

namespace palox::shell {

struct PluginCall {
  std::string plugin;   // "fs"
  std::string command;  // "read_text_file"
  Json args = Json::object();
  std::string window;  // label of the calling window
  config::CallScope scope;
};

using PluginResult = utils::Result<Json>;

// Window work that the window and app plugins ask of the transport.
class WindowPlatform {
 public:
  virtual ~WindowPlatform() = default;
  // No theme: follow the system.
  virtual Status set_window_theme(std::string_view label, const std::optional<std::string>& theme) = 0;
  virtual std::optional<std::string> window_theme(std::string_view label) const = 0;
  virtual Status start_dragging(std::string_view label) = 0;
  virtual Status toggle_maximize(std::string_view label) = 0;
  virtual bool is_fullscreen(std::string_view label) const = 0;
  virtual std::string window_title(std::string_view label) const = 0;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Status notify(const std::string& title, const std::string& body) = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Status open(const std::string& url) = 0;
};

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  virtual Status restart() = 0;
};

struct PluginEnv {
  std::filesystem::path app_data;  // "$APPDATA"
  std::filesystem::path cache;
  std::string identifier;
  std::string app_name;
  std::string version;
  WindowPlatform* windows = nullptr;
  Notifier* notifier = nullptr;
  UrlOpener* opener = nullptr;
  ProcessControl* process = nullptr;
  std::shared_ptr<Autostart> autostart;
  std::shared_ptr<EventRegistry> events;
  // Delivers an event to one window's page (the transport's emit).
  std::function<void(const std::string& window, const std::string& event, const Json& payload)> deliver;
  // Plugins built above the shell, by plugin name ("updater").
  std::map<std::string, std::shared_ptr<PluginService>, std::less<>> services;
};

std::string not_supported_text(std::string_view plugin, std::string_view command);

// A member of an argument object, or null when absent (or when `obj` is no object).
const Json& arg_member(const Json& obj, const char* key);

// The values that the os module offers the page without a call.
Json os_info();

class PluginHost {
 public:
  explicit PluginHost(PluginEnv env) : env_(std::move(env)) {}
  PluginResult call(const PluginCall& call);
  const PluginEnv& env() const { return env_; }
  // The plugin built above the shell that answers `plugin`'s calls, or null.
  PluginService* service(std::string_view plugin) const {
    auto it = env_.services.find(plugin);
    return it == env_.services.end() ? nullptr : it->second.get();
  }

 private:
  PluginResult app(const PluginCall& call);
  PluginResult window(const PluginCall& call);
  PluginResult event(const PluginCall& call);
  PluginResult notification(const PluginCall& call);
  PluginResult os(const PluginCall& call);
  PluginResult autostart(const PluginCall& call);
  PluginResult process(const PluginCall& call);
  PluginResult shell_open(const PluginCall& call);
  PluginEnv env_;
};

// "http:", "https:" and "mailto:" addresses only, without spaces or control characters.
Status check_openable_url(const std::string& url);

}  // namespace palox::shell
