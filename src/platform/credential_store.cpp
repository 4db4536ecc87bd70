/*
 * Stores secrets under a (service, key) address, either in the desktop's Secret Service through
 * libsecret or in a map in memory. In both stores open() hands out an entry bound to one address,
 * and the entry's write, read and remove then do the work. The libsecret entries hold a reference
 * to the service connection, while the in-memory ones work on the map, failure settings and mutex
 * of the store that made them. A secret that does not exist is a normal result, kept apart from an
 * error.
 */
#include "platform/credential_store.h"

#include <libsecret/secret.h>

namespace palox::platform {
namespace {

// Entries carry the service and the key as attributes; the collection is the user's default one.
const SecretSchema& entry_schema() {
  // The attribute list ends at the entry with a null name. The schema name and both attributes
  // identify stored items, so changing any of them makes secrets saved earlier impossible to find.
  static const SecretSchema schema = {
      "org.palox.AppSecret",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
  };
  return schema;
}

// Takes ownership of the error and frees it, so the caller must not touch its pointer afterwards.
// The fallback serves when there is no error object or it has no message.
std::string take_error(GError* error, const char* fallback) {
  if (!error) return fallback;
  std::string text = error->message ? error->message : fallback;
  g_error_free(error);
  return text;
}

class SecretServiceEntry : public CredentialEntry {
 public:
  SecretServiceEntry(SecretService* service, std::string service_name, std::string key)
      : service_(service), service_name_(std::move(service_name)), key_(std::move(key)) {}
  // Gives back the reference received in open(). Copying is deleted because a second entry would
  // release the same reference again.
  ~SecretServiceEntry() override { g_object_unref(service_); }
  SecretServiceEntry(const SecretServiceEntry&) = delete;
  SecretServiceEntry& operator=(const SecretServiceEntry&) = delete;

  utils::Status write(const std::string& secret) override {
    // The binary form keeps every byte (a NUL inside the text included).
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    // The label is only what a keyring program displays; lookups go by the attributes.
    const std::string label = service_name_ + " / " + key_;
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_binary_sync(&entry_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                          &error, "service", service_name_.c_str(), "key", key_.c_str(), nullptr);
    // Released before the result is checked, so the failure path does not leak the value.
    secret_value_unref(value);
    if (!ok) return std::unexpected(take_error(error, "the secret could not be stored"));
    return {};
  }

  utils::Result<std::optional<std::string>> read() override {
    GError* error = nullptr;
    // The attribute pairs are variadic and must end with nullptr.
    SecretValue* value = secret_password_lookup_binary_sync(&entry_schema(), nullptr, &error, "service",
                                                            service_name_.c_str(), "key", key_.c_str(), nullptr);
    // A null value can mean a failure or simply no match; only the error tells them apart, so it
    // is checked first.
    if (error) return std::unexpected(take_error(error, "the secret could not be read"));
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    // The data belongs to the SecretValue and has to be copied before the unref below. Passing the
    // length keeps NUL bytes, and a null pointer becomes an empty string.
    std::string secret(data ? data : "", data ? length : 0);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
  }

  utils::Status remove() override {
    GError* error = nullptr;
    // FALSE without an error means nothing matched, which is a removal too.
    secret_password_clear_sync(&entry_schema(), nullptr, &error, "service", service_name_.c_str(), "key",
                               key_.c_str(), nullptr);
    if (error) return std::unexpected(take_error(error, "the secret could not be removed"));
    return {};
  }

 private:
  SecretService* service_;
  std::string service_name_;
  std::string key_;
};

class SecretServiceStore : public CredentialStore {
 public:
  utils::Result<std::unique_ptr<CredentialEntry>> open(const std::string& service, const std::string& key) override {
    // D-Bus carries only valid UTF-8; anything else would be refused deep inside GLib.
    if (service.empty() || key.empty()) return std::unexpected("an entry needs a service name and a key");
    if (!g_utf8_validate(service.data(), static_cast<gssize>(service.size()), nullptr) ||
        !g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr))
      return std::unexpected("the service name and the key must be valid UTF-8");
    GError* error = nullptr;
    // Connecting here makes an unreachable service fail in open() instead of at the first read or
    // write. The returned reference passes to the entry.
    SecretService* connection = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!connection) return std::unexpected(take_error(error, "the Secret Service is not available"));
    return std::make_unique<SecretServiceEntry>(connection, service, key);
  }
};

}  // namespace

std::shared_ptr<CredentialStore> linux_credential_store() { return std::make_shared<SecretServiceStore>(); }

// ---- in-memory store ----

class FakeCredentialEntry : public CredentialEntry {
 public:
  // Keeps a reference to the store, so the store must outlive its entries.
  FakeCredentialEntry(FakeCredentialStore& store, std::string service, std::string key)
      : store_(store), address_(std::move(service), std::move(key)) {}

  utils::Status write(const std::string& secret) override {
    std::lock_guard lock(store_.mutex_);
    // Failures are looked up at each operation, so set_failures() also affects entries that are
    // already open.
    const auto& f = store_.failures_;
    if (f.write) return std::unexpected(*f.write);
    // Reached only when no general write failure is set; that one wins if both are.
    if (secret.empty() && f.write_empty) return std::unexpected(*f.write_empty);
    store_.entries_[address_] = secret;
    return {};
  }

  utils::Result<std::optional<std::string>> read() override {
    std::lock_guard lock(store_.mutex_);
    if (store_.failures_.read) return std::unexpected(*store_.failures_.read);
    auto it = store_.entries_.find(address_);
    if (it == store_.entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }

  utils::Status remove() override {
    std::lock_guard lock(store_.mutex_);
    if (store_.failures_.remove) return std::unexpected(*store_.failures_.remove);
    // Erasing an absent address does nothing and still succeeds, as the interface promises.
    store_.entries_.erase(address_);
    return {};
  }

 private:
  FakeCredentialStore& store_;
  std::pair<std::string, std::string> address_;
};

utils::Result<std::unique_ptr<CredentialEntry>> FakeCredentialStore::open(const std::string& service,
                                                                          const std::string& key) {
  {
    // The lock covers only the failure check; building the entry touches no shared data.
    std::lock_guard lock(mutex_);
    if (failures_.open) return std::unexpected(*failures_.open);
  }
  return std::make_unique<FakeCredentialEntry>(*this, service, key);
}

void FakeCredentialStore::set_failures(Failures f) {
  std::lock_guard lock(mutex_);
  failures_ = std::move(f);
}

// Ignores the configured failures, so a test can look at the contents even while read() is set to
// fail.
std::optional<std::string> FakeCredentialStore::stored(const std::string& service, const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({service, key});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

}  // namespace palox::platform
