/*
 * Builds the updater's options and picks its installer, both steered by one TestOverrides value
 * read from the environment. An override wins over the configured value, so with none set the
 * configuration and the .deb installer apply.
 */
#include "shell/updater/updater_settings.h"

#include <cstdlib>

#include "config/app_context.h"
#include "shell/updater/feed.h"

#ifndef PALOX_RELEASE_BUILD
#define PALOX_RELEASE_BUILD 0
#endif

namespace palox::updater {
namespace {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to empty text counts as unset, so it cannot blank out a configured value.
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

}  // namespace

bool is_release_build() { return PALOX_RELEASE_BUILD != 0; }

TestOverrides test_overrides_from_env() {
  TestOverrides o;
  if (is_release_build()) return o;
  o.endpoint = env_text("PALOX_UPDATE_ENDPOINT");
  o.pubkey = env_text("PALOX_UPDATE_PUBKEY");
  if (auto dir = env_text("PALOX_UPDATE_INSTALL_DIR")) o.install_dir = std::filesystem::path(*dir);
  // An unset variable gives nullopt, which never equals "1"; "true" also leaves this false.
  o.install_ends_program = env_text("PALOX_UPDATE_INSTALL_END") == std::optional<std::string>("1");
  return o;
}

UpdaterOptions options_from(const config::AppContext& context, const TestOverrides& overrides) {
  UpdaterOptions o;
  o.endpoints = context.config.updater.endpoints;
  o.pubkey = context.config.updater.pubkey;
  o.current_version = context.config.version;
  o.platform_keys = platform_keys();
  if (overrides.endpoint) {
    // Replaces the whole list, so the configured feeds are dropped, and loopback HTTP comes only
    // with this override.
    o.endpoints = {*overrides.endpoint};
    o.allow_loopback_http = true;
  }
  if (overrides.pubkey) o.pubkey = *overrides.pubkey;
  return o;
}

std::shared_ptr<Installer> make_installer(const TestOverrides& overrides, const std::filesystem::path& cache) {
  if (overrides.install_dir)
    return std::make_shared<FolderInstaller>(*overrides.install_dir,
                                             overrides.install_ends_program ? AfterInstall::EndProgram : AfterInstall::Return);
  return std::make_shared<DebInstaller>(cache / "updates");
}

}  // namespace palox::updater
