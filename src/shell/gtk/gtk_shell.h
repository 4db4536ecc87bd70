#pragma once
// The desktop shell: WebKitGTK windows whose pages come from the embedded asset table
// through the palox:// scheme, the IPC bridge over a script-message handler, events by
// evaluate_javascript, an Ayatana AppIndicator tray and libnotify notifications.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/shell.h"
#include "utils/result.h"

namespace palox::shell {

class TrayIcon;

struct GtkShellOptions {
  std::string start_page;  // overrides the main window's page (tests); empty: the configured one
  // Makes the tray icon; empty: the Ayatana indicator. Tests pass one that keeps the TraySpec and
  // so can click the icon and pick menu items, which the indicator never reports.
  std::function<utils::Result<std::unique_ptr<TrayIcon>>(TraySpec spec)> make_tray;
  // A failed setup is shown in a dialog with these words before the program ends; empty: only
  // the standard-error line.
  SetupFailureExplainer explain_setup_failure;
  // Run before the program ends from inside the event loop (see set_loop_end).
  std::function<void()> loop_end;
};

class GtkShellBuilder : public ShellBuilder {
 public:
  explicit GtkShellBuilder(GtkShellOptions options = {}) : options_(std::move(options)) {}
  void register_plugin(PluginSpec plugin) override { plugins_.push_back(std::move(plugin)); }
  void set_setup(SetupStep step) override { setup_ = std::move(step); }
  void set_setup_failure_explainer(SetupFailureExplainer explain) override {
    options_.explain_setup_failure = std::move(explain);
  }
  void set_invoke_handler(InvokeHandler handler) override { invoke_ = std::move(handler); }
  void set_loop_end(std::function<void()> loop_end) override { options_.loop_end = std::move(loop_end); }
  // Fails when no display can be opened.
  utils::Result<std::unique_ptr<RunnableShell>> build(std::shared_ptr<const config::AppContext> context) override;

 private:
  GtkShellOptions options_;
  std::vector<PluginSpec> plugins_;
  SetupStep setup_;
  InvokeHandler invoke_;
};

inline constexpr std::string_view kPageOrigin = "palox://localhost";

// Sets what the GTK shell's web processes read from the environment as they start, keeping what
// the user set. Call before any thread starts: it changes the environment.
void prepare_web_process_environment();

}  // namespace palox::shell
