#include "shell/glance/glance_public_ip.h"

#include "shell/glance/glance_commands.h"

namespace palox::glance {

void refresh_glance_public_ip(GlanceState& g, const AppHandle& app, const PublicIpRefreshEnv& env) {
  struct ClearInFlight {
    GlanceState& g;
    ~ClearInFlight() { g.public_ip_in_flight = false; }
  } clear{g};
  utils::Result<std::string> found;
  try {
    found = env.lookup ? env.lookup() : std::unexpected(std::string("no lookup"));
  } catch (const std::exception& e) {
    found = std::unexpected(std::string(e.what()));
  }
  if (!found) {
    const std::string line = "[Glance] Public IP lookup failed: " + found.error();
    env.log ? env.log(line) : utils::log_line(line);
    // Dated so that the period runs out one retry wait from now. The point may lie before
    // the clock's own start (a young clock); it is only ever compared, never "nothing", so
    // a failure never makes the refresh due at every reading.
    const Instant now = env.now ? env.now() : std::chrono::steady_clock::now();
    g.public_ip_fetched_at.set(now - (kPublicIpPeriod - kPublicIpRetry));
    return;
  }
  g.public_ip.set(*found);
  if (g.glance_events_enabled.load()) emit_text_to_glance(app, "glance:public-ip", *found);
}

std::function<void(const AppHandle&)> public_ip_refresh_hook(commands::AsyncRuntime* runtime, PublicIpLookup lookup) {
  return [runtime, lookup = std::move(lookup)](const AppHandle& app) {
    PublicIpRefreshEnv env;
    env.lookup = lookup;
    env.now = [] { return std::chrono::steady_clock::now(); };
    env.log = utils::stderr_log();
    auto task = [app, env] {
      try {
        refresh_glance_public_ip(glance_state(), app, env);
      } catch (const std::exception& e) {
        glance_state().public_ip_in_flight = false;
        utils::log_line(std::string("[Glance] The public IP refresh failed: ") + e.what());
      }
    };
    if (runtime != nullptr) runtime->spawn_blocking(std::move(task));
    else task();
  };
}

}  // namespace palox::glance
