#include "terminal/firmware_reflect/device_schema.h"

#include <cstdio>
#include <cstdlib>

#include "terminal/firmware_reflect/canonical_set.h"

namespace palox::firmware_reflect {
namespace {

using starlink::DeviceSlot;

bool is_router(DeviceSlot slot) { return slot == DeviceSlot::Router; }

SharedSchema build_carried(DeviceSlot slot) {
  auto files = files_of_set(starlink::carried_descriptor_set(slot));
  if (!files) {  // the carried data is broken; no input can cause this
    std::fprintf(stderr, "bundled %s.protoset is invalid\n", is_router(slot) ? "router" : "dish");
    std::abort();
  }
  auto schema = std::make_shared<DeviceSchema>();
  schema->fingerprint = schema_fingerprint(canonical_descriptor_set(*files));
  // The slot's own pool lives for the process; the schema only refers to it.
  schema->pool = std::shared_ptr<const starlink::SchemaPool>(&starlink::descriptor_pool(slot),
                                                             [](const starlink::SchemaPool*) {});
  schema->reflected = false;
  return schema;
}

}  // namespace

std::string_view device_label(DeviceSlot slot) { return is_router(slot) ? "Router" : "Dish"; }

SharedSchema carried_schema(DeviceSlot slot) {
  static const SharedSchema dish = build_carried(DeviceSlot::Dish);
  static const SharedSchema router = build_carried(DeviceSlot::Router);
  return is_router(slot) ? router : dish;
}

SharedSchema SchemaCache::find(DeviceSlot slot, const std::string& version) const {
  std::lock_guard lock(mutex_);
  auto it = schemas_.find({is_router(slot), version});
  return it == schemas_.end() ? nullptr : it->second;
}

void SchemaCache::insert(DeviceSlot slot, const std::string& version, SharedSchema schema) {
  std::lock_guard lock(mutex_);
  schemas_[{is_router(slot), version}] = std::move(schema);
}

SchemaCache& schema_cache() {
  static SchemaCache* const cache = new SchemaCache();  // never torn down
  return *cache;
}

SharedSchema resolve_device_schema(DeviceSlot slot, const std::optional<std::string>& version,
                                   const ResolveOptions& options) {
  SchemaCache& cache = options.cache ? *options.cache : schema_cache();
  if (version) {
    if (SharedSchema hit = cache.find(slot, *version)) return hit;
  }
  auto reflected = reflect_schema(slot, options.reflect);
  if (reflected) {
    auto schema = std::make_shared<const DeviceSchema>(std::move(*reflected));
    if (version) cache.insert(slot, *version, schema);
    return schema;
  }
  const std::string line = "[FirmwareReport] " + std::string(device_label(slot)) + " reflection failed (" +
                           reflected.error() + "), using the bundled schema";
  if (options.log) options.log(line);
  else utils::log_line(line);
  return carried_schema(slot);
}

}  // namespace palox::firmware_reflect
