// Runs commands through the real dispatcher in one process, without any window:
//   palox-cmd NAME 'JSON' [NAME 'JSON' …]
// Prints each answer on its own line (a text answer as it is, other values as JSON,
// a failure as "error: " and the text); exits 1 when any call failed.
//   palox-cmd --table
// Prints the command table as JSON in table order, for checks of what the front end sends:
// {"name": [{"key": "argKey", "optional": false}, …], …}.
//   palox-cmd --report-labels
// Prints the keys of the PDF report's captions as a JSON array in field order, for checks of
// the labels the front end fills.
#include <future>
#include <iostream>
#include <string_view>

#include "app/register_all.h"
#include "collector/collector_runner.h"
#include "config/app_context.h"
#include "reports/report_labels.h"
#include "shell/commands/dispatcher.h"
#include "app/run_app.h"
#include "shell/secrets/app_secrets.h"
#include "shell/core/fake_shell.h"
#include "utils/json_depth.h"
#include "utils/log_text.h"

namespace {

void print_table() {
  nlohmann::ordered_json table = nlohmann::ordered_json::object();
  for (const auto& command : palox::commands::command_table()) {
    auto& keys = table[std::string(command.name)] = nlohmann::ordered_json::array();
    for (const auto& arg : command.args) keys.push_back({{"key", std::string(arg.key)}, {"optional", arg.optional}});
  }
  std::cout << table.dump() << std::endl;
}

void print_report_labels() {
  nlohmann::json keys = nlohmann::json::array();
  for (const std::string_view key : palox::reports::kReportLabelKeys) keys.push_back(std::string(key));
  std::cout << keys.dump() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace palox;
  if (argc == 2 && std::string_view(argv[1]) == "--table") {
    print_table();
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--report-labels") {
    print_report_labels();
    return 0;
  }
  if (argc < 2 || (argc - 1) % 2 != 0) {
    std::cerr << "usage: palox-cmd NAME 'JSON' [NAME 'JSON' ...]\n";
    return 2;
  }
  commands::AsyncRuntime runtime;
  commands::Services services = app::make_services(runtime);
  shell::FakeShell shell;
  services.shell->set(&shell);

  commands::CommandRegistry registry;
  app::register_all_commands(registry, services);
  commands::Dispatcher dispatcher(registry, runtime);

  // The parts of the setup step that commands rely on: the credential store's name, the database.
  secrets::service_name().set(app::secret_service_name_for(services.identifier, config::known_identifiers()));
  const auto hooks = app::make_setup_hooks(services);
  if (hooks.open_database) {
    if (auto opened = hooks.open_database(); !opened) {
      std::cerr << opened.error() << "\n";
      return 1;
    }
  }

  bool failed = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    commands::InvokeRequest request;
    request.command = argv[i];
    const std::string_view text = argv[i + 1];
    // Refused before parsing, as the transports do: copying a deep value overflows the stack.
    if (utils::json_text_nested_deeper_than(text)) {
      std::cout << "error: " << commands::nested_too_deep_text() << std::endl;
      failed = true;
      continue;
    }
    auto parsed = commands::Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
      std::cout << "error: arguments of " << utils::escape_control_characters(request.command) << " are not JSON"
                << std::endl;
      failed = true;
      continue;
    }
    request.payload = std::move(parsed);
    std::promise<commands::CommandResult> answer;
    auto future = answer.get_future();
    request.resolve = [&answer](commands::CommandResult r) { answer.set_value(std::move(r)); };
    const std::string name = request.command;
    commands::CommandResult result;
    if (!dispatcher.dispatch(request)) {
      result = std::unexpected(commands::command_not_found_text(name));
    } else {
      result = future.get();
    }
    if (result) {
      if (result->is_string()) std::cout << result->get<std::string>() << std::endl;
      else std::cout << result->dump() << std::endl;
    } else {
      std::cout << "error: " << result.error() << std::endl;
      failed = true;
    }
  }
  collector::flush_and_stop();  // a collection started here writes what it buffered
  return failed ? 1 : 0;
}
