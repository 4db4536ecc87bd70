/*
 * Works out the per-user folders from environment variables, with defaults under the home folder.
 * Resolving only computes paths and reads the user-dirs file; the download folder is created
 * later, when ready_downloads() is called.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <fstream>

namespace palox::platform {
namespace fs = std::filesystem;

EnvLookup process_env() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    // A variable set to an empty string counts as unset, so callers fall through to their
    // defaults.
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
  };
}

namespace {

// XDG_DOWNLOAD_DIR="$HOME/Downloads" in user-dirs.dirs.
std::optional<fs::path> user_dirs_download(const fs::path& config_home, const fs::path& home) {
  std::ifstream in(config_home / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=";
    if (!line.starts_with(key)) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // For "$HOME/Downloads" the rest is "/Downloads"; relative_path() drops its leading slash,
    // without which operator/ would discard home and give "/Downloads".
    if (v.starts_with("$HOME")) return home / fs::path(v.substr(5)).relative_path();
    // Other values count only when absolute; anything else is skipped and the search goes on to
    // the next line.
    if (!v.empty() && v.front() == '/') return fs::path(v);
  }
  return std::nullopt;
}

}  // namespace

Paths resolve_paths(const std::string& identifier, const EnvLookup& env) {
  // Without HOME the defaults land under /tmp.
  const fs::path home = env("HOME").value_or("/tmp");
  const fs::path data_home = env("XDG_DATA_HOME").value_or((home / ".local/share").string());
  const fs::path cache_home = env("XDG_CACHE_HOME").value_or((home / ".cache").string());
  const fs::path config_home = env("XDG_CONFIG_HOME").value_or((home / ".config").string());
  Paths p;
  p.app_data = data_home / identifier;
  p.cache = cache_home / identifier;
  // The environment variable wins over the user-dirs file, and home/Downloads is used only when
  // neither gives a folder.
  if (auto d = env("XDG_DOWNLOAD_DIR")) {
    p.downloads = *d;
  } else if (auto u = user_dirs_download(config_home, home)) {
    p.downloads = *u;
  } else {
    p.downloads = home / "Downloads";
  }
  return p;
}

utils::Result<fs::path> ready_downloads(const fs::path& downloads) {
  if (downloads.empty()) return std::unexpected(std::string("unknown path"));
  std::error_code ec;
  // An existing folder is not an error here, so repeated calls are fine.
  fs::create_directories(downloads, ec);
  if (ec) return std::unexpected(ec.message());
  return downloads;
}

}  // namespace palox::platform
