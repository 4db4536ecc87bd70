#pragma once
// What the back end asks of the web-view application shell. The GTK shell, the
// loopback shell and the test fakes implement it; nothing else knows about windows.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/result.h"

namespace palox::config {
struct AppContext;
}

namespace palox::shell {

using Json = nlohmann::json;
using utils::Status;

// Plugins in the order the run sequence registers them.
enum class PluginKind { ShellOpen, FileSystem, CredentialStore, Notification, OsInfo, Autostart, Updater, Process, Positioner };
std::string_view plugin_name(PluginKind kind);

struct PluginSpec {
  PluginKind kind;
  std::vector<std::string> launch_args;  // autostart: the arguments of the login entry
};

struct MenuItem {
  std::string id;
  std::string text;
};

enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
struct TrayRect {
  double x = 0, y = 0, width = 0, height = 0;  // physical pixels
};
struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
  TrayRect rect;
};

struct TraySpec {
  std::string id;
  std::vector<std::uint8_t> icon_png;
  std::vector<MenuItem> menu;  // in display order
  bool menu_on_left_click = false;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

enum class WindowEventKind { CloseRequested, Focused, Blurred, Destroyed, Moved, Resized, ThemeChanged };
struct WindowEvent {
  WindowEventKind kind;
  // For CloseRequested: call to keep the window open (it is hidden instead).
  std::function<void()> prevent_close;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Windows.
  virtual bool window_exists(std::string_view label) const = 0;
  virtual Status show_window(std::string_view label) = 0;
  virtual Status hide_window(std::string_view label) = 0;
  virtual Status focus_window(std::string_view label) = 0;
  virtual Status unminimize_window(std::string_view label) { return {}; }
  virtual bool window_visible(std::string_view label) const = 0;
  virtual void on_window_event(std::string_view label, std::function<void(const WindowEvent&)> handler) = 0;

  // Tray icon (one per id).
  virtual Status create_tray(TraySpec spec) = 0;
  virtual Status set_tray_title(std::string_view id, std::string_view title) = 0;  // empty clears
  virtual Status set_tray_tooltip(std::string_view id, std::string_view tooltip) = 0;

  // Events to one window's page ("collector:dish", …); dropped when the window is absent.
  virtual void emit_to(std::string_view window, std::string_view event, const Json& payload) = 0;

  // Runs fn on the main (UI) thread; safe from any thread.
  virtual void run_on_main(std::function<void()> fn) = 0;

  // Asks the event loop to end with this code; false when it could not be delivered.
  virtual bool request_exit(int code) = 0;
};

// Builds a shell: plugin registration, the setup step and the invoke handler are
// installed before the event loop runs, as the run sequence does it.
using SetupStep = std::function<Status(Shell&)>;

// A page's call of one of the program's own commands, after the access checks.
using IpcResult = std::expected<Json, std::string>;
struct IpcRequest {
  std::string command;
  Json payload = Json::object();
  std::string window;                       // label of the calling window
  std::function<void(IpcResult)> resolve;  // called once, from any thread
};
// Answers every request exactly once, also for a name it does not know.
using InvokeHandler = std::function<void(IpcRequest)>;

class ShellBuilder {
 public:
  virtual ~ShellBuilder() = default;
  virtual void register_plugin(PluginSpec plugin) = 0;
  virtual void set_setup(SetupStep step) = 0;
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  // Creates the configured windows (hidden where configured) and the shell; the event
  // loop has not started yet.
  virtual std::expected<std::unique_ptr<class RunnableShell>, std::string> build(
      std::shared_ptr<const config::AppContext> context) = 0;
};

class RunnableShell : public Shell {
 public:
  // Runs the setup step, then the event loop; returns the exit code.
  virtual int run() = 0;
};

}  // namespace palox::shell
