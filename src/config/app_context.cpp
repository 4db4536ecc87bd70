/*
 * Fills the application configuration from build-time values and constants, checking the
 * development address and the version on the way. The build settings flow into the config, the
 * parsed version into the package record, and the overload that takes assets runs the same steps
 * before adding them. A failed check ends the build with an error text, so no partly filled
 * context gets out.
 */
#include "config/app_context.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "config/build_settings.h"

namespace palox::config {

const std::string& product_name() {
  static const std::string name = "Palox Vozedudoz Pro";
  return name;
}

BuildSettings default_build_settings() {
  return BuildSettings{PALOX_IDENTIFIER, PALOX_VERSION, PALOX_UPDATE_ENDPOINT, PALOX_UPDATE_PUBKEY, PALOX_DEV_URL};
}

KnownIdentifiers known_identifiers() {
  return KnownIdentifiers{PALOX_PRO_IDENTIFIER, std::string(PALOX_PRO_IDENTIFIER) + "-dev", PALOX_HOME_IDENTIFIER,
                          std::string(PALOX_HOME_IDENTIFIER) + "-dev"};
}

std::string plugin_settings_json(const AppConfig& config) {
  // The ordered type keeps insertion order, so endpoints precedes pubkey in the text.
  nlohmann::ordered_json updater;
  updater["endpoints"] = config.updater.endpoints;
  updater["pubkey"] = config.updater.pubkey;
  nlohmann::ordered_json plugins;
  plugins["updater"] = std::move(updater);
  return plugins.dump();
}

// Accepts exactly three dot-separated numbers: "1.2.3" gives 1, 2 and 3, "1.2" fails for its
// missing second dot, and "1.2.3-dev" fails the final end check.
utils::Result<SemVer> parse_semver(const std::string& text) {
  SemVer v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // from_chars reports missing digits and int overflow through ec but accepts a minus sign,
    // hence the extra test.
    if (ec != std::errc() || *parts[i] < 0) return std::unexpected("invalid version: " + text);
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::unexpected("invalid version: " + text);
      ++p;
    }
  }
  if (p != end) return std::unexpected("invalid version: " + text);
  return v;
}

utils::Result<AppContext> build_app_context(const BuildSettings& settings) {
  AppContext ctx;
  AppConfig& c = ctx.config;
  c.product_name = product_name();
  c.main_binary_name = c.product_name;
  c.version = settings.version;
  c.identifier = settings.identifier;

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.width = 1600;
  main.height = 1100;
  main.min_width = 900;
  main.min_height = 600;
  main.title = c.product_name;
  main.title_bar_style = "overlay";
  main.visible = false;  // the setup step shows it unless launched with --hidden
  // Stores a copy, so fields set on main after this would not reach the config.
  c.windows.push_back(main);

  if (!settings.dev_url.starts_with("http://") && !settings.dev_url.starts_with("https://"))
    return std::unexpected("invalid development address: " + settings.dev_url);
  c.dev_url = settings.dev_url;
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.updater.endpoints = {settings.update_endpoint};
  c.updater.pubkey = settings.update_pubkey;

  PALOX_TRY_ASSIGN(auto version, parse_semver(c.version));
  ctx.package = PackageInfo{c.product_name, version, "Quartzmantle Limited",
                            "Palox \u2014 Satellite Vozedudoz Desktop Application", "palox"};
  ctx.global_scripts = {"core", "autostart", "fs", "notification", "os", "positioner", "process", "shell", "updater"};
  ctx.access = build_access_table();
  return ctx;
}

utils::Result<AppContext> build_app_context(const BuildSettings& settings, AssetTable assets) {
  auto ctx = build_app_context(settings);
  // Only views are copied; the bytes and tables they point at must outlive the context.
  if (ctx) ctx->assets = assets;
  return ctx;
}

}  // namespace palox::config
