#include "app/shell_choice.h"

#include "shell/gtk/gtk_shell.h"
#include "shell/loopback/loopback_shell.h"
#include "utils/result.h"

namespace palox::app {

LaunchOptions parse_launch(int argc, char** argv) {
  LaunchOptions o;
  for (int i = 1; i < argc; ++i) {
    o.args.emplace_back(argv[i]);
    const std::string& a = o.args.back();
    if (a == "--headless") o.headless = true;
    else if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--version") o.version = true;
    else if (a == "--mqtt-broker" || a.starts_with("--mqtt-broker=")) {
      if (a.size() > 13) {
        o.mqtt_broker = a.substr(14);
      } else if (i + 1 < argc) {
        o.args.emplace_back(argv[++i]);
        o.mqtt_broker = o.args.back();
      } else {
        o.problems.push_back("--mqtt-broker needs a URL, as in --mqtt-broker mqtt://user@broker.local:1883");
      }
    }
  }
  return o;
}

std::string usage_text(const std::string& product_name) {
  return product_name + "\n\n"
         "Usage: palox [--hidden] [--headless] [--mqtt-broker URL]\n\n"
         "  --hidden             start with the main window hidden (in the tray)\n"
         "  --headless           no window: serve the pages to a browser on loopback\n"
         "  --mqtt-broker URL    for this run, publish to this MQTT broker with Home Assistant\n"
         "                       discovery: mqtt://[USER@]HOST[:PORT] or mqtts://[USER@]HOST[:PORT]\n"
         "                       (the password is the one saved in Settings)\n"
         "  --version            print the version and exit\n"
         "  -h, --help           print this help and exit\n";
}

namespace {

// Passes everything to the chosen builder and publishes the shell it builds.
class PublishingBuilder : public shell::ShellBuilder {
 public:
  PublishingBuilder(std::unique_ptr<shell::ShellBuilder> inner, std::shared_ptr<shell::ShellRef> ref)
      : inner_(std::move(inner)), ref_(std::move(ref)) {}
  void register_plugin(shell::PluginSpec plugin) override { inner_->register_plugin(std::move(plugin)); }
  void set_setup(shell::SetupStep step) override { inner_->set_setup(std::move(step)); }
  void set_setup_failure_explainer(shell::SetupFailureExplainer explain) override {
    inner_->set_setup_failure_explainer(std::move(explain));
  }
  void set_invoke_handler(shell::InvokeHandler handler) override { inner_->set_invoke_handler(std::move(handler)); }
  utils::Result<std::unique_ptr<shell::RunnableShell>> build(
      std::shared_ptr<const config::AppContext> context) override {
    auto built = inner_->build(std::move(context));
    if (built && ref_) ref_->set(built->get());
    return built;
  }

 private:
  std::unique_ptr<shell::ShellBuilder> inner_;
  std::shared_ptr<shell::ShellRef> ref_;
};

}  // namespace

std::unique_ptr<shell::ShellBuilder> make_shell_builder(const LaunchOptions& launch,
                                                        std::shared_ptr<shell::ShellRef> shell_ref) {
  std::unique_ptr<shell::ShellBuilder> inner;
  if (launch.headless) inner = std::make_unique<shell::LoopbackShellBuilder>();
  else inner = std::make_unique<shell::GtkShellBuilder>();
  return std::make_unique<PublishingBuilder>(std::move(inner), std::move(shell_ref));
}

}  // namespace palox::app
