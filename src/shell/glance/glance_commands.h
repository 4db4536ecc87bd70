#pragma once
// The glance card's nine commands, the snapshot its page loads, and the sending of
// `glance:` events to the card's window only.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"
#include "shell/glance/glance_state.h"
#include "shell/glance/glance_window.h"

namespace palox::glance {

inline constexpr int kLatencyGoodMs = 60;
inline constexpr int kLatencyPoorMs = 150;

// The snapshot object, keys in the order the page reads them; `dark` as the window reports it.
nlohmann::ordered_json glance_snapshot(const GlanceState& g, std::optional<bool> dark);

// A name as stored: null when it is only white space, else unchanged.
std::optional<std::string> stored_name(const std::optional<std::string>& name);

// Any thread. One event to the window "glance" only; dropped when it does not exist.
void emit_to_glance(const AppHandle& app, std::string_view event);
void emit_text_to_glance(const AppHandle& app, std::string_view event, const std::optional<std::string>& text);

// The commands against `g` and the card's window in `env.app`.
void register_glance_commands(commands::CommandRegistry& registry, GlanceState& g, CardEnv env);

}  // namespace palox::glance
