/*
 * Turns serialized descriptor sets into pools that can look up and create messages, either from
 * given bytes or from the two sets linked into the program. decode parses the set, fills the
 * database and then has the pool build from it. descriptor_pool does this once per slot and
 * returns the same pool afterwards.
 */
#include "terminal/starlink/descriptor_pools.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <google/protobuf/descriptor.pb.h>

extern "C" const char palox_dish_protoset_start[], palox_dish_protoset_end[];
extern "C" const char palox_router_protoset_start[], palox_router_protoset_end[];

namespace palox::starlink {

utils::Result<std::unique_ptr<SchemaPool>> SchemaPool::decode(std::string_view bytes) {
  google::protobuf::FileDescriptorSet set;
  if (!set.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
    return std::unexpected("not a serialized FileDescriptorSet");
  std::unique_ptr<SchemaPool> schema(new SchemaPool());
  for (const auto& file : set.file())
    if (!schema->database_.Add(file)) return std::unexpected("file " + file.name() + " cannot be added");
  // The pool builds lazily from its database, so looking each file up forces errors out now.
  // Filling the database first means a file may precede its imports in the set.
  for (const auto& file : set.file())
    if (schema->pool_.FindFileByName(file.name()) == nullptr)
      return std::unexpected("file " + file.name() + " does not build");
  return schema;
}

std::unique_ptr<google::protobuf::Message> SchemaPool::make(const google::protobuf::Descriptor* type) const {
  return std::unique_ptr<google::protobuf::Message>(factory_.GetPrototype(type)->New());
}

std::string_view carried_descriptor_set(DeviceSlot slot) {
  if (slot == DeviceSlot::Dish)
    return {palox_dish_protoset_start, static_cast<std::size_t>(palox_dish_protoset_end - palox_dish_protoset_start)};
  return {palox_router_protoset_start,
          static_cast<std::size_t>(palox_router_protoset_end - palox_router_protoset_start)};
}

const SchemaPool& descriptor_pool(DeviceSlot slot) {
  static std::once_flag once[2];
  static const SchemaPool* pools[2] = {nullptr, nullptr};
  const int i = slot == DeviceSlot::Dish ? 0 : 1;
  // Concurrent first callers for a slot wait here, so the pointer is set before it is read below.
  std::call_once(once[i], [&] {
    auto decoded = SchemaPool::decode(carried_descriptor_set(slot));
    if (!decoded) {
      std::fprintf(stderr, "bundled %s.protoset is invalid\n", i == 0 ? "dish" : "router");
      std::abort();
    }
    pools[i] = decoded->release();  // kept for the life of the process
  });
  return *pools[i];
}

}  // namespace palox::starlink
