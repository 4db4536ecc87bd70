#include "platform/machine_identity.h"

#include <fstream>
#include <iterator>

namespace palox::platform {
namespace {

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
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
