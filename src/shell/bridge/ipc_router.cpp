/*
 * Decides where a page's IPC call may go and builds the script that starts the bridge in a page.
 * handle refuses deep arguments first, then splits by prefix: plugin calls are checked against the
 * access table and go to a service or the plugin host, other commands need a local origin and a
 * window that may use them before they reach the dispatcher. Each path either answers through
 * reply or passes it on, so a call gets one route to its answer.
 */
#include "shell/bridge/ipc_router.h"

#include <algorithm>
#include <array>

#include "shell/plugins/plugin_host.h"
#include "utils/json_depth.h"

// Bounds of the bridge script linked in as raw data. They are declared as arrays so that their
// names give addresses; the end symbol lies just past the last byte.
extern "C" const char palox_bridge_js_start[];
extern "C" const char palox_bridge_js_end[];

namespace palox::shell {

namespace {

// The refusal text spells out 64, so changing the limit has to stop the build until the text is
// changed too.
static_assert(utils::kMaxJsonDepth == 64, "kArgsTooDeepText names the depth");

constexpr std::array<std::string_view, 6> kGlanceCommands = {
    "get_glance_snapshot", "glance_fit", "glance_hide", "glance_open_main", "glance_quit", "set_glance_events"};

}  // namespace

// An unknown window label gets nothing, so a new window needs its own branch here before its page
// can call program commands.
bool own_command_allowed(std::string_view window, std::string_view command) {
  if (window == "main") return true;
  if (window == "glance") return std::ranges::find(kGlanceCommands, command) != kGlanceCommands.end();
  return false;
}

// Writes compact text on one line and leaves non-ASCII characters as UTF-8.
std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void IpcRouter::handle(IpcCall call, IpcReply reply) {
  // The transports refuse deep text before parsing; this guards every other way in.
  if (utils::json_nested_deeper_than(call.payload)) return reply(std::unexpected(std::string(kArgsTooDeepText)));
  if (call.command.starts_with("plugin:")) {
    // The access check comes before the name is split, so a refused call never reaches plugin
    // lookup.
    auto scope = config::check_plugin_call(access_, call.command, call.window, call.origin);
    if (!scope) return reply(std::unexpected(scope.error()));
    // Seven is the length of "plugin:". For "plugin:demo|run" the rest is "demo|run", giving
    // plugin "demo" and command "run". The view points into call.command, which must stay in place
    // while it is used.
    const std::string_view rest = std::string_view(call.command).substr(7);
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos) return reply(std::unexpected(config::not_allowed_text(call.command)));
    PluginCall p;
    p.plugin = std::string(rest.substr(0, bar));
    p.command = std::string(rest.substr(bar + 1));
    // Plugins can count on an object: null, an array or a plain value is replaced by an empty one.
    p.args = call.payload.is_object() ? std::move(call.payload) : Json::object();
    p.window = call.window;
    p.scope = std::move(*scope);
    // A service takes over the reply and may answer later; the plugin host's result is sent
    // straight away.
    if (PluginService* service = plugins_.service(p.plugin)) return service->call(p.command, p.args, p.window, std::move(reply));
    return reply(plugins_.call(p));
  }
  // Both conditions must hold: a remote page is refused even in the main window.
  if (call.origin != config::OriginKind::Local || !own_command_allowed(call.window, call.command))
    return reply(std::unexpected(config::not_allowed_text(call.command)));

  if (!dispatch_) return reply(std::unexpected(std::string("no command handler")));
  IpcRequest request;
  request.command = std::move(call.command);
  request.payload = call.payload.is_object() ? std::move(call.payload) : Json::object();
  request.window = std::move(call.window);
  request.resolve = std::move(reply);
  dispatch_(std::move(request));
}

std::string compose_init_script(std::string_view label, std::string_view transport, std::string_view token) {
  const Json init{{"label", label}, {"transport", transport}, {"token", token}, {"os", os_info()}};
  // "</" is escaped so that the record can stand inside an inline <script> element.
  std::string record = to_json_text(init);
  std::string safe;
  // In JSON text "<" can occur only inside strings, and there the escape reads back as the same
  // character, so the page sees the value unchanged.
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (record[i] == '<') {
      safe += "\\u003c";
      continue;
    }
    safe += record[i];
  }
  // The init record is assigned before the bridge code, which can then read it as soon as it runs.
  return "window.__PALOX_INIT__ = " + safe + ";\n" + std::string(palox_bridge_js_start, palox_bridge_js_end);
}

}  // namespace palox::shell
