/*
 * Carries the collector's news to the main window, the glance card and the tray icon, in each case
 * through a shell that may not exist, which turns the sending into a silent no-op. Window events
 * go out directly from the calling thread. Tray texts take a longer path: the wanted texts are
 * compared with those last applied, reduced to a change per text, and handed to the main thread
 * only if something differs. Glance events are first prepared as JSON text and parsed again when
 * sent.
 */
#include "collector/collector_events.h"

#include <nlohmann/json.hpp>

#include "collector/text_format.h"
#include "collector/tray_text.h"
#include "shell/commands/command_context.h"
#include "utils/log.h"

namespace palox::collector {

namespace {

// Runs fn with the shell while it exists.
template <typename Fn>
bool with_shell(const AppHandle& handle, Fn&& fn) {
  // A null handle ends the test before it is dereferenced. The result tells whether fn had a shell
  // to run with.
  return handle && handle->with(std::forward<Fn>(fn));
}

}  // namespace

void emit_collector_event(CollectorState& state, std::string_view name, const std::string& payload) {
  if (!state.ui_events.load()) return;
  with_shell(state.app_handle.get(), [&](shell::Shell& shell) { shell.emit_to("main", name, nlohmann::json(payload)); });
}

void emit_collector_event(CollectorState& state, std::string_view name, const DeviceDocument& answer) {
  if (!state.ui_events.load()) return;
  with_shell(state.app_handle.get(),
             [&](shell::Shell& shell) { shell.emit_to("main", name, nlohmann::json(answer.json())); });
}

void emit_to_glance(const AppHandle& handle, std::string_view name) {
  with_shell(handle, [&](shell::Shell& shell) {
    if (shell.window_exists("glance")) shell.emit_to("glance", name, nlohmann::json(nullptr));
  });
}

// The text is joined by hand around the sample's own JSON, while the state passes through the JSON
// library for quoting and escaping. A state of online ends the text with "state":"online"}, a
// missing one with "state":null}.
Result<GlanceEvent> write_glance_point_json(std::string_view name,
                                                                const glance::GlanceSample& point,
                                                                const std::optional<std::string>& state) {
  std::string payload = "{\"point\":" + glance::write_live_sample_json(point) + ",\"state\":";
  payload += state ? nlohmann::json(*state).dump() : "null";
  payload += "}";
  return GlanceEvent{std::string(name), std::move(payload)};
}

void send_glance_event(const AppHandle& handle, const GlanceEvent& event) {
  // Parsed into the bridge's type, so the point keeps its keys' order.
  auto payload = shell::Json::parse(event.payload_json, nullptr, false);
  // Parsing runs with exceptions off, so a malformed text comes back as a discarded value and
  // costs one event and a log line; nothing is thrown into the loop.
  if (payload.is_discarded()) {
    utils::log_line(fmt("[Collector] Glance event {} dropped: its payload is not JSON", event.name));
    return;
  }
  with_shell(handle, [&](shell::Shell& shell) {
    if (shell.window_exists("glance")) shell.emit_to("glance", event.name, payload);
  });
}

void push_glance_point(glance::GlanceState& glance, const glance::GlanceSample& point) {
  glance.samples.push_back(point);
}

// The job keeps its own copy of the handle and looks the shell up again when it runs, since the
// shell may be gone between posting and running.
void post_tray_update(const AppHandle& handle, TrayTextChange title, TrayTextChange tooltip) {
  with_shell(handle, [&](shell::Shell& shell) {
    shell.run_on_main([handle, title = std::move(title), tooltip = std::move(tooltip)] {
      // On the main thread, where the shell is cleared: it cannot go while this runs.
      with_shell(handle, [&](shell::Shell& s) {
        using Kind = TrayTextChange::Kind;
        // Leave makes no call, so the icon keeps its text; Clear and Set both reach the shell. A
        // failed title does not hold back the tooltip.
        if (title.kind != Kind::Leave) {
          if (auto set = s.set_tray_title("main", title.kind == Kind::Set ? title.text : ""); !set)
            utils::log_line(fmt("[Collector] Tray title update failed: {}", set.error()));
        }
        if (tooltip.kind != Kind::Leave) {
          if (auto set = s.set_tray_tooltip("main", tooltip.kind == Kind::Set ? tooltip.text : ""); !set)
            utils::log_line(fmt("[Collector] Tray tooltip update failed: {}", set.error()));
        }
      });
    });
  });
}

void dispatch_tray_update(const AppHandle& handle, glance::GlanceState& glance) {
  // Tested before the exchange below: otherwise texts would be recorded as applied with no icon to
  // show them, and later calls would find no difference to send.
  if (!handle || !handle->present()) return;
  glance::TrayTexts wanted = glance.tray_texts.get();
  // Converted before the comparison, so that the recorded and the wanted tooltip are compared in
  // the same form.
  if (wanted.tooltip) wanted.tooltip = copy_tray_text(*wanted.tooltip);
  // Switching the title off makes it absent here. If "45 ms" was applied before, the comparison
  // then yields Clear and the icon loses it.
  if (!glance.tray_title_enabled.load()) wanted.title.reset();
  // Stores the wanted texts and fetches the previous ones in one step, so two callers cannot both
  // compare against the same old record.
  const glance::TrayTexts applied = glance.tray_applied.exchange(wanted);
  auto change = [](const std::optional<std::string>& before, const std::optional<std::string>& after) {
    if (before == after) return TrayTextChange::leave();
    return after ? TrayTextChange::set(*after) : TrayTextChange::clear();
  };
  auto title = change(applied.title, wanted.title);
  auto tooltip = change(applied.tooltip, wanted.tooltip);
  // The usual case of unchanged texts ends here, without a job on the main thread.
  if (title.kind == TrayTextChange::Kind::Leave && tooltip.kind == TrayTextChange::Kind::Leave) return;
  post_tray_update(handle, std::move(title), std::move(tooltip));
}

}  // namespace palox::collector
