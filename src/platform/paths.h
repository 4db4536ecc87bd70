#pragma once
// Per-user folders of the program, named by the application identifier.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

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

}  // namespace palox::platform
