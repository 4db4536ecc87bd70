#pragma once
// The operating system's credential manager: entries addressed by (service, key), each holding
// one secret text. Behind an interface so command bodies can be tested with an in-memory store.
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "utils/result.h"

namespace palox::platform {

// One entry of the store. Every failure is a text from the credential layer.
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // Writes the secret, replacing any earlier one; the bytes are kept as given.
  virtual utils::Status write(const std::string& secret) = 0;
  // The secret, or no value when no such entry exists.
  virtual utils::Result<std::optional<std::string>> read() = 0;
  // Removes the entry; an entry that does not exist counts as removed.
  virtual utils::Status remove() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The entry for (service, key); fails when the layer cannot be reached or refuses the address.
  virtual utils::Result<std::unique_ptr<CredentialEntry>> open(const std::string& service, const std::string& key) = 0;
};

// Linux: the Secret Service over D-Bus (libsecret), in the default collection.
std::shared_ptr<CredentialStore> linux_credential_store();

// An in-memory store for tests. Failures can be switched on per operation.
class FakeCredentialStore : public CredentialStore {
 public:
  struct Failures {
    std::optional<std::string> open, write, read, remove;
    std::optional<std::string> write_empty;  // only a write of an empty text fails
  };

  utils::Result<std::unique_ptr<CredentialEntry>> open(const std::string& service, const std::string& key) override;

  void set_failures(Failures f);
  // What is stored under (service, key), as the store holds it.
  std::optional<std::string> stored(const std::string& service, const std::string& key) const;

 private:
  friend class FakeCredentialEntry;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  Failures failures_;
};

}  // namespace palox::platform
