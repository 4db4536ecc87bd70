// The updater's settings as a release build reads them (this test is built with the release
// switch on): the environment's test settings are ignored, so the feed stays the configured
// HTTPS address and no plain address is accepted.
#include "shell/updater/updater_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config/app_context.h"
#include "shell/updater/feed.h"

namespace palox::updater {
namespace {

TEST(ReleaseRules, TestSettingsAreIgnored) {
  ASSERT_TRUE(is_release_build());
  ::setenv("PALOX_UPDATE_ENDPOINT", "http://127.0.0.1:9/pro/latest.json", 1);
  ::setenv("PALOX_UPDATE_PUBKEY", "dGVzdA==", 1);
  ::setenv("PALOX_UPDATE_INSTALL_DIR", "/tmp/palox-release-rules", 1);
  ::setenv("PALOX_UPDATE_INSTALL_END", "1", 1);
  const TestOverrides overrides = test_overrides_from_env();
  EXPECT_FALSE(overrides.endpoint);
  EXPECT_FALSE(overrides.pubkey);
  EXPECT_FALSE(overrides.install_dir);
  EXPECT_FALSE(overrides.install_ends_program);

  config::BuildSettings settings = config::default_build_settings();
  auto context = config::build_app_context(settings);
  ASSERT_TRUE(context) << context.error();
  const UpdaterOptions options = options_from(*context, overrides);
  EXPECT_EQ(options.endpoints, context->config.updater.endpoints);
  EXPECT_EQ(options.pubkey, context->config.updater.pubkey);
  EXPECT_FALSE(options.allow_loopback_http);
  for (const auto& endpoint : options.endpoints) EXPECT_TRUE(check_fetch_url(endpoint, options.allow_loopback_http)) << endpoint;
  EXPECT_FALSE(check_fetch_url("http://127.0.0.1:9/pro/latest.json", options.allow_loopback_http));
  EXPECT_NE(dynamic_cast<DebInstaller*>(make_installer(overrides, "/tmp").get()), nullptr);
  for (const char* name : {"PALOX_UPDATE_ENDPOINT", "PALOX_UPDATE_PUBKEY", "PALOX_UPDATE_INSTALL_DIR", "PALOX_UPDATE_INSTALL_END"})
    ::unsetenv(name);
}

}  // namespace
}  // namespace palox::updater
