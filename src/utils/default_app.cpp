#include "utils/default_app.h"

#include <cstdlib>

#include "utils/child_process.h"

namespace palox::utils {
namespace {

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

std::expected<void, int> open_with_default_app(const std::filesystem::path& file, const std::string& log_tag) {
  const char* test = std::getenv("PALOX_TEST");
  if (test != nullptr && std::string(test) == "1") return {};
  if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) return {};
  // The launcher is not waited for: it may stay as long as the viewer does.
  return spawn_detached({"xdg-open", file.string()}, log_tag);
}

}  // namespace palox::utils
