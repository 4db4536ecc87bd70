#include "reports/file_opener.h"

#include <chrono>
#include <cstdlib>

#include "utils/child_process.h"
#include "utils/file_name.h"

namespace palox::reports {
namespace {

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

std::expected<void, std::string> XdgFileOpener::open(const std::filesystem::path& file) {
  const char* test = std::getenv("PALOX_TEST");
  if (test != nullptr && std::string(test) == "1") return {};
  if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) return {};

  const std::string command_line = "xdg-open \"" + file.string() + "\"";
  utils::ChildRequest request;
  request.argv = {"xdg-open", file.string()};
  // Some desktops keep the launcher running with the viewer; past this it counts as started.
  request.deadline = std::chrono::seconds(10);
  auto ran = utils::run_child(request);
  if (!ran) return std::unexpected("error spawning command(s) '" + command_line + "'");
  if (ran->timed_out || ran->exit_code == 0) return {};
  std::string text = "command '" + command_line + "' did not execute successfully; " +
                     (ran->signal ? "signal: " + std::to_string(ran->signal)
                                  : "exit status: " + std::to_string(ran->exit_code));
  const std::string err = utils::trim_white_space(ran->err);
  if (!err.empty()) text += "\ncommand stderr:\n" + err;
  return std::unexpected(text);
}

}  // namespace palox::reports
