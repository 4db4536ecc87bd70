#pragma once
// Which shell and plugin commands each window's page may call, and on which paths.
// The program's own commands are not in it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"

namespace palox::config {

enum class OriginKind { Local, Remote };

struct GrantEntry {
  OriginKind origin = OriginKind::Local;
  std::vector<std::string> windows;   // exact labels
  std::vector<std::string> webviews;  // exact labels (unused)
  std::optional<std::uint64_t> scope;
};

struct ScopeRecord {
  std::vector<std::string> allow;  // path patterns: "$APPDATA/…", a final "/**" for everything below
  std::vector<std::string> deny;
};

struct AccessTable {
  std::map<std::string, std::vector<GrantEntry>> grants;   // "plugin:fs|mkdir" → entries
  std::map<std::string, std::vector<GrantEntry>> denials;  // empty
  std::map<std::uint64_t, ScopeRecord> scopes;
  std::map<std::string, ScopeRecord> global_scopes;  // plugin name → scope
  std::vector<std::string> manifests;                // keys of the carried permission sets
};

// The table resolved from the two windows' capabilities.
AccessTable build_access_table();

// The scope a granted call carries: the union of its entries' scopes and the plugin's global scope.
struct CallScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

std::string not_allowed_text(std::string_view command);
std::string forbidden_path_text(const std::filesystem::path& path);

// Decides a `plugin:` call of a page; the error is the refusal text.
utils::Result<CallScope> check_plugin_call(const AccessTable& table, std::string_view command, std::string_view window,
                                           OriginKind origin);

// True when an allow pattern matches the resolved path and no deny pattern does.
// `app_data` stands for "$APPDATA"; both paths are taken as already normalised.
bool path_in_scope(const CallScope& scope, const std::filesystem::path& resolved, const std::filesystem::path& app_data);

}  // namespace palox::config
