#pragma once
// Where the updater's settings come from: the application configuration (feed addresses,
// public key, running version), and in builds that are not release builds the test-only
// overrides from the environment, which alone allow plain HTTP to the loopback host.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/updater/installer.h"

namespace palox::config {
struct AppContext;
}

namespace palox::updater {

struct UpdaterOptions {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
  std::string current_version;
  bool allow_loopback_http = false;
  std::vector<std::string> platform_keys;
  std::chrono::milliseconds feed_timeout{30000};
};

// Test-only settings (ignored in release builds):
//   PALOX_UPDATE_ENDPOINT     the feed address (plain HTTP allowed to 127.0.0.1/localhost/[::1])
//   PALOX_UPDATE_PUBKEY       the base64 public-key file that verifies packages
//   PALOX_UPDATE_INSTALL_DIR  install into this folder instead of the package manager
//   PALOX_UPDATE_INSTALL_END  "1": that install ends the program as the real one does
struct TestOverrides {
  std::optional<std::string> endpoint;
  std::optional<std::string> pubkey;
  std::optional<std::filesystem::path> install_dir;
  bool install_ends_program = false;
};

bool is_release_build();
// The overrides of the environment; none in a release build.
TestOverrides test_overrides_from_env();

UpdaterOptions options_from(const config::AppContext& context, const TestOverrides& overrides);

// The installer: the folder installer when overridden, else the .deb installer working in `cache`.
std::shared_ptr<Installer> make_installer(const TestOverrides& overrides, const std::filesystem::path& cache);

}  // namespace palox::updater
