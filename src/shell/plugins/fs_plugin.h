#pragma once
// The scoped file system of the pages: every path is resolved against its base folder,
// normalised, and checked against the call's scope (links followed) before any access.
#include <expected>
#include <filesystem>
#include <string>

#include "shell/plugins/plugin_host.h"
#include "utils/result.h"

namespace palox::shell {

struct FsRoots {
  std::filesystem::path app_data;
  std::filesystem::path cache;
};

// The path of a call: `base_dir` is absent/null (the path must be absolute), "AppData"
// (or its number 14), "AppLocalData" (15) or "AppCache" (16). The error is the refusal text.
utils::Result<std::filesystem::path> resolve_scoped_path(const FsRoots& roots, const config::CallScope& scope,
                                                         const Json& path, const Json& base_dir);

PluginResult fs_call(const FsRoots& roots, const PluginCall& call);

}  // namespace palox::shell
