#pragma once
// What the collector shows outside the store: events to the main window, the glance
// card's ring and events, and the tray icon's texts.
#include <optional>
#include <string>
#include <string_view>

#include "collector/collector_state.h"
#include "collector/ports.h"
#include "shell/glance/glance_state.h"

namespace palox::collector {

// Sends name with the payload text as a JSON string to window "main", only while UI
// events are on and an application handle is known. Never fails.
void emit_collector_event(CollectorState& state, std::string_view name, const std::string& payload);
// The same with a device answer's JSON text, written only when it is sent.
void emit_collector_event(CollectorState& state, std::string_view name, const DeviceDocument& answer);

// An event without payload to window "glance" (dropped when there is no such window).
void emit_to_glance(const AppHandle& handle, std::string_view name);

struct GlanceEvent {
  std::string name;
  std::string payload_json;  // {"point":{…},"state":…}
};
Result<GlanceEvent> write_glance_point_json(std::string_view name,
                                                                const glance::GlanceSample& point,
                                                                const std::optional<std::string>& state);
// Sends a prepared glance event (its payload an object, not a string).
void send_glance_event(const AppHandle& handle, const GlanceEvent& event);

void push_glance_point(glance::GlanceState& glance, const glance::GlanceSample& point);

// A change of one tray text: leave it, clear it, or set it.
struct TrayTextChange {
  enum class Kind { Leave, Clear, Set } kind = Kind::Leave;
  std::string text;
  static TrayTextChange leave() { return {}; }
  static TrayTextChange clear() { return {Kind::Clear, {}}; }
  static TrayTextChange set(std::string t) { return {Kind::Set, std::move(t)}; }
};
// Applies both changes to the tray icon "main" on the main thread; a failure is a log line.
void post_tray_update(const AppHandle& handle, TrayTextChange title, TrayTextChange tooltip);

// Puts the glance record's tray texts on the icon when they differ from what was
// applied last (the title only while the tray title is enabled).
void dispatch_tray_update(const AppHandle& handle, glance::GlanceState& glance);

}  // namespace palox::collector
