/*
 * Checks how secrets are stored, read and deleted, with an in-memory credential store in place of
 * the system keyring. The fixture sends commands by name through a dispatcher and then looks into
 * the same store directly, so a test can tell what was written from what a command answers. Other
 * tests call AppSecrets or its text helpers without the command layer. Failures are switched on in
 * the fake store, and the error text must name the step that failed.
 */
#include "shell/secrets/app_secrets.h"

#include <gtest/gtest.h>

#include "shell/commands/dispatcher.h"

namespace palox::secrets {
using namespace palox::commands;
namespace {

// The commands through the real dispatcher, over the in-memory store.
class AppSecretCommands : public ::testing::Test {
 protected:
  AppSecretCommands() {
    // Set before any command runs: reading a secret while the name is unset ends the process, as
    // the death test at the end shows.
    service_name.set("org.example.pro");
    register_app_secret_commands(registry, std::make_shared<AppSecrets>(store, service_name));
  }

  CommandResult run(const std::string& name, Json args) {
    // Starts as an error, so a request that has not been answered when dispatch returns shows up
    // as "no answer". The callback writes into this local by reference, which is valid only while
    // run is active.
    CommandResult got = std::unexpected(std::string("no answer"));
    InvokeRequest r{name, Payload(std::move(args)), "main", [&](CommandResult x) { got = std::move(x); }};
    EXPECT_TRUE(dispatcher.dispatch(r));
    return got;
  }
  CommandResult store_secret(const std::string& key, const std::string& value) {
    return run("store_app_secret", {{"key", key}, {"value", value}});
  }
  CommandResult read(const std::string& key) { return run("read_app_secret", {{"key", key}}); }
  CommandResult remove(const std::string& key) { return run("delete_app_secret", {{"key", key}}); }

  // Members are built in this order, so the registry and the runtime exist before the dispatcher
  // that is given them, and they are destroyed after it.
  std::shared_ptr<platform::FakeCredentialStore> store = std::make_shared<platform::FakeCredentialStore>();
  WriteOnceText service_name;
  CommandRegistry registry;
  AsyncRuntime runtime{1, 1};
  Dispatcher dispatcher{registry, runtime};
};

TEST_F(AppSecretCommands, StoreReadOverwriteDelete) {
  const std::string key = "openweather-api-key";
  // A missing secret is a successful answer holding null, not an error.
  EXPECT_EQ(*read(key), nullptr);

  struct Case {
    std::string stored;
    Json read_back;
  } cases[] = {
      {"abc", "abc"},
      {"  abc  ", "abc"},                       // stored as given, read trimmed
      {"\t key with inner space \n", "key with inner space"},
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8", "x"},  // Unicode white space (NBSP, ideographic space, LS)
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"", nullptr},
      {" \t\r\n ", nullptr},
      {"second", "second"},                     // an overwrite replaces the earlier secret
  };
  // All rows use one key, so each store overwrites the row before. The blank rows therefore also
  // show that null comes back instead of the earlier text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(*store_secret(key, c.stored), nullptr);
    // Looks past the commands at the raw entry: "  abc  " is still seven bytes here, while the
    // read below gives "abc".
    EXPECT_EQ(store->stored("org.example.pro", key), c.stored);
    EXPECT_EQ(*read(key), c.read_back);
  }

  EXPECT_EQ(*read("another-key"), nullptr);
  EXPECT_EQ(*remove(key), nullptr);
  // A blank entry also reads as null, so only the store itself can show that the entry is really
  // gone.
  EXPECT_EQ(store->stored("org.example.pro", key), std::nullopt);
  EXPECT_EQ(*read(key), nullptr);
  EXPECT_EQ(*remove(key), nullptr);  // deleting again still succeeds
}

