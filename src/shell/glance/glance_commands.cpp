/*
 * Turns page calls into changes of the shared GlanceState and into window work on the shell. The
 * handlers keep the state by reference, so it must outlive the registry, and the card's
 * environment by copy. Values are stored whether or not events are switched on, so a page can load
 * the snapshot first and then follow the events. Window work goes through the shell handle and is
 * skipped when there is no shell.
 */
#include "shell/glance/glance_commands.h"

#include "shell/commands/command_args.h"
#include "utils/json_errors.h"

namespace palox::glance {

namespace {

using commands::CallContext;
using commands::CommandArgs;
using commands::CommandResult;
using commands::Json;

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// True when every code point of the UTF-8 text is white space (and so for the empty text).
bool only_white_space(std::string_view text) {
  // Decodes one code point per turn, the lead byte giving the length. E2 80 83 has length 3: c
  // starts as 2, becomes 0x80, then 0x2003, which is white space, so the loop goes on.
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text counts as not blank; the check also keeps the
    // reads of text[i + k] in range.
    if (i + len > text.size()) return false;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!is_white_space(c)) return false;
    i += len;
  }
  return true;
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Runs fn with the shell when there is one.
template <typename Fn>
void with_shell(const CardEnv& env, Fn&& fn) {
  // Runs fn before returning, so callers may capture locals by reference. Without a handle or a
  // shell it does nothing and reports nothing, and the commands still answer null.
  if (env.app) env.app->with(std::forward<Fn>(fn));
}

}  // namespace

std::optional<std::string> stored_name(const std::optional<std::string>& name) {
  // Surrounding spaces of a real name are kept: " Bob " stays " Bob ", while "  " and "" become
  // null.
  if (!name || only_white_space(*name)) return std::nullopt;
  return name;
}

nlohmann::ordered_json glance_snapshot(const GlanceState& g, std::optional<bool> dark) {
  nlohmann::ordered_json out;
  out["dark"] = dark ? nlohmann::ordered_json(*dark) : nlohmann::ordered_json(nullptr);
  out["online"] = g.online.load();
  out["collecting"] = g.collecting.load();
  const auto text = [](const std::optional<std::string>& t) {
    return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
  };
  out["state"] = text(g.state.get());
  out["terminalName"] = text(g.terminal_name.get());
  out["sessionName"] = text(g.session_name.get());
  out["publicIp"] = text(g.public_ip.get());
  // Starts as an explicit object so that an empty map is sent as {} and not as null; the points
  // array below does the same with [].
  nlohmann::ordered_json strings = nlohmann::ordered_json::object();
  for (const auto& [k, v] : g.strings.get()) strings[k] = v;
  out["strings"] = std::move(strings);
  out["latencyGoodMs"] = kLatencyGoodMs;
  out["latencyPoorMs"] = kLatencyPoorMs;
  nlohmann::ordered_json points = nlohmann::ordered_json::array();
  // Goes through the sample writer and parses its text back, so points have that writer's keys,
  // order and nulls for non-finite numbers. The loop works on a copy, so the ring is not locked
  // during the JSON work.
  for (const auto& s : g.samples.copy()) points.push_back(nlohmann::ordered_json::parse(write_live_sample_json(s)));
  out["points"] = std::move(points);
  return out;
}

void emit_to_glance(const AppHandle& app, std::string_view event) {
  if (app) app->with([&](shell::Shell& s) { s.emit_to(kGlanceLabel, event, nullptr); });
}

void emit_text_to_glance(const AppHandle& app, std::string_view event, const std::optional<std::string>& text) {
  if (app) app->with([&](shell::Shell& s) { s.emit_to(kGlanceLabel, event, text_or_null(text)); });
}

void register_glance_commands(commands::CommandRegistry& registry, GlanceState& g, CardEnv env) {
  registry.set_body("set_glance_events", [&g](const CommandArgs& a, const CallContext&) -> CommandResult {
    g.glance_events_enabled = a.boolean("enabled");
    return nullptr;
  });

  registry.set_body("get_glance_snapshot", [&g, env](const CommandArgs&, const CallContext&) -> CommandResult {
    std::optional<bool> dark;
    // The value stays null when there is no shell, no card window, or no readable theme.
    with_shell(env, [&](shell::Shell& s) {
      if (s.window_exists(kGlanceLabel)) dark = s.window_dark(kGlanceLabel);
    });
    return glance_snapshot(g, dark);
  });

  // Builds the handler for one name field. The field is a member of g and is held by reference;
  // key and event are held by value because the handler outlives this call.
  const auto name_command = [&g, env](Guarded<std::optional<std::string>>& field, std::string key, std::string event) {
    return [&g, &field, env, key, event](const CommandArgs& a, const CallContext&) -> CommandResult {
      const auto name = stored_name(a.opt_text(key));
      // Stored before the event goes out, so a snapshot requested in answer to the event already
      // has the new name. A blank name clears the field and is sent as null.
      field.set(name);
      if (g.glance_events_enabled.load()) emit_text_to_glance(env.app, event, name);
      return nullptr;
    };
  };
  registry.set_body("set_glance_identity", name_command(g.terminal_name, "terminalName", "glance:identity"));
  registry.set_body("set_glance_session", name_command(g.session_name, "sessionName", "glance:session"));

  registry.set_body("set_glance_strings", [&g](const CommandArgs& a, const CallContext&) -> CommandResult {
    // Collected in a local map first: one value that is not a string fails the call and leaves the
    // stored strings as they were. On success the whole set is replaced, so keys missing from the
    // call disappear.
    std::map<std::string, std::string> strings;
    for (const auto& [key, value] : a.object("strings").items()) {
      if (!value.is_string())
        return std::unexpected(
            commands::invalid_args_text("set_glance_strings", "strings", utils::invalid_type(value, "a string")));
      strings[key] = value.get<std::string>();
    }
    g.strings.set(std::move(strings));
    return nullptr;
  });

  registry.set_body("glance_fit", [&g, env](const CommandArgs& a, const CallContext&) -> CommandResult {
    const double height = limit_card_height(a.number("height"));
    with_shell(env, [&](shell::Shell& s) {
      // The fit is queued, so the page has its answer without waiting for it. The queued function
      // takes the shell from the handle again, because the outer reference is good only inside its
      // own with().
      s.run_on_main([&g, env, height] {
        with_shell(env, [&](shell::Shell& main) { fit_glance_card(main, g, env, height); });
      });
    });
    return nullptr;
  });

  registry.set_body("glance_hide", [&g, env](const CommandArgs&, const CallContext&) -> CommandResult {
    with_shell(env, [&](shell::Shell& s) { hide_glance(s, g, env, false); });
    return nullptr;
  });

  registry.set_body("glance_open_main", [&g, env](const CommandArgs&, const CallContext&) -> CommandResult {
    with_shell(env, [&](shell::Shell& s) {
      // The card is hidden first, so this happens even when there is no main window to show.
      hide_glance(s, g, env, false);
      if (!s.window_exists("main")) return;
      // Each step is tried even when the one before failed.
      (void)s.show_window("main");
      (void)s.unminimize_window("main");
      (void)s.focus_window("main");
    });
    return nullptr;
  });

  // The same exit request as the tray's Quit, so the same end of the loop: the collector
  // writes what it buffered before the process ends.
  registry.set_body("glance_quit", [env](const CommandArgs&, const CallContext&) -> CommandResult {
    with_shell(env, [](shell::Shell& s) { s.request_exit(0); });
    return nullptr;
  });
}

}  // namespace palox::glance
