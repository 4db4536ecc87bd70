/*
 * Carries out a page's plugin calls: call() picks a handler by plugin name, and the handler checks
 * the JSON arguments before it asks one of the platform objects in env_. A command that gives back
 * no value answers JSON null, and failures travel as error text. Platform pointers may be null; a
 * command that needs the absent one is answered like an unknown command. Window commands are tied
 * to the calling window, and addresses pass check_openable_url before the opener sees them.
 */
#include "shell/plugins/plugin_host.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "shell/plugins/fs_plugin.h"

namespace palox::shell {

// For "os" and "eol" this gives "plugin:os|eol is not supported by this shell".
std::string not_supported_text(std::string_view plugin, std::string_view command) {
  return "plugin:" + std::string(plugin) + "|" + std::string(command) + " is not supported by this shell";
}

// The answer is a reference into obj, so obj must outlive it; a temporary would leave it dangling.
// The static null gives absent members something lasting to refer to. As null is no object,
// lookups can be nested: an absent "options" simply yields a null "title".
const Json& arg_member(const Json& obj, const char* key) {
  static const Json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

namespace {

// "en_GB.UTF-8" → "en-GB"; nothing for "C"/"POSIX" or an empty value.
std::optional<std::string> system_locale_tag() {
  // The first variable with a non-empty value decides, even when it names no language: LC_ALL=C
  // with LANG=de_DE still gives no locale.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') continue;
    std::string s(v);
    // Cut before the comparison below, so that "C.UTF-8" also counts as "C". "de_DE@euro" becomes
    // "de_DE"; without a "." or "@" the whole value stays.
    s = s.substr(0, s.find_first_of(".@"));
    if (s == "C" || s == "POSIX" || s.empty()) return std::nullopt;
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
  }
  return std::nullopt;
}

// The calling window, unless a page names another one: a page changes only its own window.
utils::Result<std::string> own_label(const PluginCall& call) {
  // A label that is absent or no string is ignored and the caller's own window is used; only a
  // string naming another window is refused.
  const Json& label = arg_member(call.args, "label");
  if (label.is_string() && label.get<std::string>() != call.window)
    return std::unexpected("a page may only change its own window");
  return call.window;
}

// Two levels of answer: an error for an unusable value, and an empty optional for null or an
// absent member, which means following the system.
utils::Result<std::optional<std::string>> theme_value(const Json& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (v.is_string() && (v == "dark" || v == "light")) return std::optional<std::string>(v.get<std::string>());
  return std::unexpected("invalid theme: " + v.dump());
}

PluginResult from_status(const Status& s) {
  PALOX_TRY(s);
  return Json(nullptr);
}

}  // namespace

Json os_info() {
  // Zeroed first, so arch and version are readable as empty strings even if uname fills in
  // nothing.
  struct utsname u {};
  uname(&u);
  const auto locale = system_locale_tag();
  return Json{{"platform", "linux"},  {"family", "unix"},        {"os_type", "linux"},
              {"arch", u.machine},    {"version", u.release},    {"exe_extension", ""},
              {"eol", "\n"},          {"locale", locale ? Json(*locale) : Json(nullptr)}};
}

Status check_openable_url(const std::string& url) {
  const auto colon = url.find(':');
  std::string scheme = colon == std::string::npos ? "" : url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool allowed = ((scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0 &&
                        url.size() > colon + 3) ||
                       (scheme == "mailto" && url.size() > colon + 1);
  // Bytes from 0x80 up are accepted, so UTF-8 text in an address does not fail here.
  const bool clean = std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
  if (!allowed || !clean) return std::unexpected("Scoped shell IO error: only http, https and mailto addresses can be opened");
  return {};
}

// Does not look in env_.services: a plugin kept there has to be reached through service(), and
// asking for it here gives the not-supported error.
PluginResult PluginHost::call(const PluginCall& call) {
  const std::string& p = call.plugin;
  if (p == "app") return app(call);
  if (p == "window") return window(call);
  if (p == "event") return event(call);
  if (p == "fs") return fs_call(FsRoots{env_.app_data, env_.cache}, call);
  if (p == "notification") return notification(call);
  if (p == "os") return os(call);
  if (p == "autostart") return autostart(call);
  if (p == "process") return process(call);
  if (p == "shell") return shell_open(call);
  // updater (with the self-update), keyring, menu, image, path, resources, tray, webview, positioner
  return std::unexpected(not_supported_text(p, call.command));
}

PluginResult PluginHost::app(const PluginCall& call) {
  const std::string& c = call.command;
  if (c == "version") return Json(env_.version);
  if (c == "name") return Json(env_.app_name);
  if (c == "identifier") return Json(env_.identifier);
  if (c == "supports_multiple_windows") return Json(true);
  if (c == "set_app_theme" && env_.windows != nullptr) {
    // Checked before either window is touched, so a bad theme changes nothing.
    PALOX_TRY_ASSIGN(auto theme, theme_value(arg_member(call.args, "theme")));
    // The results are dropped on purpose: a failure for one window neither keeps the other from
    // its theme nor fails the call.
    for (const char* label : {"main", "glance"}) (void)env_.windows->set_window_theme(label, theme);
    return Json(nullptr);
  }
  return std::unexpected(not_supported_text("app", c));
}

PluginResult PluginHost::window(const PluginCall& call) {
  const std::string& c = call.command;
  if (env_.windows == nullptr) return std::unexpected(not_supported_text("window", c));
  // Runs before the command is looked at, so naming another window is refused for every command,
  // reading ones included.
  PALOX_TRY_ASSIGN(auto label, own_label(call));
  if (c == "set_theme") {
    PALOX_TRY_ASSIGN(auto theme, theme_value(arg_member(call.args, "value")));
    return from_status(env_.windows->set_window_theme(label, theme));
  }
  if (c == "theme") {
    auto t = env_.windows->window_theme(label);
    return t ? Json(*t) : Json(nullptr);
  }
  if (c == "start_dragging") return from_status(env_.windows->start_dragging(label));
  if (c == "internal_toggle_maximize") return from_status(env_.windows->toggle_maximize(label));
  if (c == "is_fullscreen") return Json(env_.windows->is_fullscreen(label));
  if (c == "title") return Json(env_.windows->window_title(label));
  return std::unexpected(not_supported_text("window", c));
}

PluginResult PluginHost::event(const PluginCall& call) {
  const std::string& c = call.command;
  // Looked up for all commands but checked only where it is used; unlisten works from the id
  // alone.
  const Json& name = arg_member(call.args, "event");
  if (!env_.events) return std::unexpected(not_supported_text("event", c));
  if (c == "listen") {
    if (!name.is_string() || name.get<std::string>().empty()) return std::unexpected(std::string("invalid event name"));
    return Json(env_.events->listen(call.window, name.get<std::string>()));
  }
  if (c == "unlisten") {
    const Json& id = arg_member(call.args, "eventId");
    // Fractional numbers such as 3.5 and ids sent as strings are refused before the conversion.
    if (!id.is_number_unsigned() && !id.is_number_integer()) return std::unexpected(std::string("invalid event id"));
    env_.events->unlisten(call.window, id.get<std::uint64_t>());
    return Json(nullptr);
  }
  if (c == "emit" || c == "emit_to") {
    if (!name.is_string()) return std::unexpected(std::string("invalid event name"));
    const Json& payload = arg_member(call.args, "payload");
    // A list of this call's own, so windows that start or stop listening during delivery do not
    // disturb the loop below.
    std::vector<std::string> targets = env_.events->windows_listening(name.get<std::string>());
    if (c == "emit_to") {
      const Json& target = arg_member(call.args, "target");
      // The target may be plain text, "main", or an object, {"label": "main"}.
      const Json& label = target.is_string() ? target : arg_member(target, "label");
      if (!label.is_string()) return std::unexpected(std::string("invalid event target"));
      // Only narrows the listeners: a named window that does not listen gets nothing, and the call
      // still succeeds.
      std::erase_if(targets, [&](const std::string& w) { return w != label.get<std::string>(); });
    }
    if (env_.deliver)
      for (const auto& w : targets) env_.deliver(w, name.get<std::string>(), payload);
    return Json(nullptr);
  }
  return std::unexpected(not_supported_text("event", c));
}

PluginResult PluginHost::notification(const PluginCall& call) {
  const std::string& c = call.command;
  // Permission here just means that a notifier exists; the user is not asked.
  if (c == "is_permission_granted") return Json(env_.notifier != nullptr);
  if (c == "request_permission" || c == "permission_state") return Json(env_.notifier ? "granted" : "denied");
  if (c == "notify" && env_.notifier != nullptr) {
    const Json& options = arg_member(call.args, "options");
    const Json& title = arg_member(options, "title");
    const Json& body = arg_member(options, "body");
    if (!title.is_string()) return std::unexpected(std::string("a notification needs a title"));
    // A body that is absent or no string is sent as empty text, unlike the title, which is
    // required.
    return from_status(env_.notifier->notify(title.get<std::string>(), body.is_string() ? body.get<std::string>() : ""));
  }
  return std::unexpected(not_supported_text("notification", c));
}

PluginResult PluginHost::os(const PluginCall& call) {
  const Json info = os_info();
  auto it = info.find(call.command);
  // The command is used as the key into os_info(), so a new entry there becomes callable at once.
  // "eol" is held back although it is in the table.
  if (it == info.end() || call.command == "eol") return std::unexpected(not_supported_text("os", call.command));
  return *it;
}

PluginResult PluginHost::autostart(const PluginCall& call) {
  const std::string& c = call.command;
  if (!env_.autostart) return std::unexpected(not_supported_text("autostart", c));
  if (c == "enable") return from_status(env_.autostart->enable());
  if (c == "disable") return from_status(env_.autostart->disable());
  if (c == "is_enabled") return Json(env_.autostart->is_enabled());
  return std::unexpected(not_supported_text("autostart", c));
}

PluginResult PluginHost::process(const PluginCall& call) {
  if (call.command == "restart" && env_.process != nullptr) return from_status(env_.process->restart());
  return std::unexpected(not_supported_text("process", call.command));
}

PluginResult PluginHost::shell_open(const PluginCall& call) {
  if (call.command != "open" || env_.opener == nullptr) return std::unexpected(not_supported_text("shell", call.command));
  const Json& path = arg_member(call.args, "path");
  if (!path.is_string()) return std::unexpected(std::string("missing or invalid `path`"));
  // An explicit null counts as absent; any other value, even false, is refused.
  if (!arg_member(call.args, "with").is_null())
    return std::unexpected(std::string("opening with a chosen program is not allowed"));
  PALOX_TRY(check_openable_url(path.get<std::string>()));
  return from_status(env_.opener->open(path.get<std::string>()));
}

}  // namespace palox::shell
