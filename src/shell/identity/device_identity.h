#pragma once
// A stable, anonymous name of the computer: "PLX-" and 32 lowercase hex digits.
#include <string>

#include "platform/machine_identity.h"

namespace palox::identity {

std::string compute_device_id(const platform::MachineIdentitySource& source);

}  // namespace palox::identity
