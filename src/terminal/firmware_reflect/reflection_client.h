#pragma once
// The device's schema through gRPC server reflection (grpc.reflection.v1alpha): the file
// that defines SpaceX.API.Device.Device and every dependency it lacks, collected one
// exchange at a time on the slot's shared channel.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "terminal/starlink/descriptor_pools.h"
#include "terminal/starlink/device_api.h"
#include "utils/result.h"

namespace palox::firmware_reflect {

inline constexpr std::size_t kMaxReflectedFiles = 256;

struct ReflectOptions {
  std::chrono::milliseconds exchange_timeout{10'000};  // each exchange
};

// Immutable once built; shared by the schema cache and running reports.
struct DeviceSchema {
  std::string fingerprint;
  std::shared_ptr<const starlink::SchemaPool> pool;
  bool reflected = false;
};

// The reflected schema, or the error that ended the run: a status code's name,
// "reflection timed out", "no reflection answer", "reflection error N", a decoder's or
// the pool's text, "reflection: too many files", "reflection: no Request message".
utils::Result<DeviceSchema> reflect_schema(starlink::DeviceSlot slot, const ReflectOptions& options = {});

}  // namespace palox::firmware_reflect