TEST_F(AppSecretCommands, KeysThatCannotAddressAnEntryAreRefused) {
  // The last key ends in U+0085, a control character encoded in two bytes; a test for bytes below
  // 0x20 or equal to 0x7F would let it through.
  struct Case {
    std::string key, reason;
  } cases[] = {
      {"", "the key is empty"},
      {"   ", "the key is empty"},
      {"a\nb", "the key contains a control character"},
      {std::string("a\0b", 3), "the key contains a control character"},
      {"tab\there", "the key contains a control character"},
      {"del\x7F", "the key contains a control character"},
      {"c1\xC2\x85", "the key contains a control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A refused key is reported with the same prefix as a store that cannot be opened.
    const std::string expected = "keyring_init_failed: " + c.reason;
    EXPECT_EQ(store_secret(c.key, "v").error(), expected);
    EXPECT_EQ(read(c.key).error(), expected);
    EXPECT_EQ(remove(c.key).error(), expected);
  }
  // Nothing was written under any of them.
  for (const auto& c : cases) EXPECT_EQ(store->stored("org.example.pro", c.key), std::nullopt);
  // Keys with inner spaces and non-ASCII letters are ordinary keys.
  EXPECT_EQ(*store_secret(" Wetter schlüssel ", "v"), nullptr);
  EXPECT_EQ(*read(" Wetter schlüssel "), "v");
}

// The page's generic commands never reach the program's own secrets: not in their own place, not
// where an earlier version kept them among the page's keys, before or after they are moved.
TEST_F(AppSecretCommands, TheProgramsOwnSecretsAreOutOfThePagesReach) {
  // Acts as the program's side. It shares the store and the service name with the commands, so
  // both sides address the same entries.
  AppSecrets program(store, service_name);
  const std::string refused = "keyring_init_failed: the key is the program's own";
  for (const ProgramSecret secret : kProgramSecrets) {
    const std::string key(program_secret_key(secret));
    SCOPED_TRACE(key);
    // As an earlier version left it, among the page's keys.
    ASSERT_TRUE(store->open("org.example.pro", key).value()->write("old-" + key));
    // Run while the secret lies in its old place, after it has moved and after it has been
    // replaced. The refusal has the same text each time, so the page cannot learn from it which
    // state the secret is in.
    const auto out_of_reach = [&] {
      EXPECT_EQ(read(key).error(), refused);
      EXPECT_EQ(store_secret(key, "from-the-page").error(), refused);
      EXPECT_EQ(remove(key).error(), refused);
    };
    out_of_reach();
    EXPECT_EQ(store->stored("org.example.pro", key), "old-" + key);  // nothing replaced or removed

    // The first read moves it to the program's own place, whole.
    EXPECT_EQ(program.read_program_secret(secret).value(), "old-" + key);
    // The key stays the same; the "/program" suffix on the service name is what separates the two
    // places.
    EXPECT_EQ(store->stored("org.example.pro/program", key), "old-" + key);
    EXPECT_EQ(store->stored("org.example.pro", key), std::nullopt);
    out_of_reach();
    EXPECT_EQ(program.read_program_secret(secret).value(), "old-" + key);

    // Settings' own commands still set and clear it.
    ASSERT_TRUE(program.store_program_secret(secret, "  new  "));
    // Program secrets are trimmed on reading too.
    EXPECT_EQ(program.read_program_secret(secret).value(), "new");
    out_of_reach();
    ASSERT_TRUE(program.delete_program_secret(secret));
    EXPECT_EQ(program.read_program_secret(secret).value(), std::nullopt);
  }
  // The page's own key works as before.
  EXPECT_EQ(*store_secret("openweather-api-key", "weather"), nullptr);
  EXPECT_EQ(*read("openweather-api-key"), "weather");
  EXPECT_EQ(*remove("openweather-api-key"), nullptr);
  EXPECT_EQ(*read("openweather-api-key"), nullptr);
}

TEST(ProgramSecrets, AStoreOrADeleteLeavesNoOldCopyToComeBack) {
  auto store = std::make_shared<platform::FakeCredentialStore>();
  WriteOnceText name;
  name.set("org.example.pro");
  AppSecrets secrets(store, name);
  // Opens the entry among the page's keys, the place from which a read would move a secret.
  const auto old_copy = [&] { return store->open("org.example.pro", "mqtt-broker-password").value(); };
  ASSERT_TRUE(old_copy()->write("old"));
  ASSERT_TRUE(secrets.store_program_secret(ProgramSecret::MqttBrokerPassword, "new"));
  EXPECT_EQ(store->stored("org.example.pro", "mqtt-broker-password"), std::nullopt);
  // Planted again because the store above removed it. The delete has to clear both places, or the
  // next read would find "old" and bring it back.
  ASSERT_TRUE(old_copy()->write("old"));
  ASSERT_TRUE(secrets.delete_program_secret(ProgramSecret::MqttBrokerPassword));
  EXPECT_EQ(secrets.read_program_secret(ProgramSecret::MqttBrokerPassword).value(), std::nullopt);

  // A move that cannot be written leaves the old copy where it is and still answers it.
  ASSERT_TRUE(old_copy()->write("old"));
  // The read still tries to move the secret, but the write to the new place fails. Removing the
  // old copy before that write succeeded would lose the secret.
  store->set_failures({.write = "locked"});
  EXPECT_EQ(secrets.read_program_secret(ProgramSecret::MqttBrokerPassword).value(), "old");
  EXPECT_EQ(store->stored("org.example.pro", "mqtt-broker-password"), "old");
  store->set_failures({.read = "locked"});
  EXPECT_EQ(secrets.read_program_secret(ProgramSecret::MqttBrokerPassword).error(), "keyring_read_failed: locked");
}

TEST(SecretKeyProblem, RefusesIllFormedUtf8) {
  // In turn: a byte that UTF-8 never uses, a lead byte without its continuation, an overlong form,
  // a surrogate, and a value above U+10FFFF.
  for (const std::string key : {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(secret_key_problem(key), "the key is not valid UTF-8");
  }
  EXPECT_EQ(secret_key_problem("openweather-api-key"), std::nullopt);
  EXPECT_EQ(secret_key_problem("\xF0\x9F\x94\x91"), std::nullopt);
}

TEST(TrimUnicodeSpace, KeepsStrayBytesAsContent) {
  // A stray byte stops the trimming like any other content, so only the spaces around it go.
  EXPECT_EQ(trim_unicode_space(" \xFF "), "\xFF");
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B"), "\xE2\x80\x8B");  // zero-width space is not White_Space
  EXPECT_EQ(trim_unicode_space(""), "");
}

TEST_F(AppSecretCommands, LayerFailuresCarryTheirStep) {
  using F = platform::FakeCredentialStore::Failures;
  // All three commands have to open the entry first, so they fail alike here.
  store->set_failures(F{.open = "no bus"});
  EXPECT_EQ(store_secret("k", "v").error(), "keyring_init_failed: no bus");
  EXPECT_EQ(read("k").error(), "keyring_init_failed: no bus");
  EXPECT_EQ(remove("k").error(), "keyring_init_failed: no bus");

  // Each call replaces the whole set of failures; if the open failure remained, the answer would
  // still be keyring_init_failed.
  store->set_failures(F{.write = "locked"});
  EXPECT_EQ(store_secret("k", "v").error(), "keyring_write_failed: locked");
  store->set_failures(F{.read = "locked"});
  EXPECT_EQ(read("k").error(), "keyring_read_failed: locked");
}

TEST_F(AppSecretCommands, AFailedDeleteBlanksTheSecretInstead) {
  using F = platform::FakeCredentialStore::Failures;
  ASSERT_TRUE(store_secret("k", "secret"));
  // When the entry cannot be removed, it is overwritten with an empty value. That reads back as
  // null, so the delete counts as a success.
  store->set_failures(F{.remove = "refused"});
  EXPECT_EQ(*remove("k"), nullptr);
  EXPECT_EQ(store->stored("org.example.pro", "k"), "");
  EXPECT_EQ(*read("k"), nullptr);

  ASSERT_TRUE(store_secret("k", "secret"));
  // Now the blanking write fails as well. The error carries the reason of that second attempt,
  // "read-only", not "refused".
  store->set_failures(F{.remove = "refused", .write_empty = "read-only"});
  EXPECT_EQ(remove("k").error(), "keyring_delete_failed: read-only");
  store->set_failures({});
  EXPECT_EQ(*read("k"), "secret");  // a failed delete loses nothing silently
}

TEST(AppSecrets, EditionsKeepSeparateEntries) {
  auto store = std::make_shared<platform::FakeCredentialStore>();
  WriteOnceText pro_dev, pro_release, pro_release_again;
  pro_dev.set("org.example.pro-dev");
  pro_release.set("org.example.pro");
  pro_release_again.set("org.example.pro");
  // All three share one store, so only the service name keeps editions apart; equal names reach
  // the same entry.
  AppSecrets dev(store, pro_dev), release(store, pro_release), release_again(store, pro_release_again);
  ASSERT_TRUE(release.store_secret("k", "release"));
  EXPECT_EQ(*dev.read_secret("k"), std::nullopt);
  EXPECT_EQ(*release_again.read_secret("k"), "release");
}

TEST(AppSecretsDeathTest, UseBeforeTheServiceNameIsSetEndsTheProcess) {
  auto store = std::make_shared<platform::FakeCredentialStore>();
  WriteOnceText unset;
  AppSecrets secrets(store, unset);
  // The statement runs in a child process, and the message is matched against what that process
  // writes to stderr.
  EXPECT_DEATH((void)secrets.read_secret("k"), "credential store was used before its initialisation");
}

}  // namespace
}  // namespace palox::secrets
