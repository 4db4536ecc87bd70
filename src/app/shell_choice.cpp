/*
 * Reads the command line and picks the shell to match. parse_launch keeps the raw arguments and
 * fills the options from them, with take_value collecting missing values as problems instead of
 * stopping. make_shell_builder then chooses the loopback or the GTK builder and wraps it, so that
 * a shell built through it is also published to the shared reference.
 */
#include "app/shell_choice.h"

#include "shell/gtk/gtk_shell.h"
#include "shell/loopback/loopback_shell.h"
#include "utils/result.h"

namespace palox::app {

namespace {

// "--name VALUE" or "--name=VALUE"; a missing value is a problem of the launch.
bool take_value(const std::vector<std::string>& args, std::size_t& i, std::string_view name, const char* what,
                std::optional<std::string>& into, std::vector<std::string>& problems) {
  // The result is true when args[i] is this option, even if its value is missing, so the caller
  // does not try it as another one. i moves on only when the value is a separate argument.
  const std::string& a = args[i];
  if (a.starts_with(std::string(name) + "=")) {
    into = a.substr(name.size() + 1);
  } else if (a == name) {
    // An argument beginning with "--" is not taken as the value: "--mqtt-broker --headless"
    // reports a problem and still turns headless on, as i stays put. A value from an earlier use
    // of the option is dropped as well.
    if (i + 1 < args.size() && !args[i + 1].starts_with("--")) into = args[++i];
    else into.reset();
  } else {
    return false;
  }
  // "--mqtt-broker=" arrives here with an empty value and is reported like a missing one.
  if (!into || into->empty()) {
    into.reset();
    problems.push_back(std::string(name) + " needs " + what);
  }
  return true;
}

}  // namespace

LaunchOptions parse_launch(int argc, char** argv) {
  LaunchOptions o;
  for (int i = 1; i < argc; ++i) o.args.emplace_back(argv[i]);
  // The empty branches are enough, since take_value has stored the value and moved i. An argument
  // that matches nothing adds no problem and stays in args, as "--hidden" does for
  // is_hidden_launch to find.
  for (std::size_t i = 0; i < o.args.size(); ++i) {
    const std::string& a = o.args[i];
    if (a == "--headless") o.headless = true;
    else if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--version") o.version = true;
    else if (take_value(o.args, i, "--metrics-listen", "an address and a port, such as 127.0.0.1:9817",
                        o.metrics_listen, o.problems)) {
    } else if (take_value(o.args, i, "--metrics-token-file", "a file", o.metrics_token_file, o.problems)) {
    } else if (take_value(o.args, i, "--mqtt-broker", "a URL, as in --mqtt-broker mqtt://user@broker.local:1883",
                          o.mqtt_broker, o.problems)) {
    }
  }
  return o;
}

std::string usage_text(const std::string& product_name) {
  return product_name + "\n\n"
         "Usage: palox [--hidden] [--headless] [--metrics-listen ADDR:PORT] [--metrics-token-file FILE]\n"
         "             [--mqtt-broker URL]\n\n"
         "  --hidden                     start with the main window hidden (in the tray)\n"
         "  --headless                   no window: serve the pages to a browser on loopback\n"
         "  --metrics-listen ADDR:PORT   for this run, serve the metrics endpoint (GET /metrics) there,\n"
         "                               such as 127.0.0.1:9817; another address than loopback asks a token\n"
         "  --metrics-token-file FILE    for this run, the bearer token the endpoint asks, read from FILE\n"
         "  --mqtt-broker URL            for this run, publish to this MQTT broker with Home Assistant\n"
         "                               discovery: mqtt://[USER@]HOST[:PORT] or mqtts://[USER@]HOST[:PORT]\n"
         "                               (the password is the one saved in Settings)\n"
         "  --version                    print the version and exit\n"
         "  -h, --help                   print this help and exit\n";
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
    // get() gives a plain pointer, so the caller still owns the shell. It is set before build
    // returns, and so before the caller can run the loop; a failed build leaves the reference as
    // it was.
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
