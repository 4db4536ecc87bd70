#include "shell/secrets/app_secrets.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "utils/result.h"

namespace palox::secrets {

using commands::CallContext;
using commands::CommandArgs;
using commands::CommandRegistry;
using commands::CommandResult;
using commands::Json;

WriteOnceText& service_name() {
  static WriteOnceText name;
  return name;
}

namespace {

// One code point starting at `pos` (advanced past it); no value for an ill-formed sequence.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t cp = 0, smallest = 0;
  if ((lead & 0xE0) == 0xC0) length = 2, cp = lead & 0x1F, smallest = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, cp = lead & 0x0F, smallest = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, cp = lead & 0x07, smallest = 0x10000;
  else return std::nullopt;
  if (pos + length > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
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

}  // namespace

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

AppSecrets::AppSecrets(std::shared_ptr<platform::CredentialStore> store, const WriteOnceText& service_name)
    : store_(std::move(store)), service_name_(&service_name) {}

utils::Result<std::unique_ptr<platform::CredentialEntry>> AppSecrets::open_secret_entry(const std::string& key) {
  const auto service = service_name_->get();
  if (!service) used_before_initialisation();
  if (auto problem = secret_key_problem(key)) return std::unexpected("keyring_init_failed: " + *problem);
  auto entry = store_->open(*service, key);
  if (!entry) return std::unexpected("keyring_init_failed: " + entry.error());
  return std::move(*entry);
}

utils::Status AppSecrets::store_secret(const std::string& key, const std::string& value) {
  PALOX_TRY_ASSIGN(auto entry, open_secret_entry(key));
  if (auto written = entry->write(value); !written)
    return std::unexpected("keyring_write_failed: " + written.error());
  return {};
}

utils::Result<std::optional<std::string>> AppSecrets::read_secret(const std::string& key) {
  PALOX_TRY_ASSIGN(auto entry, open_secret_entry(key));
  auto secret = entry->read();
  if (!secret) return std::unexpected("keyring_read_failed: " + secret.error());
  if (!*secret) return std::optional<std::string>();
  std::string trimmed = trim_unicode_space(**secret);
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(trimmed));
}

utils::Status AppSecrets::delete_secret(const std::string& key) {
  PALOX_TRY_ASSIGN(auto entry, open_secret_entry(key));
  if (entry->remove()) return {};
  // An empty secret reads as absent, so overwriting is the next best removal.
  if (auto blanked = entry->write(std::string()); !blanked)
    return std::unexpected("keyring_delete_failed: " + blanked.error());
  return {};
}

void register_app_secret_commands(CommandRegistry& registry, std::shared_ptr<AppSecrets> secrets) {
  registry.set_body("store_app_secret", [secrets](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY(secrets->store_secret(a.text("key"), a.text("value")));
    return nullptr;
  });
  registry.set_body("read_app_secret", [secrets](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY_ASSIGN(auto secret, secrets->read_secret(a.text("key")));
    if (!secret) return nullptr;
    return Json(std::move(*secret));
  });
  registry.set_body("delete_app_secret", [secrets](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY(secrets->delete_secret(a.text("key")));
    return nullptr;
  });
}

void register_app_secret_commands(CommandRegistry& registry) {
  register_app_secret_commands(
      registry, std::make_shared<AppSecrets>(platform::linux_credential_store(), service_name()));
}

}  // namespace palox::secrets
