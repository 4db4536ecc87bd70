#pragma once
// Per-user folders of the program, named by the application identifier.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "utils/result.h"

namespace palox::platform {

struct Paths {
  std::filesystem::path app_data;   // $XDG_DATA_HOME/<identifier>
  std::filesystem::path cache;      // $XDG_CACHE_HOME/<identifier>
  std::filesystem::path downloads;  // the XDG download folder
};

// Reads the environment through `getenv` so tests can pass their own.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
EnvLookup process_env();

// $XDG_DATA_HOME (else $HOME/.local/share), $XDG_CACHE_HOME (else $HOME/.cache),
// $XDG_DOWNLOAD_DIR or the user-dirs file (else $HOME/Downloads).
Paths resolve_paths(const std::string& identifier, const EnvLookup& env = process_env());

// Every writer into the download folder goes through here: the folder, made with its parents
// when missing (a fresh home has none). The error is the system's text.
utils::Result<std::filesystem::path> ready_downloads(const std::filesystem::path& downloads);

}  // namespace palox::platform
