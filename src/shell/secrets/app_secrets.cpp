/*
 * Keeps text secrets in a credential store and binds three page commands to them. A page's key
 * must pass secret_key_problem and the program-key check before an entry opens, while the
 * program's own secrets sit under a second service name, the first plus "/program". Calls on
 * program secrets share one process-wide mutex, because even a read may write: it moves an old
 * copy from the first service name to the second. The service name must be set before the first
 * operation, or the process aborts. Failures come back as text that starts with a keyring_ code.
 */
#include "shell/secrets/app_secrets.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "utils/log.h"
#include "utils/result.h"

namespace palox::secrets {

using commands::CallContext;
using commands::CommandArgs;
using commands::CommandRegistry;
using commands::CommandResult;
using commands::Json;

// A function-local static exists as soon as any other code asks for it, whatever the order in
// which static objects are initialised.
WriteOnceText& service_name() {
  static WriteOnceText name;
  return name;
}

namespace {

// One code point starting at `pos` (advanced past it); no value for an ill-formed sequence.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& pos) {
  // The caller guarantees pos < s.size(); there is no check for an empty rest.
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t cp = 0, smallest = 0;
  // The lead byte gives the length and the top bits; smallest is the lowest code point that needs
  // that length. C3 A9 gives cp 3, then (3 << 6) | 0x29 = 0xE9.
  if ((lead & 0xE0) == 0xC0) length = 2, cp = lead & 0x1F, smallest = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, cp = lead & 0x0F, smallest = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, cp = lead & 0x07, smallest = 0x10000;
  else return std::nullopt;
  // A sequence cut off by the end of the text. Here, as on the other failures, pos stays where it
  // was, so a caller that carries on must step past the byte itself.
  if (pos + length > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, values past the last code point and UTF-16 surrogates. C0 AF decodes
  // to 0x2F, below the 0x80 that two bytes require.
  if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += length;
  return cp;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

[[noreturn]] void used_before_initialisation() {
  std::fputs("[Secrets] the credential store was used before its initialisation\n", stderr);
  std::abort();
}

// Exact comparison with the keys in kProgramSecrets: an enumerator left out of that array would
// stay open to the page's commands.
bool is_program_key(const std::string& key) {
  for (const ProgramSecret secret : kProgramSecrets)
    if (key == program_secret_key(secret)) return true;
  return false;
}

// The mover and a store from Settings must not interleave (a moved old value over a new one).
std::mutex& program_secrets_mutex() {
  // One mutex for the process, not one per AppSecrets, since two instances can address the same
  // entries.
  static std::mutex mutex;
  return mutex;
}

// A missing entry and a blank one both give no value; remove_entry relies on this when it can only
// blank an entry.
utils::Result<std::optional<std::string>> trimmed_secret(platform::CredentialEntry& entry) {
  auto secret = entry.read();
  if (!secret) return std::unexpected("keyring_read_failed: " + secret.error());
  if (!*secret) return std::optional<std::string>();
  std::string trimmed = trim_unicode_space(**secret);
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(trimmed));
}

// Fails only when both the removal and the overwriting fail; the error reported is then the
// write's.
utils::Status remove_entry(platform::CredentialEntry& entry) {
  if (entry.remove()) return {};
  // An empty secret reads as absent, so overwriting is the next best removal.
  if (auto blanked = entry.write(std::string()); !blanked)
    return std::unexpected("keyring_delete_failed: " + blanked.error());
  return {};
}

}  // namespace

std::string_view program_secret_key(ProgramSecret secret) {
  switch (secret) {
    case ProgramSecret::MqttBrokerPassword: return "mqtt-broker-password";
    case ProgramSecret::MetricsToken: return "metrics-token";
  }
  return "metrics-token";
}

std::string program_service_name(const std::string& service_name) { return service_name + "/program"; }

// The blank flag survives both an empty key and one made of white space alone. "a b" passes, three
// spaces are blank, and a tab is refused earlier as a control character.
std::optional<std::string> secret_key_problem(const std::string& key) {
  bool blank = true;
  for (std::size_t pos = 0; pos < key.size();) {
    const auto cp = decode_utf8(key, pos);
    if (!cp) return "the key is not valid UTF-8";
    if (is_control(*cp)) return "the key contains a control character";
    if (!is_unicode_space(*cp)) blank = false;
  }
  if (blank) return "the key is empty";
  return std::nullopt;
}

// begin == text.size() means no content seen yet. For " a b " begin becomes 1 and end 4, giving "a
// b" with its inner space; for white space alone end stays 0 and the result is empty.
std::string trim_unicode_space(const std::string& text) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const auto cp = decode_utf8(text, pos);
    if (!cp) ++pos;  // a stray byte is kept as content
    if (cp && is_unicode_space(*cp)) continue;
    if (begin == text.size()) begin = start;
    end = pos;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string();
}

// Only the address of service_name is kept, so the object must outlive this one.
AppSecrets::AppSecrets(std::shared_ptr<platform::CredentialStore> store, const WriteOnceText& service_name)
    : store_(std::move(store)), service_name_(&service_name) {}

std::string AppSecrets::service() const {
  const auto service = service_name_->get();
  if (!service) used_before_initialisation();
  return *service;
}

// Does not check the key: a key that comes from the page must go through open_secret_entry
// instead.
utils::Result<std::unique_ptr<platform::CredentialEntry>> AppSecrets::open_entry(const std::string& service,
                                                                                const std::string& key) {
  auto entry = store_->open(service, key);
  if (!entry) return std::unexpected("keyring_init_failed: " + entry.error());
  return std::move(*entry);
}

