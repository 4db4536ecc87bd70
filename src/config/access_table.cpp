/*
 * Decides whether a window may call a plugin command and which file paths that call may touch.
 * build_access_table turns the constant lists into grants keyed by full names such as
 * "plugin:fs|mkdir". check_plugin_call finds the grants that fit the window and origin and gathers
 * their path patterns into a CallScope, and path_in_scope tests a resolved path against those
 * patterns. A granted command says nothing yet about a path, so code that handles paths needs both
 * checks, in that order.
 */
#include "config/access_table.h"

#include <algorithm>
#include <array>

#include "utils/log_text.h"

namespace palox::config {

namespace {

// The defaults of the nine core modules, granted to both windows.
constexpr std::string_view kCoreDefault[] = {
    "app|bundle_type", "app|identifier", "app|name", "app|register_listener", "app|remove_listener",
    "app|supports_multiple_windows", "app|version", "app|shell_version",
    "event|emit", "event|emit_to", "event|listen", "event|unlisten",
    "image|from_bytes", "image|from_path", "image|new", "image|rgba", "image|size",
    "menu|append", "menu|create_default", "menu|get", "menu|insert", "menu|is_checked", "menu|is_enabled",
    "menu|items", "menu|new", "menu|popup", "menu|prepend", "menu|remove", "menu|remove_at",
    "menu|set_accelerator", "menu|set_as_app_menu", "menu|set_as_help_menu_for_nsapp", "menu|set_as_window_menu",
    "menu|set_as_windows_menu_for_nsapp", "menu|set_checked", "menu|set_enabled", "menu|set_icon", "menu|set_text",
    "menu|text",
    "path|basename", "path|dirname", "path|extname", "path|is_absolute", "path|join", "path|normalize",
    "path|resolve", "path|resolve_directory",
    "resources|close",
    "tray|get_by_id", "tray|new", "tray|remove_by_id", "tray|set_icon", "tray|set_icon_as_template",
    "tray|set_icon_with_as_template", "tray|set_menu", "tray|set_show_menu_on_left_click",
    "tray|set_temp_dir_path", "tray|set_title", "tray|set_tooltip", "tray|set_visible",
    "webview|get_all_webviews", "webview|internal_toggle_devtools", "webview|webview_position",
    "webview|webview_size",
    "window|activity_name", "window|available_monitors", "window|current_monitor", "window|cursor_position",
    "window|get_all_windows", "window|inner_position", "window|inner_size", "window|internal_toggle_maximize",
    "window|is_always_on_top", "window|is_closable", "window|is_decorated", "window|is_enabled",
    "window|is_focused", "window|is_fullscreen", "window|is_maximizable", "window|is_maximized",
    "window|is_minimizable", "window|is_minimized", "window|is_resizable", "window|is_visible",
    "window|monitor_from_point", "window|outer_position", "window|outer_size", "window|primary_monitor",
    "window|scale_factor", "window|scene_identifier", "window|theme", "window|title",
};

// Unscoped grants of the main window, in the order of its permissions.
constexpr std::string_view kMainOnly[] = {
    "app|set_app_theme", "window|set_theme", "window|start_dragging",
    "autostart|disable", "autostart|enable", "autostart|is_enabled",
    // fs:default: commands without a path of their own
    "fs|mkdir", "fs|read_dir", "fs|read_file", "fs|read_text_file", "fs|read_text_file_lines",
    "fs|read_text_file_lines_next", "fs|exists",
    "keyring|get_password", "keyring|set_password", "keyring|delete_password",
    "notification|batch", "notification|cancel", "notification|check_permissions", "notification|create_channel",
    "notification|delete_channel", "notification|get_active", "notification|get_pending",
    "notification|is_permission_granted", "notification|list_channels", "notification|notify",
    "notification|permission_state", "notification|register_action_types", "notification|register_listener",
    "notification|remove_active", "notification|request_permission", "notification|show",
    "os|arch", "os|exe_extension", "os|family", "os|locale", "os|os_type", "os|platform", "os|version",
    "process|restart", "shell|open",
    "updater|check", "updater|download", "updater|download_and_install", "updater|install",
};

// A row has room for three patterns; places left out or written as "" are empty and are skipped
// when the table is built.
struct ScopedGrant {
  std::string_view command;
  std::array<std::string_view, 3> allow;
};

// The scoped file permissions of the main window, numbered from 1 in this order.
constexpr ScopedGrant kMainScoped[] = {
    {"fs|mkdir", {"$APPDATA", "$APPDATA/sessions"}},
    {"fs|read_dir", {"$APPDATA/sessions", ""}},
    {"fs|read_text_file", {"$APPDATA/sessions/**", "$APPDATA/config.json"}},
    // config.json.bad keeps an unreadable settings file before the defaults replace it.
    {"fs|write_text_file", {"$APPDATA/sessions/**", "$APPDATA/config.json", "$APPDATA/config.json.bad"}},
    {"fs|remove", {"$APPDATA/sessions/**", ""}},
};

std::string full_name(std::string_view short_name) { return "plugin:" + std::string(short_name); }

// Without a scope number the entry grants the command but brings no path patterns. The origin
// keeps GrantEntry's default, which entry_matches later compares with the caller's.
GrantEntry local_grant(std::string window, std::optional<std::uint64_t> scope = std::nullopt) {
  GrantEntry e;
  e.windows = {std::move(window)};
  e.scope = scope;
  return e;
}

// "plugin:fs|mkdir" gives "fs", the form used as key in global_scopes. The caller must have
// checked the prefix first, since removing more characters than the view holds is undefined.
// Without a '|' the whole rest is returned.
std::string_view plugin_of(std::string_view command) {
  command.remove_prefix(std::string_view("plugin:").size());
  return command.substr(0, command.find('|'));
}

}  // namespace

AccessTable build_access_table() {
  AccessTable t;
  for (auto name : kCoreDefault) {
    t.grants[full_name(name)].push_back(local_grant("main"));
    t.grants[full_name(name)].push_back(local_grant("glance"));
  }
  for (auto name : kMainOnly) t.grants[full_name(name)].push_back(local_grant("main"));
  // Numbers follow row order, so fs|mkdir gets scope 1 and fs|remove gets 5. fs|mkdir is also in
  // kMainOnly and so ends up with two "main" entries, one without a scope and one with scope 1.
  std::uint64_t next_scope = 1;
  for (const auto& scoped : kMainScoped) {
    ScopeRecord record;
    for (auto p : scoped.allow)
      if (!p.empty()) record.allow.emplace_back(p);
    t.scopes[next_scope] = std::move(record);
    t.grants[full_name(scoped.command)].push_back(local_grant("main", next_scope));
    ++next_scope;
  }
  t.global_scopes["fs"] = ScopeRecord{};
  t.manifests = {"autostart", "core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                 "core:resources", "core:tray", "core:webview", "core:window", "fs", "keyring", "notification",
                 "os", "positioner", "process", "shell", "updater"};
  return t;
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + utils::escape_control_characters(command) + " not allowed by ACL";
}

std::string forbidden_path_text(const std::filesystem::path& path) { return "forbidden path: " + path.string(); }

namespace {

// The one label is looked for among both windows and webviews, by exact comparison, so a pattern
// such as "*" would match just a window of that name.
bool entry_matches(const GrantEntry& e, std::string_view window, OriginKind origin) {
  if (e.origin != origin) return false;
  return std::ranges::find(e.windows, window) != e.windows.end() ||
         std::ranges::find(e.webviews, window) != e.webviews.end();
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

utils::Result<CallScope> check_plugin_call(const AccessTable& table, std::string_view command, std::string_view window,
                                           OriginKind origin) {
  if (!command.starts_with("plugin:")) return std::unexpected(not_allowed_text(command));
  // Denials come before grants, so a matching denial refuses the call whatever the grants say. A
  // denial for another window or origin has no effect on this one.
  auto denied = table.denials.find(std::string(command));
  if (denied != table.denials.end() &&
      std::ranges::any_of(denied->second, [&](const GrantEntry& e) { return entry_matches(e, window, origin); }))
    return std::unexpected(not_allowed_text(command));
  auto granted = table.grants.find(std::string(command));
  if (granted == table.grants.end()) return std::unexpected(not_allowed_text(command));
  CallScope scope;
  bool any = false;
  for (const auto& e : granted->second) {
    if (!entry_matches(e, window, origin)) continue;
    any = true;
    // An entry without a scope still grants the command. When "main" calls plugin:fs|mkdir, the
    // unscoped entry adds nothing and scope 1 adds "$APPDATA" and "$APPDATA/sessions". For
    // plugin:fs|exists the call is granted with no patterns, and path_in_scope then refuses every
    // path.
    if (!e.scope) continue;
    auto s = table.scopes.find(*e.scope);
    if (s == table.scopes.end()) continue;
    append(scope.allow, s->second.allow);
    append(scope.deny, s->second.deny);
  }
  if (!any) return std::unexpected(not_allowed_text(command));
  auto global = table.global_scopes.find(std::string(plugin_of(command)));
  if (global != table.global_scopes.end()) {
    append(scope.allow, global->second.allow);
    append(scope.deny, global->second.deny);
  }
  return scope;
}

namespace {

// "$APPDATA/sessions/**" matches what lies strictly below sessions; other patterns match exactly.
bool pattern_matches(std::string_view pattern, const std::filesystem::path& resolved,
                     const std::filesystem::path& app_data) {
  constexpr std::string_view kAppData = "$APPDATA";
  if (!pattern.starts_with(kAppData)) return false;
  std::string rest(pattern.substr(kAppData.size()));
  bool below = false;
  if (rest.ends_with("/**")) {
    below = true;
    rest.resize(rest.size() - 3);
  }
  std::filesystem::path base = app_data;
  // rest still starts with a slash, as in "/sessions". Joining it as it stands would drop
  // app_data, because a rooted right-hand side replaces the left; relative_path turns it into
  // "sessions" first.
  if (!rest.empty()) base = app_data / std::filesystem::path(rest).relative_path();
  base = base.lexically_normal();
  const std::filesystem::path target = resolved.lexically_normal();
  if (!below) return target == base;
  // Below sessions, "a/b.json" starts with "a" and matches. The folder itself gives ".", and
  // config.json beside it gives "../config.json", so both are refused. An empty result means that
  // no relative path exists, for example between different roots.
  auto rel = target.lexically_relative(base);
  if (rel.empty() || rel == ".") return false;
  return *rel.begin() != "..";
}

}  // namespace

bool path_in_scope(const CallScope& scope, const std::filesystem::path& resolved, const std::filesystem::path& app_data) {
  auto matches = [&](const std::string& p) { return pattern_matches(p, resolved, app_data); };
  // A path needs at least one allow pattern and no deny pattern, so deny wins where both match and
  // an empty allow list refuses everything.
  return std::ranges::any_of(scope.allow, matches) && std::ranges::none_of(scope.deny, matches);
}

}  // namespace palox::config
