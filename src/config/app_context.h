#pragma once
// The application configuration the program carries inside itself: product, version,
// identifier, the `main` window, packaging and updater settings. Built once at start-up
// and read-only afterwards.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "config/access_table.h"
#include "config/asset_table.h"
#include "utils/result.h"

namespace palox::config {

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  bool drag_drop_enabled = true;
  bool center = false;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Palox";
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  std::string title_bar_style = "visible";
  bool shadow = true;
  bool zoom_hotkeys_enabled = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
};

struct SemVer {
  int major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct AppConfig {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string frontend_dist = "../dist/pro";
  std::string dev_url;
  std::vector<std::string> bundle_icons;
  UpdaterSettings updater;
  bool global_script_interface = true;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  std::vector<std::string> global_scripts;  // plugin script names, in run order
  AssetTable assets;                         // the shell's provider of page files
  AccessTable access;                        // plugin commands per window
};

// Build-time values; tests pass their own.
struct BuildSettings {
  std::string identifier;
  std::string version;
  std::string update_endpoint;
  std::string update_pubkey;
  std::string dev_url;
};
BuildSettings default_build_settings();
// The product's name as windows, the package and the usage text show it.
const std::string& product_name();

utils::Result<AppContext> build_app_context(const BuildSettings& settings);
// The same, keeping the embedded front end as the asset provider.
utils::Result<AppContext> build_app_context(const BuildSettings& settings, AssetTable assets);
utils::Result<SemVer> parse_semver(const std::string& text);

// The four identifiers the program knows, from the build settings.
struct KnownIdentifiers {
  std::string pro_release;
  std::string pro_dev;
  std::string home_release;
  std::string home_dev;
};
KnownIdentifiers known_identifiers();

// The plugin settings map: only the updater has an entry, with `endpoints` and `pubkey`.
std::string plugin_settings_json(const AppConfig& config);

}  // namespace palox::config