// The service name is fetched first, so an unset name aborts even when the key would be refused.
utils::Result<std::unique_ptr<platform::CredentialEntry>> AppSecrets::open_secret_entry(const std::string& key) {
  const std::string service_name = service();
  if (auto problem = secret_key_problem(key)) return std::unexpected("keyring_init_failed: " + *problem);
  // Earlier versions kept the program's own secrets among the page's keys: those stay out of reach.
  if (is_program_key(key)) return std::unexpected(std::string("keyring_init_failed: the key is the program's own"));
  return open_entry(service_name, key);
}

utils::Status AppSecrets::store_secret(const std::string& key, const std::string& value) {
  PALOX_TRY_ASSIGN(auto entry, open_secret_entry(key));
  if (auto written = entry->write(value); !written)
    return std::unexpected("keyring_write_failed: " + written.error());
  return {};
}

utils::Result<std::optional<std::string>> AppSecrets::read_secret(const std::string& key) {
  PALOX_TRY_ASSIGN(auto entry, open_secret_entry(key));
  return trimmed_secret(*entry);
}

utils::Status AppSecrets::delete_secret(const std::string& key) {
  PALOX_TRY_ASSIGN(auto entry, open_secret_entry(key));
  return remove_entry(*entry);
}

// The new value is written before the old copy is touched, so a failed write loses nothing. Once
// it is written the store has succeeded, and trouble with the old copy is only logged.
utils::Status AppSecrets::store_program_secret(ProgramSecret secret, const std::string& value) {
  const std::string service_name = service(), key(program_secret_key(secret));
  std::lock_guard lock(program_secrets_mutex());
  PALOX_TRY_ASSIGN(auto entry, open_entry(program_service_name(service_name), key));
  if (auto written = entry->write(value); !written) return std::unexpected("keyring_write_failed: " + written.error());
  // An old copy left behind would still hold the secret that this one replaces (never read again).
  auto old = open_entry(service_name, key);
  // Folds a failed open and a failed removal into one status, so that one log line covers both.
  const auto removed = old ? remove_entry(**old) : utils::Status(std::unexpected(old.error()));
  if (!removed) utils::log_line("[Secrets] The earlier copy of " + key + " could not be removed: " + removed.error());
  return {};
}

utils::Result<std::optional<std::string>> AppSecrets::read_program_secret(ProgramSecret secret) {
  const std::string service_name = service(), key(program_secret_key(secret));
  std::lock_guard lock(program_secrets_mutex());
  PALOX_TRY_ASSIGN(auto entry, open_entry(program_service_name(service_name), key));
  // Presence decides here, not content: an entry that remove_entry could only blank still counts
  // as the program's own, so a deleted secret is not replaced by an old copy.
  auto own = entry->read();
  if (!own) return std::unexpected("keyring_read_failed: " + own.error());
  if (*own) return trimmed_secret(*entry);
  // None in its own place yet: one an earlier version kept among the page's keys moves here.
  PALOX_TRY_ASSIGN(auto old, open_entry(service_name, key));
  auto found = old->read();
  if (!found) return std::unexpected("keyring_read_failed: " + found.error());
  if (!*found) return std::optional<std::string>();
  // Written to the new place before it is removed from the old one, so a failure between the two
  // steps leaves at least one copy. The untrimmed text is moved, as it was stored.
  if (auto moved = entry->write(**found); !moved) {
    // It stays where it was, out of the page's reach, and is moved at a later read.
    utils::log_line("[Secrets] " + key + " could not be moved to the program's own secrets: " + moved.error());
  } else if (auto removed = remove_entry(*old); !removed) {
    utils::log_line("[Secrets] The earlier copy of " + key + " could not be removed: " + removed.error());
  } else {
    utils::log_line("[Secrets] Moved " + key + " to the program's own secrets");
  }
  // The secret found is returned whether or not the move worked.
  std::string trimmed = trim_unicode_space(**found);
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(trimmed));
}

// Both places must be cleared for success. If the first removal fails, the old copy is left
// untouched and the error is returned.
utils::Status AppSecrets::delete_program_secret(ProgramSecret secret) {
  const std::string service_name = service(), key(program_secret_key(secret));
  std::lock_guard lock(program_secrets_mutex());
  PALOX_TRY_ASSIGN(auto entry, open_entry(program_service_name(service_name), key));
  PALOX_TRY(remove_entry(*entry));
  // Else the next read would move the old copy back.
  PALOX_TRY_ASSIGN(auto old, open_entry(service_name, key));
  return remove_entry(*old);
}

// Each handler holds its own shared_ptr copy, which keeps the AppSecrets alive as long as the
// registry keeps the handler.
void register_app_secret_commands(CommandRegistry& registry, std::shared_ptr<AppSecrets> secrets) {
  registry.set_body("store_app_secret", [secrets](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY(secrets->store_secret(a.text("key"), a.text("value")));
    return nullptr;
  });
  registry.set_body("read_app_secret", [secrets](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY_ASSIGN(auto secret, secrets->read_secret(a.text("key")));
    // The page gets null for a missing or blank secret, so it does not receive an empty string.
    if (!secret) return nullptr;
    return Json(std::move(*secret));
  });
  registry.set_body("delete_app_secret", [secrets](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY(secrets->delete_secret(a.text("key")));
    return nullptr;
  });
}

// The service name is passed by reference and read at each call, so commands may be registered
// before the setup step sets it.
void register_app_secret_commands(CommandRegistry& registry) {
  register_app_secret_commands(
      registry, std::make_shared<AppSecrets>(platform::linux_credential_store(), service_name()));
}

}  // namespace palox::secrets
