#pragma once
// Descriptor pools decoded from serialized FileDescriptorSets (the carried sets of the two
// slots, or any other set), with a message factory for dynamic messages of that schema.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/dynamic_message.h>

#include "terminal/starlink/device_api.h"
#include "utils/result.h"

namespace palox::starlink {

class SchemaPool {
 public:
  // Decodes a serialized FileDescriptorSet; the error names what is wrong.
  static utils::Result<std::unique_ptr<SchemaPool>> decode(std::string_view bytes);

  const google::protobuf::DescriptorPool& pool() const { return pool_; }
  const google::protobuf::Descriptor* find_message(const std::string& full_name) const {
    return pool_.FindMessageTypeByName(full_name);
  }
  // A new, empty message of the type (owned by the caller).
  std::unique_ptr<google::protobuf::Message> make(const google::protobuf::Descriptor* type) const;

 private:
  SchemaPool() : pool_(&database_) {}
  google::protobuf::SimpleDescriptorDatabase database_;
  google::protobuf::DescriptorPool pool_;
  mutable google::protobuf::DynamicMessageFactory factory_{&pool_};
};

// The slot's pool, decoded from its carried set on first use; a broken carried set ends
// the program ("bundled dish.protoset is invalid").
const SchemaPool& descriptor_pool(DeviceSlot slot);
inline const SchemaPool& dish_descriptor_pool() { return descriptor_pool(DeviceSlot::Dish); }
inline const SchemaPool& router_descriptor_pool() { return descriptor_pool(DeviceSlot::Router); }

}  // namespace palox::starlink
