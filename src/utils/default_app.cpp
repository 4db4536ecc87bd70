#include "utils/default_app.h"

#include <cstdlib>
#include <cstring>

#include "utils/child_process.h"
#include "utils/file_name.h"

namespace palox::utils {
namespace {

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// Nothing is opened under tests (PALOX_TEST=1) or without a display.
bool may_open() {
  const char* test = std::getenv("PALOX_TEST");
  if (test != nullptr && std::string(test) == "1") return false;
  return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
}

// xdg-open "FILE": the program bare, its arguments in double quotes.
std::string command_line(const std::vector<std::string>& argv) {
  std::string line = argv.empty() ? std::string() : argv.front();
  for (std::size_t i = 1; i < argv.size(); ++i) line += " \"" + argv[i] + "\"";
  return line;
}

// A viewer's launcher that does not fail at once may run as long as the viewer.
constexpr std::chrono::milliseconds kLauncherWait{2000};

}  // namespace

std::expected<void, int> open_with_default_app(const std::filesystem::path& file, const std::string& log_tag) {
  if (!may_open()) return {};
  // The launcher is not waited for: it may stay as long as the viewer does.
  return spawn_detached({"xdg-open", file.string()}, log_tag);
}

Status launch_checked(const std::vector<std::string>& argv, std::chrono::milliseconds wait, const std::string& log_tag) {
  auto ended = spawn_detached_watched(argv, wait, log_tag);
  if (!ended)
    return std::unexpected("error spawning command(s) '" + command_line(argv) + "': " + std::strerror(ended.error()));
  if (!*ended || (*ended)->exit_code == 0) return {};
  const EarlyEnd& end = **ended;
  std::string text = "command '" + command_line(argv) + "' did not execute successfully; " +
                     (end.signal != 0 ? "signal: " + std::to_string(end.signal)
                                      : "exit status: " + std::to_string(end.exit_code));
  if (const std::string err = trim_white_space(end.err); !err.empty()) text += "\ncommand stderr:\n" + err;
  return std::unexpected(text);
}

Status open_with_default_app_checked(const std::filesystem::path& file, const std::string& log_tag) {
  if (!may_open()) return {};
  return launch_checked({"xdg-open", file.string()}, kLauncherWait, log_tag);
}

}  // namespace palox::utils
