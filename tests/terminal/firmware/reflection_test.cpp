// The reflection client, the canonical bytes and the schema cache against the fake terminal.
#include <chrono>

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>

#include "terminal/firmware_reflect/canonical_set.h"
#include "terminal/firmware_reflect/device_schema.h"
#include "terminal/starlink/device_api.h"
#include "terminal/starlink/device_settings.h"
#include "support.h"

namespace palox::firmware_reflect {
namespace {

namespace pb = google::protobuf;
using namespace std::chrono_literals;
using firmware::test::FakeTerminal;
using starlink::DeviceSlot;

// A text that does not parse marks the test failed but does not stop it: the caller still gets the
// message back. The text is printed with the failure so the bad literal can be found among
// several.
pb::FileDescriptorProto file_from_text(const std::string& text) {
  pb::FileDescriptorProto file;
  EXPECT_TRUE(pb::TextFormat::ParseFromString(text, &file)) << text;
  return file;
}

// A file that declares the device service and its two messages, with the given imports.
pb::FileDescriptorProto device_file(const std::string& name, const std::vector<std::string>& imports) {
  // The literal holds neither a name nor imports, because those two are what the tests vary; they
  // are filled in below. The rest is enough for a schema: the service and both messages it refers
  // to.
  pb::FileDescriptorProto file = file_from_text(R"pb(
    package: "SpaceX.API.Device" syntax: "proto3"
    message_type { name: "Request" field { name: "get_status" number: 1004 label: LABEL_OPTIONAL type: TYPE_BOOL } }
    message_type { name: "Response" field { name: "id" number: 1 label: LABEL_OPTIONAL type: TYPE_UINT64 } }
    service { name: "Device" method { name: "Handle" input_type: ".SpaceX.API.Device.Request"
                                      output_type: ".SpaceX.API.Device.Response" } }
  )pb");
  file.set_name(name);
  // An import is only a name here. Nothing checks that the file exists, so a test can name a file
  // it never supplies, or the file itself, to build a broken set on purpose.
  for (const auto& i : imports) file.add_dependency(i);
  return file;
}

// Keeps the given order and any repeated names: {a1, b, a2} gives three entries, two of them
// called a.proto. The canonical form has to undo exactly that.
std::string files_of(const std::vector<pb::FileDescriptorProto>& files) {
  pb::FileDescriptorSet set;
  for (const auto& f : files) *set.add_file() = f;
  return set.SerializeAsString();
}

// Twelve hex digits are the first six bytes of the digest. Empty input is valid and gives the
// start of the well-known SHA-256 of nothing.
TEST(SchemaFingerprint, IsTheStartOfTheLowercaseSha256) {
  EXPECT_EQ(schema_fingerprint("abc"), "ba7816bf8f01");
  EXPECT_EQ(schema_fingerprint(""), "e3b0c44298fc");
}

TEST(CanonicalSet, OrderAndRepetitionDoNotChangeTheBytes) {
  auto a1 = device_file("a.proto", {});
  auto a2 = device_file("a.proto", {"b.proto"});
  auto b = file_from_text(R"pb(name: "b.proto" package: "other")pb");
  auto first = files_of_set(files_of({a1, b, a2}));  // the later a.proto keeps the name
  // The second set lacks a1 and starts with b, so equal bytes show that neither the order nor the
  // replaced entry leaves a trace.
  auto second = files_of_set(files_of({b, a2}));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(canonical_descriptor_set(*first), canonical_descriptor_set(*second));
  // a1 has no import and a2 has one, so the count tells which of the two was kept; 0 would mean
  // the earlier file won.
  EXPECT_EQ(first->at("a.proto").dependency_size(), 1);
  // The expected value is computed from a2 and b alone, given in name order, so a leftover a1 or
  // another order would change it.
  EXPECT_EQ(schema_fingerprint(canonical_descriptor_set(*first)), firmware::test::independent_fingerprint(files_of({a2, b})));
}

class Reflection : public ::testing::Test {
 protected:
  // The terminal goes first and the channels after it, so the next test opens a new connection
  // instead of reusing one to a server that is gone.
  void TearDown() override {
    terminal_.reset();
    starlink::reset_all_device_channels();
  }
  void serve(const std::string& protoset_path = "") {
    terminal_ = firmware::test::start_fake(DeviceSlot::Dish, protoset_path);
    ASSERT_TRUE(terminal_);
  }
  std::unique_ptr<FakeTerminal> terminal_;
  std::vector<std::string> lines_;
  SchemaCache cache_;
  // The options point at this fixture's cache and log into its lines, so they must not outlive the
  // test. Copies share the same cache, which the caching tests depend on.
  ResolveOptions resolve_options() {
    ResolveOptions o;
    o.cache = &cache_;
    o.log = [this](std::string_view line) { lines_.emplace_back(line); };
    // Long enough for a loaded machine; only the hanging server's case waits it out.
    o.reflect.exchange_timeout = 2s;
    return o;
  }
};

TEST_F(Reflection, RealDishSetArrivesInOneExchangeWithItsOwnFingerprint) {
  const auto real = firmware::test::real_dish_set();
  // The reference sets sit beside the checkout, not in it: a clean checkout (as in CI) has none.
  if (!(real.has_value())) GTEST_SKIP() << "the reference descriptor sets in ../shared/reference/device-api are missing";
  serve(real->path);
  // Called directly, without the cache or the fallback, so a failed reflection shows up as an
  // error and not as the carried schema.
  auto schema = reflect_schema(DeviceSlot::Dish);
  ASSERT_TRUE(schema) << schema.error();
  EXPECT_TRUE(schema->reflected);
  EXPECT_EQ(schema->fingerprint, firmware::test::independent_fingerprint(real->bytes));
  // Guards the test itself: if the real set and the carried one had the same fingerprint, the
  // check above could not tell which was used.
  EXPECT_NE(schema->fingerprint, carried_schema(DeviceSlot::Dish)->fingerprint);
  EXPECT_EQ(terminal_->reflection_request_count(), 1u);
  auto expected = starlink::SchemaPool::decode(real->bytes);
  ASSERT_TRUE(expected);
  EXPECT_EQ(firmware::test::request_members_of(*schema->pool), firmware::test::request_members_of(**expected));
}

TEST_F(Reflection, DependencyWalkAsksForEachMissingFileOnce) {
  serve();
  // With imports left out, an answer brings one file, and the client has to read its dependency
  // list and ask for what it still lacks.
  ASSERT_TRUE(terminal_->set_fixture(R"({"reflection":{"withImports":false}})"));
  auto schema = reflect_schema(DeviceSlot::Dish);
  ASSERT_TRUE(schema) << schema.error();
  auto carried_files = files_of_set(starlink::carried_descriptor_set(DeviceSlot::Dish));
  ASSERT_TRUE(carried_files);
  // With a single carried file there would be no import to follow, and the count below would prove
  // nothing.
  EXPECT_GT(carried_files->size(), 1u);
  // Equality works in both directions: a file asked for twice, such as an import shared by two
  // others, raises the count, and a file left out lowers it.
  EXPECT_EQ(terminal_->reflection_request_count(), carried_files->size());
  // The device serves exactly the carried files: the fingerprints agree.
  EXPECT_EQ(schema->fingerprint, carried_schema(DeviceSlot::Dish)->fingerprint);
}

TEST_F(Reflection, EveryFaultEndsInAClearErrorAndTheCarriedSchema) {
  // Each 0xff byte has the varint continuation bit set, so the first tag never ends and the bytes
  // cannot parse as a protobuf message.
  const std::string undecodable = "\xff\xff\xff";
  const auto cycle_a = device_file("a.proto", {"b.proto"});
  const auto cycle_b = file_from_text(R"pb(name: "b.proto" package: "other" dependency: "a.proto")pb");
  const auto self = device_file("a.proto", {"a.proto"});
  const auto missing = device_file("a.proto", {"never/sent.proto"});
  // The file is a valid descriptor and does declare the service, so the walk succeeds and the
  // failure comes from looking for the message afterwards.
  const auto no_request = file_from_text(R"pb(name: "x.proto" package: "SpaceX.API.Device"
                                               service { name: "Device" })pb");
  struct Case {
    const char* label;
    std::string fixture;
    std::optional<std::vector<std::string>> raw_files;
    std::string error;  // the run's error text, or its start when it ends with "*"
  };
  // The status codes are the gRPC ones: 12 is Unimplemented. Code 0 is OK, so that stream ends
  // without an error and the missing answer itself has to be reported.
  const std::vector<Case> cases = {
      {"service missing", R"({"reflection":{"status":{"code":12,"message":"no"}}})", std::nullopt, "Unimplemented"},
      {"stream ends empty", R"({"reflection":{"status":{"code":0}}})", std::nullopt, "no reflection answer"},
      {"error answer", R"({"reflection":{"errorResponse":{"code":5,"message":"Symbol not found."}}})", std::nullopt,
       "reflection error 5"},
      {"hang", R"({"reflection":{"hang":true}})", std::nullopt, "reflection timed out"},
      {"undecodable file", "{}", std::vector<std::string>{undecodable},
       "failed to decode google.protobuf.FileDescriptorProto*"},
      {"cycle", "{}", std::vector<std::string>{cycle_a.SerializeAsString(), cycle_b.SerializeAsString()},
       "File recursively imports itself: a.proto -> b.proto -> a.proto"},
      {"names itself", "{}", std::vector<std::string>{self.SerializeAsString()},
       "File recursively imports itself: a.proto -> a.proto"},
      {"import never served", "{}", std::vector<std::string>{missing.SerializeAsString()},
       "a.proto: Import \"never/sent.proto\" was not found or had errors."},
      {"no Request", "{}", std::vector<std::string>{no_request.SerializeAsString()}, "reflection: no Request message"},
  };
  serve();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both the fixture and the raw files are set anew in each round, since one terminal serves all
    // the cases. The "{}" and the nullopt clear what the case before left behind.
    ASSERT_TRUE(terminal_->set_fixture(c.fixture));
    terminal_->set_reflection_files(c.raw_files);
    ResolveOptions options = resolve_options();
    auto run = reflect_schema(DeviceSlot::Dish, options.reflect);
    ASSERT_FALSE(run);
    // rfind from position 0 is a starts-with test, used where the decoder adds its own detail
    // after the fixed text. The star is cut off before comparing.
    if (c.error.ends_with("*")) EXPECT_EQ(run.error().rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << run.error();
    else EXPECT_EQ(run.error(), c.error);

    // Without this, the lines of earlier cases would add up and the count of one would fail from
    // the second case on.
    lines_.clear();
    // The cache and the version stay the same through all the cases, so a fallback wrongly kept in
    // the cache would show in the next case as a missing log line.
    const SharedSchema fallback = resolve_device_schema(DeviceSlot::Dish, "2026.01.01", options);
    EXPECT_FALSE(fallback->reflected);
    EXPECT_EQ(fallback->fingerprint, carried_schema(DeviceSlot::Dish)->fingerprint);
    // Compares addresses: the fallback refers to the one carried pool and does not decode a second
    // copy.
    EXPECT_EQ(fallback->pool.get(), &starlink::dish_descriptor_pool());
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "[FirmwareReport] Dish reflection failed (" + run.error() + "), using the bundled schema");
  }
}

// A root file that declares the device and imports `leaves` small files.
std::string set_with_leaves(int leaves) {
  // The set holds leaves + 1 files: 2 gives leaf/0.proto, leaf/1.proto and root.proto, where the
  // root imports both.
  pb::FileDescriptorSet set;
  std::vector<std::string> names;
  for (int i = 0; i < leaves; ++i) {
    pb::FileDescriptorProto* leaf = set.add_file();
    leaf->set_name("leaf/" + std::to_string(i) + ".proto");
    leaf->set_package("leaf");
    names.push_back(leaf->name());
  }
  *set.add_file() = device_file("root.proto", names);
  return set.SerializeAsString();
}

TEST_F(Reflection, AtMost256FilesAreCollected) {
  // 255 leaves and the root make 256 files, the largest set accepted; 256 leaves and the root make
  // 257, the smallest refused.
  serve(firmware::test::write_temp_file("256.protoset", set_with_leaves(255)));
  auto accepted = reflect_schema(DeviceSlot::Dish);
  EXPECT_TRUE(accepted) << accepted.error();
  terminal_.reset();
  serve(firmware::test::write_temp_file("257.protoset", set_with_leaves(256)));
  auto refused = reflect_schema(DeviceSlot::Dish);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "reflection: too many files");
  // One file per answer: the walk stops at the limit as well.
  ASSERT_TRUE(terminal_->set_fixture(R"({"reflection":{"withImports":false}})"));
  refused = reflect_schema(DeviceSlot::Dish);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "reflection: too many files");
  // The counter belongs to the second terminal: one request for the run with imports, one for the
  // run without. The accepted set went to the first terminal.
  EXPECT_EQ(terminal_->reflection_request_count(), 2u);  // the root's 256 imports are never asked for
}

