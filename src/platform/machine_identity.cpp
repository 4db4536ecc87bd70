/*
 * Reads the Linux machine identifiers from two fixed system files and returns their text without
 * trimming or checking it. A caller that compares or hashes the values has to deal with
 * surrounding whitespace itself.
 */
#include "platform/machine_identity.h"

#include "utils/read_file.h"

namespace palox::platform {
namespace {

std::optional<std::string> read_file(const char* path) {
  auto text = utils::read_file(path);
  // The reason for a failed read is dropped; callers learn only that there is no value.
  if (!text) return std::nullopt;
  return std::move(*text);
}

class LinuxMachineIdentity : public MachineIdentitySource {
 public:
  std::optional<std::string> machine_guid() const override { return read_file("/etc/machine-id"); }
  std::optional<std::string> hardware_uuid_output() const override {
    return read_file("/sys/class/dmi/id/product_uuid");
  }
};

}  // namespace

std::unique_ptr<MachineIdentitySource> linux_machine_identity() { return std::make_unique<LinuxMachineIdentity>(); }

}  // namespace palox::platform
