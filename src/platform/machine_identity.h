#pragma once
// The machine's own identifiers, read behind an interface so tests can pass their own.
#include <memory>
#include <optional>
#include <string>

namespace palox::platform {

class MachineIdentitySource {
 public:
  virtual ~MachineIdentitySource() = default;
  // The operating system's machine id (raw text as stored), if any.
  virtual std::optional<std::string> machine_guid() const = 0;
  // The hardware UUID as a tool prints it (raw output), if it could be read.
  virtual std::optional<std::string> hardware_uuid_output() const = 0;
};

// Linux: /etc/machine-id, then /sys/class/dmi/id/product_uuid.
std::unique_ptr<MachineIdentitySource> linux_machine_identity();

}  // namespace palox::platform
