// Every message, field and enum value of the carried dish schema must match what a
// real dish serves (reference descriptor sets kept beside the checkout).
#include "test_paths.h"
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "terminal/starlink/descriptor_pools.h"

namespace palox::starlink {
namespace {

namespace pb = google::protobuf;
namespace fs = std::filesystem;

// Gives the paths of the .protoset files in the reference folder, sorted. With the error_code form
// a folder that does not exist yields an empty list instead of an exception, and the tests turn
// that into a skip.
std::vector<fs::path> reference_sets() {
  const fs::path dir = fs::path(PALOX_SOURCE_DIR) / ".." / "shared" / "reference" / "device-api";
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".protoset") out.push_back(entry.path());
  // The dates in the names are zero-padded with the year first, so for files with the same prefix
  // text order is date order: dish-2024.10.13 comes before dish-2026.06.12, and back() is the
  // newest.
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Adds a message, then everything nested in it at any depth, with the enums declared inside. Enums
// declared at the top level of a file belong to no message and are added by collect_pool.
void collect(const pb::Descriptor* d, std::vector<const pb::Descriptor*>& messages,
             std::vector<const pb::EnumDescriptor*>& enums) {
  messages.push_back(d);
  for (int i = 0; i < d->nested_type_count(); ++i) collect(d->nested_type(i), messages, enums);
  for (int i = 0; i < d->enum_type_count(); ++i) enums.push_back(d->enum_type(i));
}

// Describes a field's type as text, because descriptors from two pools are different objects even
// for the same type and can only be compared by name. A repeated field of message p.M reads
// "repeated message p.M"; a single one in oneof r reads "message p.M in oneof r". The oneof that
// protobuf makes up for a proto3 optional field is left out.
std::string type_of(const pb::FieldDescriptor* f) {
  std::string t = f->type_name();
  if (f->message_type()) t += " " + f->message_type()->full_name();
  if (f->enum_type()) t += " " + f->enum_type()->full_name();
  if (f->is_repeated()) t = "repeated " + t;
  if (f->real_containing_oneof()) t += " in oneof " + f->real_containing_oneof()->name();
  return t;
}

// Every message and enum of a carried pool, from all of its files.
void collect_pool(const SchemaPool& ours, std::vector<const pb::Descriptor*>& messages,
                  std::vector<const pb::EnumDescriptor*>& enums) {
  const pb::FileDescriptor* root = ours.pool().FindFileByName("spacex_api/device/device.proto");
  // A failed assertion here only leaves this helper, with both lists still empty; the size check
  // in the calling test then stops that test.
  ASSERT_NE(root, nullptr);
  std::vector<const pb::FileDescriptor*> files{root};
  std::set<const pb::FileDescriptor*> seen{root};
  // Walks the imports breadth first while the list grows. It goes by index because push_back may
  // move the elements, and the seen set takes in a file imported along several paths just once, so
  // its types are not collected twice.
  for (std::size_t i = 0; i < files.size(); ++i)
    for (int d = 0; d < files[i]->dependency_count(); ++d)
      if (seen.insert(files[i]->dependency(d)).second) files.push_back(files[i]->dependency(d));
  for (const auto* fd : files) {
    for (int i = 0; i < fd->message_type_count(); ++i) collect(fd->message_type(i), messages, enums);
    for (int i = 0; i < fd->enum_type_count(); ++i) enums.push_back(fd->enum_type(i));
  }
}

// Checks one direction only: whatever we carry must exist in the real set with the same shape.
// Members that only the real set has are no failure here; the test of whole answers below looks
// from the other side.
TEST(SchemaConformance, CarriedSchemasMatchARealDish) {
  const auto sets = reference_sets();
  // The reference sets sit beside the checkout, not in it: a clean checkout (as in CI) has none.
  if (!(!sets.empty())) GTEST_SKIP() << "the reference descriptor sets in ../shared/reference/device-api are missing";
  const fs::path newest = sets.back();  // names sort by firmware date
  // The descriptors used below belong to this pool, so it has to stay alive for the whole
  // comparison.
  auto real = SchemaPool::decode(read_bytes(newest));
  ASSERT_TRUE(real) << real.error();

  // The router's schema is held against the dish's set too, which is why the members only a router
  // has are let through below.
  for (const SchemaPool* ours : {&dish_descriptor_pool(), &router_descriptor_pool()}) {
    std::vector<const pb::Descriptor*> messages;
    std::vector<const pb::EnumDescriptor*> enums;
    collect_pool(*ours, messages, enums);
    // Keeps the test from passing on an empty or nearly empty list, where the loops below would
    // have nothing to compare.
    ASSERT_GT(messages.size(), 100u);

    for (const auto* mine : messages) {
      const auto* theirs = (*real)->pool().FindMessageTypeByName(mine->full_name());
      if (theirs == nullptr) {
        // The router's own members are not in a dish's set.
        if (mine->full_name().starts_with("SpaceX.API.Device.ToggleModeStatus")) continue;
        ADD_FAILURE() << mine->full_name() << " is not in " << newest.filename();
        continue;
      }
      for (int i = 0; i < mine->field_count(); ++i) {
        const auto* f = mine->field(i);
        const auto* g = theirs->FindFieldByName(f->name());
        if (g == nullptr) {
          // The exemption goes by field name alone; the number of this member is pinned in the
          // last test of this file.
          if (f->name() == "toggle_mode_status") continue;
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
        // Unlike the checks on fields, this one ends the whole test, since the next line
        // dereferences the value.
        ASSERT_NE(v, nullptr) << mine->value(i)->full_name();
        EXPECT_EQ(v->number(), mine->value(i)->number()) << mine->value(i)->full_name();
      }
    }
  }
}

// The names the program asks the devices: the support bundle's lists and what the views and
// the collector send. Names that are answers, not requests, are looked for among the answers.
const std::vector<std::string> kDishNames = {
    "get_status",      "get_device_info",      "dish_get_config",          "dish_get_context",
    "get_history",     "dish_get_history",     "get_diagnostics",          "dish_get_diagnostics",
    "get_location",    "dish_get_obstruction_map", "get_network_interfaces", "dish_get_emc",
    "dish_get_data",   "get_persistent_stats", "reboot"};
const std::vector<std::string> kRouterNames = {
    "get_status",           "get_device_info",        "wifi_get_status",       "wifi_get_clients",
    "wifi_get_client_history", "wifi_get_config",     "wifi_get_firewall",     "wifi_get_diagnostics",
    "wifi_get_ping_metrics", "wifi_self_test",        "wifi_get_history",      "wifi_get_persistent_stats",
    "get_network_interfaces", "get_speedtest_status", "wifi_guest_info",       "transceiver_get_status",
    "transceiver_get_vozedudoz", "wifi_backhaul_stats", "wifi_cloud_status",   "get_ping",
    "ping_host",            "start_speedtest"};

// Every field of the real message and of all it holds, recursively, is in ours with the same
// number, type and JSON name, and every real enum value with the same number.
void expect_whole(const pb::Descriptor* theirs, const pb::Descriptor* mine, std::set<std::string>& done) {
  // The name is recorded before the fields are visited, so a message that contains itself,
  // directly or through others, ends the recursion here. It also means each type is compared once
  // per set of names.
  if (!done.insert(theirs->full_name()).second) return;
  if (mine == nullptr) {
    ADD_FAILURE() << theirs->full_name() << " is not in the carried schema";
    return;
  }
  for (int i = 0; i < theirs->field_count(); ++i) {
    const auto* g = theirs->field(i);
    const auto* f = mine->FindFieldByName(g->name());
    if (f == nullptr) {
      ADD_FAILURE() << g->full_name() << " (" << g->number() << ") is not in the carried schema";
      continue;
    }
    EXPECT_EQ(f->number(), g->number()) << g->full_name();
    EXPECT_EQ(type_of(f), type_of(g)) << g->full_name();
    EXPECT_EQ(f->json_name(), g->json_name()) << g->full_name();
    // Goes deeper only when both sides are messages; if just one is, the type comparison above has
    // already reported it.
    if (g->message_type() && f->message_type()) expect_whole(g->message_type(), f->message_type(), done);
    if (g->enum_type() && f->enum_type() && done.insert(g->enum_type()->full_name()).second) {
      for (int v = 0; v < g->enum_type()->value_count(); ++v) {
        const auto* real_value = g->enum_type()->value(v);
        // Looked up by number, since that is what travels on the wire; the name must then agree as
        // well.
        const auto* ours = f->enum_type()->FindValueByNumber(real_value->number());
        EXPECT_TRUE(ours != nullptr && ours->name() == real_value->name()) << real_value->full_name();
      }
    }
  }
}

// Looks from the real set towards ours: a command we carry must have its entire answer described,
// down to the last nested field, or parts of it would be unknown to our schema when decoded.
TEST(SchemaConformance, CarriedSchemasHoldTheWholeOfEveryAnswerTheProgramReads) {
  const auto sets = reference_sets();
  if (!(!sets.empty())) GTEST_SKIP() << "the reference descriptor sets in ../shared/reference/device-api are missing";
  auto real = SchemaPool::decode(read_bytes(sets.back()));
  ASSERT_TRUE(real) << real.error();
  const auto* real_request = (*real)->find_message("SpaceX.API.Device.Request");
  const auto* real_response = (*real)->find_message("SpaceX.API.Device.Response");
  ASSERT_TRUE(real_request && real_response);

  for (auto [ours, names] : {std::pair{&dish_descriptor_pool(), &kDishNames}, std::pair{&router_descriptor_pool(), &kRouterNames}}) {
    const auto* request = ours->find_message("SpaceX.API.Device.Request");
    const auto* response = ours->find_message("SpaceX.API.Device.Response");
    ASSERT_TRUE(request && response);
    for (const auto& name : *names) {
      // A name is demanded of our schema only on the side where the real set has it, so one that
      // exists solely as an answer is not required as a request, and one the dish's set lacks is
      // not required at all.
      const bool asked = real_request->FindFieldByName(name) != nullptr;
      const bool answered = real_response->FindFieldByName(name) != nullptr;
      if (asked) {
        EXPECT_NE(request->FindFieldByName(name), nullptr) << "request " << name;
      }
      if (answered) {
        EXPECT_NE(response->FindFieldByName(name), nullptr) << "answer " << name;
      }
    }
    // Started afresh for each pool; with a shared set, types already compared for the dish would
    // be skipped for the router.
    std::set<std::string> done;
    // The envelopes outside their oneofs, then every member carried, request and answer.
    for (auto [theirs, mine] : {std::pair{real_request, request}, std::pair{real_response, response}}) {
      for (int i = 0; i < theirs->field_count(); ++i) {
        const auto* g = theirs->field(i);
        const auto* f = mine->FindFieldByName(g->name());
        // Fields outside a oneof belong to the envelope and must be carried, whereas a oneof
        // member may be absent.
        if (g->real_containing_oneof() == nullptr) {
          ASSERT_NE(f, nullptr) << g->full_name();
        } else if (f == nullptr) {
          continue;  // a member the program never sends or reads
        }
        EXPECT_EQ(f->number(), g->number()) << g->full_name();
        EXPECT_EQ(type_of(f), type_of(g)) << g->full_name();
        if (g->message_type()) expect_whole(g->message_type(), f->message_type(), done);
      }
    }
    // Shows that the walk really got as far as this message, so that one cut short does not pass
    // unnoticed.
    EXPECT_TRUE(done.count("SpaceX.API.Device.WifiConfig"));
  }
}

TEST(SchemaConformance, RouterSchemaAddsOnlyItsOwnMembers) {
  const auto* dish = dish_descriptor_pool().find_message("SpaceX.API.Device.Request");
  const auto* router = router_descriptor_pool().find_message("SpaceX.API.Device.Request");
  ASSERT_NE(dish, nullptr);
  ASSERT_NE(router, nullptr);
  // The count allows exactly one field more than the dish has, and the lookup after it shows that
  // the router does carry the expected name.
  EXPECT_EQ(router->field_count(), dish->field_count() + 1);
  ASSERT_NE(router->FindFieldByName("toggle_mode_status"), nullptr);
  EXPECT_EQ(router->FindFieldByName("toggle_mode_status")->number(), 7002);
  // The request and its answer share one number.
  EXPECT_EQ(router_descriptor_pool().find_message("SpaceX.API.Device.Response")->FindFieldByName("toggle_mode_status")->number(),
            7002);
}

}  // namespace
}  // namespace palox::starlink
