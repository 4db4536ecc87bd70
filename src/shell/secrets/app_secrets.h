#pragma once
// Secrets the user gives the program (such as a web service's API key), kept in the operating
// system's credential manager under the edition's service name, and the commands over them.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "shell/commands/command_registry.h"
#include "platform/credential_store.h"
#include "utils/result.h"
#include "utils/write_once_text.h"

namespace palox::secrets {

using utils::WriteOnceText;

// The credential store's service name of this process, set once by the setup step.
WriteOnceText& service_name();

class AppSecrets {
 public:
  // `service_name` is read at each use: it is set by the setup step before any command runs.
  AppSecrets(std::shared_ptr<platform::CredentialStore> store, const WriteOnceText& service_name);

  // Stores the value unchanged, replacing any earlier one.
  utils::Status store_secret(const std::string& key, const std::string& value);
  // The trimmed secret; no value when there is none or it is only white space.
  utils::Result<std::optional<std::string>> read_secret(const std::string& key);
  // Removing a missing entry succeeds.
  utils::Status delete_secret(const std::string& key);

 private:
  utils::Result<std::unique_ptr<platform::CredentialEntry>> open_secret_entry(const std::string& key);

  std::shared_ptr<platform::CredentialStore> store_;
  const WriteOnceText* service_name_;
};

// Why a key cannot address an entry (empty, blank, not UTF-8, control characters), if it cannot.
std::optional<std::string> secret_key_problem(const std::string& key);
// The text without leading and trailing Unicode white space.
std::string trim_unicode_space(const std::string& text);

// store_app_secret, read_app_secret, delete_app_secret.
void register_app_secret_commands(commands::CommandRegistry& registry, std::shared_ptr<AppSecrets> secrets);
// The same over the Secret Service and the process's service name.
void register_app_secret_commands(commands::CommandRegistry& registry);

}  // namespace palox::secrets