TEST_F(Reflection, CacheKeepsReflectedSchemasByDeviceKindAndVersion) {
  serve();
  const ResolveOptions options = resolve_options();
  const SharedSchema first = resolve_device_schema(DeviceSlot::Dish, "2026.06.12.mr81164", options);
  const SharedSchema second = resolve_device_schema(DeviceSlot::Dish, "2026.06.12.mr81164", options);
  EXPECT_TRUE(first->reflected);
  // Compares the handles and not the contents: the second call must return the very schema the
  // first one stored.
  EXPECT_EQ(first, second);
  EXPECT_EQ(terminal_->reflection_request_count(), 1u);

  // The router slot now leads to the same fake terminal, so one counter sees both kinds. The
  // channels are reset so that the new address is used.
  starlink::set_router_address_override("http://" + terminal_->address());
  starlink::reset_all_device_channels();
  // The version is the same as before, so only the device kind in the cache key can force this
  // second reflection.
  EXPECT_NE(resolve_device_schema(DeviceSlot::Router, "2026.06.12.mr81164", options), first);
  EXPECT_EQ(terminal_->reflection_request_count(), 2u);

  resolve_device_schema(DeviceSlot::Dish, std::nullopt, options);
  resolve_device_schema(DeviceSlot::Dish, std::nullopt, options);
  EXPECT_EQ(terminal_->reflection_request_count(), 4u);  // an unknown version reflects every time
  EXPECT_TRUE(lines_.empty());
}

TEST_F(Reflection, FailureIsNeitherCachedNorSilent) {
  serve();
  ASSERT_TRUE(terminal_->set_fixture(R"({"reflection":{"status":{"code":14,"message":"down"}}})"));
  const ResolveOptions options = resolve_options();
  EXPECT_FALSE(resolve_device_schema(DeviceSlot::Dish, "v1", options)->reflected);
  // The device recovers while version and cache stay the same. Had the failure been cached under
  // "v1", the next call would return the bundled schema without asking.
  ASSERT_TRUE(terminal_->set_fixture("{}"));
  EXPECT_TRUE(resolve_device_schema(DeviceSlot::Dish, "v1", options)->reflected);
  EXPECT_EQ(terminal_->reflection_request_count(), 2u);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "[FirmwareReport] Dish reflection failed (Unavailable), using the bundled schema");
}

}  // namespace
}  // namespace palox::firmware_reflect
