#pragma once
// What the back end asks of the web-view application shell. The GTK shell, the
// loopback shell and the test fakes implement it; nothing else knows about windows.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/result.h"

namespace palox::config {
struct AppContext;
}

namespace palox::shell {

using Json = nlohmann::ordered_json;  // keys keep the order they were written in
using utils::Status;

// Plugins in the order the run sequence registers them.
enum class PluginKind { ShellOpen, FileSystem, CredentialStore, Notification, OsInfo, Autostart, Updater, Process, Positioner };
std::string_view plugin_name(PluginKind kind);

struct PluginSpec {
  PluginKind kind;
  std::vector<std::string> launch_args;  // autostart: the arguments of the login entry
  std::shared_ptr<class PluginService> service;  // a plugin built above the shell (the updater)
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

// A window made at run time (the glance card); sizes in logical pixels.
struct WindowSpec {
  std::string label;
  std::string page;  // the application page it opens, "glance.html"
  std::string title;
  double width = 800, height = 600;  // inner size
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  std::string init_script;  // runs in the page's main frame before the page's own scripts
};

struct PixelSize {
  double width = 0, height = 0;
};
struct PixelPoint {
  double x = 0, y = 0;
};
struct Monitor {
  TrayRect area;  // position and size, physical pixels
  TrayRect work;  // work area, physical pixels
  double scale = 1;
};

// A window's outer rectangle is its client area widened by an invisible frame of these
// physical pixels, as on the desktop the program's window rules were made for; whoever takes
// the window's picture from it (the screenshot) cuts the same frame off again.
struct FrameMargins {
  int left, top, right, bottom;
};
inline constexpr FrameMargins kInvisibleFrame{10, 2, 10, 10};

enum class WindowEventKind { CloseRequested, Focused, Blurred, Destroyed, Moved, Resized, ThemeChanged };
struct WindowEvent {
  WindowEventKind kind;
  // For CloseRequested: call to keep the window open (it is hidden instead).
  std::function<void()> prevent_close;
};

// Threads. The main thread is the one that builds the shell and runs its event loop; the
// setup step, tray and window handlers and the page's IPC calls run there. Each call below
// says where it may come from:
//   any thread        - safe from the collector, the runtime's pools and plain threads; never
//                       waits for the main thread (it may be waiting in ShellRef::set);
//   main thread only  - from another thread the desktop shell refuses the call (a log line and
//                       an error) and the test fake fails the test; other threads hand such
//                       work to run_on_main.
class Shell {
 public:
  virtual ~Shell() = default;

  // Windows.
  virtual bool window_exists(std::string_view label) const = 0;          // any thread
  virtual Status show_window(std::string_view label) = 0;                // main thread only
  virtual Status hide_window(std::string_view label) = 0;                // main thread only
  virtual Status focus_window(std::string_view label) = 0;               // main thread only
  virtual Status unminimize_window(std::string_view label) { return {}; }  // main thread only
  virtual bool window_visible(std::string_view label) const = 0;         // any thread
  // Main thread only; the handler runs on the main thread.
  virtual void on_window_event(std::string_view label, std::function<void(const WindowEvent&)> handler) = 0;

  // Windows made and measured at run time. Main thread only; a shell without the facility
  // answers an error.
  virtual Status create_window(const WindowSpec&) { return unsupported("create_window"); }
  virtual Status destroy_window(std::string_view) { return unsupported("destroy_window"); }
  virtual utils::Result<PixelSize> inner_size(std::string_view) const { return unsupported("inner_size"); }
  virtual utils::Result<PixelSize> outer_size(std::string_view) const { return unsupported("outer_size"); }
  // Top-left corner of the window's frame, physical pixels of the virtual desktop. Outer
  // position and size are those of the client area widened by kInvisibleFrame.
  virtual utils::Result<PixelPoint> outer_position(std::string_view) const { return unsupported("outer_position"); }
  virtual utils::Result<double> scale_factor(std::string_view) const { return unsupported("scale_factor"); }
  // The monitor the window is on, else the primary one.
  virtual utils::Result<Monitor> window_monitor(std::string_view) const { return unsupported("window_monitor"); }
  virtual Status set_inner_size(std::string_view, double, double) {  // logical pixels
    return unsupported("set_inner_size");
  }
  virtual Status set_position(std::string_view, int, int) { return unsupported("set_position"); }  // physical
  // True when the window's theme is dark, false when light; nothing when it cannot be read.
  virtual std::optional<bool> window_dark(std::string_view) const { return std::nullopt; }
  // The window takes the program's theme: the one the main window's page chose, or the system's
  // where that page follows the system.
  virtual Status follow_main_theme(std::string_view) { return unsupported("follow_main_theme"); }
  // The window positioner's move to the position centred below the tray icon.
  virtual Status move_below_tray(std::string_view) { return unsupported("move_below_tray"); }

