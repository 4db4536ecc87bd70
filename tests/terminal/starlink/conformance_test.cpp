// Every message, field and enum value of the carried dish schema must match what a
// real dish serves (reference descriptor sets kept beside the checkout).
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "terminal/starlink/descriptor_pools.h"

namespace palox::starlink {
namespace {

namespace pb = google::protobuf;
namespace fs = std::filesystem;

std::vector<fs::path> reference_sets() {
  const fs::path dir = fs::path(PALOX_SOURCE_DIR) / ".." / "shared" / "reference" / "device-api";
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".protoset") out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void collect(const pb::Descriptor* d, std::vector<const pb::Descriptor*>& messages,
             std::vector<const pb::EnumDescriptor*>& enums) {
  messages.push_back(d);
  for (int i = 0; i < d->nested_type_count(); ++i) collect(d->nested_type(i), messages, enums);
  for (int i = 0; i < d->enum_type_count(); ++i) enums.push_back(d->enum_type(i));
}

std::string type_of(const pb::FieldDescriptor* f) {
  std::string t = f->type_name();
  if (f->message_type()) t += " " + f->message_type()->full_name();
  if (f->enum_type()) t += " " + f->enum_type()->full_name();
  if (f->is_repeated()) t = "repeated " + t;
  if (f->real_containing_oneof()) t += " in oneof " + f->real_containing_oneof()->name();
  return t;
}

TEST(SchemaConformance, CarriedDishSchemaMatchesARealDish) {
  const auto sets = reference_sets();
  // The reference sets sit beside the checkout, not in it: a clean checkout (as in CI) has none.
  if (!(!sets.empty())) GTEST_SKIP() << "the reference descriptor sets in ../shared/reference/device-api are missing";
  const fs::path newest = sets.back();  // names sort by firmware date
  auto real = SchemaPool::decode(read_bytes(newest));
  ASSERT_TRUE(real) << real.error();

  const SchemaPool& ours = dish_descriptor_pool();
  std::vector<const pb::Descriptor*> messages;
  std::vector<const pb::EnumDescriptor*> enums;
  for (const std::string file : {"spacex_api/device/device.proto", "spacex_api/common/status/status.proto",
                                 "spacex_api/satellites/network/ut_disablement_codes.proto",
                                 "spacex_api/telemetron/public/integrations/rate_limit_reason.proto"}) {
    const pb::FileDescriptor* fd = ours.pool().FindFileByName(file);
    ASSERT_NE(fd, nullptr) << file;
    for (int i = 0; i < fd->message_type_count(); ++i) collect(fd->message_type(i), messages, enums);
    for (int i = 0; i < fd->enum_type_count(); ++i) enums.push_back(fd->enum_type(i));
  }
  ASSERT_GT(messages.size(), 100u);

  for (const auto* mine : messages) {
    const auto* theirs = (*real)->pool().FindMessageTypeByName(mine->full_name());
    if (theirs == nullptr) {
      ADD_FAILURE() << mine->full_name() << " is not in " << newest.filename();
      continue;
    }
    for (int i = 0; i < mine->field_count(); ++i) {
      const auto* f = mine->field(i);
      const auto* g = theirs->FindFieldByName(f->name());
      if (g == nullptr) {
        ADD_FAILURE() << f->full_name() << " is not in " << newest.filename();
        continue;
      }
      EXPECT_EQ(f->number(), g->number()) << f->full_name();
      EXPECT_EQ(type_of(f), type_of(g)) << f->full_name();
      EXPECT_EQ(f->json_name(), g->json_name()) << f->full_name();
    }
  }
  for (const auto* mine : enums) {
    const auto* theirs = (*real)->pool().FindEnumTypeByName(mine->full_name());
    if (theirs == nullptr) {
      ADD_FAILURE() << mine->full_name() << " is not in " << newest.filename();
      continue;
    }
    for (int i = 0; i < mine->value_count(); ++i) {
      const auto* v = theirs->FindValueByName(mine->value(i)->name());
      ASSERT_NE(v, nullptr) << mine->value(i)->full_name();
      EXPECT_EQ(v->number(), mine->value(i)->number()) << mine->value(i)->full_name();
    }
  }
}

TEST(SchemaConformance, RouterSchemaAddsOnlyItsOwnMembers) {
  const auto* dish = dish_descriptor_pool().find_message("SpaceX.API.Device.Request");
  const auto* router = router_descriptor_pool().find_message("SpaceX.API.Device.Request");
  ASSERT_NE(dish, nullptr);
  ASSERT_NE(router, nullptr);
  EXPECT_EQ(router->field_count(), dish->field_count() + 1);
  ASSERT_NE(router->FindFieldByName("toggle_mode_status"), nullptr);
  EXPECT_EQ(router->FindFieldByName("toggle_mode_status")->number(), 7002);
  EXPECT_EQ(router_descriptor_pool().find_message("SpaceX.API.Device.Response")->FindFieldByName("toggle_mode_status")->number(),
            7002);
}

}  // namespace
}  // namespace palox::starlink
