/*
 * Turns the page's collector commands into changes of the process-wide control record. The
 * handlers store a value there and return without calling the loop; where the change should not
 * wait for the loop's next deadline they also wake it, after the value is stored. Starting is the
 * one path that launches the collector thread, and the running flag decides whether a call
 * launches or only updates. Flushing goes further than a stored request, as it writes the buffers
 * inside the call itself. Parsed settings replace the old ones only once parsing has succeeded.
 */
#include "collector/collector_commands.h"

#include "collector/collector_runner.h"
#include "collector/collector_state.h"
#include "collector/notifications.h"
#include "collector/text_format.h"
#include "store/database/database.h"
#include "utils/log.h"

namespace palox::collector {

namespace {

using commands::CallContext;
using commands::CommandArgs;
using commands::CommandResult;
using utils::log_line;

// The job handed to the runner captures the bare runtime pointer, so the runtime has to outlive
// the collector thread and its blocking work. Without a runtime the field keeps its default.
RunnerConfig runner_config(const commands::Services& services) {
  RunnerConfig config;
  if (commands::AsyncRuntime* runtime = services.runtime)
    config.spawn_blocking = [runtime](std::function<void()> work) { runtime->spawn_blocking(std::move(work)); };
  return config;
}

}  // namespace

// Safe to repeat: a second call while the collector runs updates the record and returns success.
// The two optional flags are written only when given, so a start that omits them leaves earlier
// choices in place.
utils::Status start_collection(const CollectionStart& start, const commands::Services& services) {
  CollectorState& state = collector_state();
  if (start.router_absent) state.router_absent = *start.router_absent;
  if (start.auto_session) state.auto_session = *start.auto_session;
  const std::uint64_t interval = clamp_poll_interval(start.poll_ms);
  bool expected = false;
  // The exchange succeeds only if running was false, so of two simultaneous starts exactly one
  // gets starting == true and launches a thread; the other goes on as an update.
  const bool starting = state.running.compare_exchange_strong(expected, true);
  state.poll_interval_ms = interval;
  // An unattended start does not know the terminal yet; it never clears the one the loop found.
  if (!start.device_id.empty() || starting) state.device_id.set(start.device_id);
  // The update path ends here: the running loop keeps its shell handle and its thread.
  if (!starting) return {};
  // Set before the launch, so that the new thread finds the shell from its first event on.
  state.app_handle.set(services.shell);
  PALOX_TRY(launch_collector_thread(runner_config(services)));
  log_line(fmt("[Collector] Started \u2014 poll {}ms", state.poll_interval_ms.load()));
  return {};
}

// The start handler keeps its own copy of services, because it runs long after this function has
// returned.
void register_collector_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  registry.set_body("start_collector", [services](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY(start_collection({a.unsigned_integer("pollMs"), a.text("deviceId"), a.opt_boolean("routerAbsent"),
                                a.opt_boolean("autoSession")},
                               services));
    return nullptr;
  });

  registry.set_body("stop_collector", [](const CommandArgs&, const CallContext&) -> CommandResult {
    // The flag goes down before the wake-up, so a loop woken by it already finds the stop. The
    // command does not wait for the loop to end.
    collector_state().running = false;
    collector_state().waker.wake();
    log_line("[Collector] Stop requested");
    return nullptr;
  });

  registry.set_body("set_collector_session", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    // A missing sessionId stores an empty value, which is how the page ends a manual session and
    // gives way to automatic ones.
    collector_state().session_id.set(a.opt_text("sessionId"));
    return nullptr;
  });

  registry.set_body("set_collector_intervals", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    CollectorState& state = collector_state();
    state.poll_interval_ms = clamp_poll_interval(a.unsigned_integer("pollMs"));
    // Without the wake-up the loop would first sleep out a wait computed from the old interval.
    state.waker.wake();
    log_line(fmt("[Collector] Interval updated \u2014 poll {}ms", state.poll_interval_ms.load()));
    return nullptr;
  });

  registry.set_body("set_collector_router_absent", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    const bool absent = a.boolean("absent");
    collector_state().router_absent = absent;
    log_line(fmt("[Collector] Router absent flag \u2192 {}", absent ? "true" : "false"));
    return nullptr;
  });

  registry.set_body("set_collector_ui_events", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    const bool enabled = a.boolean("enabled");
    // exchange returns the previous value, so repeating the current setting neither wakes the loop
    // nor logs a line.
    if (collector_state().ui_events.exchange(enabled) != enabled) {
      collector_state().waker.wake();
      log_line(fmt("[Collector] UI events {}", enabled ? "resumed" : "muted (window hidden)"));
    }
    return nullptr;
  });

  registry.set_body("collector_flush_now", [](const CommandArgs&, const CallContext& context) -> CommandResult {
    // The request is raised for the loop's next tick, and the buffers are also written below on
    // the calling thread, so the answer does not depend on when that tick comes.
    collector_state().flush_now = true;
    collector_state().waker.wake();
    // A locked store holds the page's later writes no longer than its time-out from this call.
    const database::LockWait wait(context.called);
    flush_buffers_now();  // a stopped session's last rows are stored before its summary is read
    return nullptr;
  });

  registry.set_body("collector_ping_now", [](const CommandArgs&, const CallContext&) -> CommandResult {
    collector_state().ping_now = true;
    collector_state().waker.wake();
    return nullptr;
  });

  registry.set_body("set_collector_ping_targets", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    auto targets = parse_ping_targets(a.text("targetsJson"));
    // A text that does not parse leaves the present targets in force and hands the parser's
    // message to the page.
    if (!targets) return std::unexpected("Invalid targets JSON: " + targets.error());
    collector_state().ping_targets.set(std::move(*targets));
    return nullptr;
  });

  registry.set_body("get_collector_status", [](const CommandArgs&, const CallContext&) -> CommandResult {
    return commands::Json(collector_status_json(collector_state()));
  });

  registry.set_body("set_collector_weather_key", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    auto key = a.opt_text("apiKey");
    // An empty key counts as no key, so the rest of the collector has a single form of "not
    // configured" to test for.
    if (key && key->empty()) key.reset();
    collector_state().weather_api_key.set(std::move(key));
    return nullptr;
  });

  registry.set_body("set_collector_notifications", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    auto config = parse_notify_config(a.text("configJson"));
    if (!config) return std::unexpected("Bad notification config: " + config.error());
    threshold_notifications().configure(*config, utils::stderr_log());
    return nullptr;
  });

  registry.set_body("set_collector_manual_gps", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    // Both coordinates are replaced together; one that is missing from the call is stored as
    // absent and does not keep its earlier value.
    collector_state().manual_position.set({a.opt_number("lat"), a.opt_number("lon")});
    return nullptr;
  });
}

}  // namespace palox::collector
