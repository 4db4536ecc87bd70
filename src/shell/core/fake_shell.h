#pragma once
// A shell without windows: records what is asked of it. Used by tests and by
// palox-cmd, which runs commands with no event loop.
//
// It keeps the thread rules of shell.h: the thread that built it is its main thread, and a
// main-thread-only call from any other thread is a breach. A breach is recorded
// (thread_breaches()) and throws std::logic_error, so the test that made it fails (in a
// test body as an exception, on a thread without a catch by terminating the test program).
// run_on_main runs fn at once, there being no loop to hand it to; while fn runs, its thread
// counts as the main thread, as fn would run there in a real shell.
#include <map>
#include <thread>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/core/shell.h"
#include "utils/result.h"

namespace palox::shell {

struct EmittedEvent {
  std::string window;
  std::string event;
  Json payload;
};

class FakeShell : public RunnableShell {
 public:
  explicit FakeShell(std::set<std::string> windows = {"main"});

  bool window_exists(std::string_view label) const override;
  Status show_window(std::string_view label) override;
  Status hide_window(std::string_view label) override;
  Status focus_window(std::string_view label) override;
  Status unminimize_window(std::string_view label) override;
  bool window_visible(std::string_view label) const override;
  void on_window_event(std::string_view label, std::function<void(const WindowEvent&)> handler) override;
  Status create_window(const WindowSpec& spec) override;  // "create LABEL"
  Status destroy_window(std::string_view label) override;  // "destroy LABEL"
  utils::Result<PixelSize> inner_size(std::string_view label) const override;
  utils::Result<PixelSize> outer_size(std::string_view label) const override;
  utils::Result<double> scale_factor(std::string_view label) const override;
  utils::Result<Monitor> window_monitor(std::string_view label) const override;
  Status set_inner_size(std::string_view label, double width, double height) override;  // "size LABEL WxH"
  Status set_position(std::string_view label, int x, int y) override;                     // "move LABEL X,Y"
  std::optional<bool> window_dark(std::string_view label) const override;
  Status follow_main_theme(std::string_view label) override;  // "main-theme LABEL"
  Status move_below_tray(std::string_view label) override;      // "below-tray LABEL"
  Status create_tray(TraySpec spec) override;
  Status set_tray_title(std::string_view id, std::string_view title) override;
  Status set_tray_tooltip(std::string_view id, std::string_view tooltip) override;
  void emit_to(std::string_view window, std::string_view event, const Json& payload) override;
  void run_on_main(std::function<void()> fn) override;  // runs at once (see above)
  bool request_exit(int code) override;
  int run() override;  // runs the setup step, then returns the exit code asked for (0 if none)

  // Test controls.
  void set_setup(SetupStep step) { setup_ = std::move(step); }
  // Delivers a window event; returns true when a handler kept the window open.
  bool send_window_event(std::string_view label, WindowEventKind kind);
  std::vector<EmittedEvent> events() const;
  std::vector<std::string> calls() const;  // "show main", "tray main", …
  const TraySpec* tray(std::string_view id) const;
  std::string tray_title(std::string_view id) const;
  std::optional<int> exit_code() const;
  Status fail_show;  // set to an error to make show_window fail
  // The screen of every window; none: the window_monitor query fails.
  std::optional<Monitor> monitor = Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1};
  std::optional<bool> dark;  // the theme every window reports
  Status fail_create, fail_move;
  // As a window system that answers a resize later: the size queries keep reporting a window's
  // size from before its last set_inner_size until settle_sizes().
  bool sizes_lag = false;
  void settle_sizes();
  std::optional<WindowSpec> window_spec(std::string_view label) const;
  PixelSize logical_size(std::string_view label) const;
  std::optional<std::pair<int, int>> position(std::string_view label) const;
  // "show_window off the main thread", … for each main-thread-only call from another thread.
  std::vector<std::string> thread_breaches() const;

 private:
  // Records and throws on a breach; `call` names the call.
  void require_main(std::string_view call) const;
  bool on_main_thread() const;

  const std::thread::id main_thread_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::set<std::string> windows_;
  std::set<std::string> visible_;
  std::map<std::string, std::function<void(const WindowEvent&)>> window_handlers_;
  std::map<std::string, WindowSpec> specs_;
  std::map<std::string, PixelSize> sizes_;     // logical
  std::map<std::string, PixelSize> reported_;  // logical, what the size queries answer
  std::map<std::string, std::pair<int, int>> positions_;
  std::map<std::string, TraySpec> trays_;
  std::map<std::string, std::string> tray_titles_;
  std::vector<EmittedEvent> events_;
  std::vector<std::string> calls_;
  std::optional<int> exit_code_;
  SetupStep setup_;
  mutable std::vector<std::string> breaches_;
};

// A builder that hands out a FakeShell and records the registration order.
class FakeShellBuilder : public ShellBuilder {
 public:
  void register_plugin(PluginSpec plugin) override { plugins.push_back(std::move(plugin)); }
  void set_setup(SetupStep step) override { setup = std::move(step); }
  void set_invoke_handler(InvokeHandler handler) override { invoke = std::move(handler); }
  void set_loop_end(std::function<void()> hook) override { loop_end = std::move(hook); }
  utils::Result<std::unique_ptr<RunnableShell>> build(std::shared_ptr<const config::AppContext> context) override;

  std::vector<PluginSpec> plugins;
  SetupStep setup;
  InvokeHandler invoke;
  std::function<void()> loop_end;  // what the shell runs itself when it ends the program from its loop
  std::shared_ptr<const config::AppContext> context;
  std::shared_ptr<FakeShell> built;  // the shell behind the one build() handed out
  std::string fail_build;      // non-empty: build() fails with this text
};

}  // namespace palox::shell
