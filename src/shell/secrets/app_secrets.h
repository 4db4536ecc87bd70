#pragma once
// Secrets the user gives the program (such as a web service's API key), kept in the operating
// system's credential manager under the edition's service name, and the commands over them; and
// the program's own secrets, kept apart where those commands cannot reach them.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/commands/command_registry.h"
#include "platform/credential_store.h"
#include "utils/result.h"
#include "utils/write_once_text.h"

namespace palox::secrets {

using utils::WriteOnceText;

// The credential store's service name of this process, set once by the setup step.
WriteOnceText& service_name();

// Secrets the program keeps for itself: set and shown only through their own commands, never
// read, replaced or deleted by the page's generic ones.
enum class ProgramSecret { MqttBrokerPassword, MetricsToken };
inline constexpr ProgramSecret kProgramSecrets[] = {ProgramSecret::MqttBrokerPassword, ProgramSecret::MetricsToken};
// Its key: the same under the program's own service name as among the page's keys, where earlier
// versions kept it.
std::string_view program_secret_key(ProgramSecret secret);
// The service name of the program's own secrets: the edition's, with a suffix no identifier has.
std::string program_service_name(const std::string& service_name);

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
  // The three above refuse a key of the program's own secrets ("keyring_init_failed: …").

  // The program's own secrets, with the same rules. A read that finds none in their own place
  // moves one left among the page's keys by an earlier version; a store or a delete leaves none
  // behind there.
  utils::Status store_program_secret(ProgramSecret secret, const std::string& value);
  utils::Result<std::optional<std::string>> read_program_secret(ProgramSecret secret);
  utils::Status delete_program_secret(ProgramSecret secret);

 private:
  utils::Result<std::unique_ptr<platform::CredentialEntry>> open_secret_entry(const std::string& key);
  utils::Result<std::unique_ptr<platform::CredentialEntry>> open_entry(const std::string& service,
                                                                      const std::string& key);
  std::string service() const;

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