  // Tray icon (one per id). Main thread only; its handlers run on the main thread.
  virtual Status create_tray(TraySpec spec) = 0;
  virtual Status set_tray_title(std::string_view id, std::string_view title) = 0;  // empty clears
  virtual Status set_tray_tooltip(std::string_view id, std::string_view tooltip) = 0;

  // Any thread. Events to one window's page ("collector:dish", …); dropped when the window
  // is absent. Delivered later on the main thread, in the order emitted.
  virtual void emit_to(std::string_view window, std::string_view event, const Json& payload) = 0;

  // Any thread. Runs fn on the main (UI) thread; the caller never waits for it. fn is dropped
  // when the shell goes before its turn.
  virtual void run_on_main(std::function<void()> fn) = 0;

  // Any thread. Asks the event loop to end with this code; false when it could not be delivered.
  virtual bool request_exit(int code) = 0;

 protected:
  static std::unexpected<std::string> unsupported(std::string_view call) {
    return std::unexpected(std::string(call) + " is not supported by this shell");
  }
};

// Builds a shell: plugin registration, the setup step and the invoke handler are
// installed before the event loop runs, as the run sequence does it.
using SetupStep = std::function<Status(Shell&)>;

// What a desktop user is told when the setup step fails and the program ends: what failed,
// where, and what to do about it.
struct SetupFailureNotice {
  std::string headline;  // "<product> could not start"
  std::string what;      // the failure, with the error text
  std::string where;     // the file or folder concerned; empty when none is
  std::string advice;
};
using SetupFailureExplainer = std::function<SetupFailureNotice(const std::string& error)>;

// A page's call of one of the program's own commands, after the access checks.
using IpcResult = utils::Result<Json>;
struct IpcRequest {
  std::string command;
  Json payload = Json::object();
  std::string window;                       // label of the calling window
  std::function<void(IpcResult)> resolve;  // called once, from any thread, even after the shell is gone
};
// Called on the thread that received the page's call (the main thread in the desktop
// shell). Answers every request exactly once, also for a name it does not know.
using InvokeHandler = std::function<void(IpcRequest)>;

// Main thread only: the thread that builds the shell is the one that runs it.
class ShellBuilder {
 public:
  virtual ~ShellBuilder() = default;
  virtual void register_plugin(PluginSpec plugin) = 0;
  virtual void set_setup(SetupStep step) = 0;
  // How a failed setup is put to the user before the program ends; a shell without a window
  // (headless) has only its standard-error line and ignores it.
  virtual void set_setup_failure_explainer(SetupFailureExplainer) {}
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  // What has to happen once the event loop is over, for a shell that may have to end the program
  // itself, from inside its loop, instead of returning from run(); the caller runs it after run().
  virtual void set_loop_end(std::function<void()>) {}
  // Creates the configured windows (hidden where configured) and the shell; the event
  // loop has not started yet.
  virtual utils::Result<std::unique_ptr<class RunnableShell>> build(
      std::shared_ptr<const config::AppContext> context) = 0;
};

class RunnableShell : public Shell {
 public:
  // Main thread only. Runs the setup step, then the event loop; returns the exit code.
  virtual int run() = 0;
};

}  // namespace palox::shell
