// The Secret Service implementation against a real keyring daemon. Run only by the CTest wrapper,
// which starts a private D-Bus session with a pre-unlocked keyring (a locked one would prompt and hang).
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/secrets/app_secrets.h"
#include "platform/credential_store.h"

namespace palox::platform {
namespace {

class SecretServiceStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("PALOX_KEYRING_SESSION")) GTEST_SKIP() << "needs the private keyring session";
  }
  std::shared_ptr<CredentialStore> store = linux_credential_store();

  std::unique_ptr<CredentialEntry> entry(const std::string& service, const std::string& key) {
    auto opened = store->open(service, key);
    EXPECT_TRUE(opened) << opened.error();
    return opened ? std::move(*opened) : nullptr;
  }
};

TEST_F(SecretServiceStore, WriteReadOverwriteRemove) {
  auto e = entry("org.example.pro-dev", "openweather-api-key");
  ASSERT_TRUE(e);
  ASSERT_EQ(e->read().value(), std::nullopt);
  ASSERT_TRUE(e->write("  first  "));
  EXPECT_EQ(e->read().value(), "  first  ");
  ASSERT_TRUE(e->write(std::string("with\0nul", 8)));
  EXPECT_EQ(e->read().value(), std::string("with\0nul", 8));
  ASSERT_TRUE(e->write(""));
  EXPECT_EQ(e->read().value(), "");

  // Another service or key is another entry; a fresh handle sees the same entry.
  auto other_service = entry("org.example.pro", "openweather-api-key");
  auto other_key = entry("org.example.pro-dev", "other-key");
  ASSERT_TRUE(e->write("dev"));
  EXPECT_EQ(other_service->read().value(), std::nullopt);
  EXPECT_EQ(other_key->read().value(), std::nullopt);
  EXPECT_EQ(entry("org.example.pro-dev", "openweather-api-key")->read().value(), "dev");

  EXPECT_TRUE(e->remove());
  EXPECT_EQ(e->read().value(), std::nullopt);
  EXPECT_TRUE(e->remove());  // removing a missing entry succeeds
}

TEST_F(SecretServiceStore, RefusesAddressesTheBusCannotCarry) {
  EXPECT_FALSE(store->open("", "k"));
  EXPECT_FALSE(store->open("org.example.pro", ""));
  EXPECT_FALSE(store->open("org.example.pro", "\xFF"));
}

TEST_F(SecretServiceStore, CommandLayerRoundTrip) {
  utils::WriteOnceText name;
  name.set("org.example.home");
  secrets::AppSecrets secrets(store, name);
  ASSERT_TRUE(secrets.store_secret("openweather-api-key", "  abc  "));
  EXPECT_EQ(secrets.read_secret("openweather-api-key").value(), "abc");
  ASSERT_TRUE(secrets.delete_secret("openweather-api-key"));
  EXPECT_EQ(secrets.read_secret("openweather-api-key").value(), std::nullopt);
}

}  // namespace
}  // namespace palox::platform
