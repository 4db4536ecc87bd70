#pragma once
// The schema a firmware report works with: the device's own by reflection, kept per device
// kind and firmware version for the life of the process, or the carried one when
// reflection fails.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/firmware_reflect/reflection_client.h"
#include "utils/log.h"

namespace palox::firmware_reflect {

using SharedSchema = std::shared_ptr<const DeviceSchema>;

// "Dish" or "Router".
std::string_view device_label(starlink::DeviceSlot slot);

// The slot's carried set as a schema: the slot's own pool, the fingerprint of the set's
// canonical bytes, reflected false. Computed once per slot.
SharedSchema carried_schema(starlink::DeviceSlot slot);

// Reflected schemas by (device kind, firmware version); lookups and inserts only, each under
// the lock, never while waiting on the network.
class SchemaCache {
 public:
  SharedSchema find(starlink::DeviceSlot slot, const std::string& version) const;
  void insert(starlink::DeviceSlot slot, const std::string& version, SharedSchema schema);

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<bool, std::string>, SharedSchema> schemas_;  // key: (router?, version)
};

// The process-wide cache.
SchemaCache& schema_cache();

struct ResolveOptions {
  SchemaCache* cache = nullptr;  // null: the process-wide cache
  utils::LogSink log;            // empty: standard error
  ReflectOptions reflect;
};

// A cached schema for a known version; else a fresh reflection (cached when the version is
// known); else, after one line "[FirmwareReport] Dish reflection failed (…), using the
// bundled schema", the carried schema. Never fails.
SharedSchema resolve_device_schema(starlink::DeviceSlot slot, const std::optional<std::string>& version,
                                   const ResolveOptions& options = {});

}  // namespace palox::firmware_reflect
