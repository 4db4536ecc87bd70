/*
 * Stands up fake devices and prepares the inputs and expected values that the firmware tests
 * compare against. A started fake is put in place by pointing its slot's address override at it
 * and then resetting the channels, so that later requests reach it. Descriptor sets travel as
 * serialized bytes, made from text or read from the reference folder, and can be written to a
 * temporary file whose path serves as a fake's reflection protoset. Text or bytes that do not
 * parse fail the running test, while a reference set that cannot be opened comes back as nullopt
 * and leaves the choice to the caller.
 */
#include "test_paths.h"
#include "support.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>

#include "terminal/starlink/device_api.h"
#include "terminal/starlink/device_settings.h"

namespace palox::firmware::test {

namespace fs = std::filesystem;
namespace pb = google::protobuf;

std::unique_ptr<FakeTerminal> start_fake(starlink::DeviceSlot slot, const std::string& protoset_path) {
  const bool dish = slot == starlink::DeviceSlot::Dish;
  fake_terminal::Options options;
  options.fixture_path =
      std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/" + (dish ? "dish.json" : "router.json");
  options.schema = dish ? fake_terminal::Schema::Dish : fake_terminal::Schema::Router;
  options.reflection_protoset = protoset_path;
  auto started = FakeTerminal::start(options);
  if (!started) {
    ADD_FAILURE() << started.error();
    // The test is already marked as failed here, but it goes on running, so a caller has to check
    // for null before using the fake.
    return nullptr;
  }
  const std::string address = "http://" + (*started)->address();
  if (dish) starlink::set_dish_address_override(address);
  else starlink::set_router_address_override(address);
  // A cached channel keeps the address it was opened with, so the reset has to come after the
  // override.
  starlink::reset_all_device_channels();
  return std::move(*started);
}

std::optional<ReferenceSet> real_dish_set() { return reference_set("dish-2026.06.12.mr81164.protoset"); }

std::optional<ReferenceSet> reference_set(const std::string& file_name) {
  const fs::path path = fs::path(PALOX_SOURCE_DIR) / ".." / "shared" / "reference" / "device-api" / file_name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return ReferenceSet{bytes.str(), path.string()};
}

namespace {

// Removes the files written below when the test program ends.
struct TempFiles {
  std::vector<fs::path> paths;
  ~TempFiles() {
    // The error_code form of remove keeps a file that is already gone from throwing out of a
    // destructor.
    std::error_code ec;
    for (const auto& p : paths) fs::remove(p, ec);
  }
};

}  // namespace

std::string write_temp_file(const std::string& name, const std::string& bytes) {
  // Being static, the list lives until the program exits, so a file outlasts the test that wrote
  // it.
  static TempFiles written;
  static std::atomic<int> serial{0};
  // The process id keeps test programs running side by side apart, and the serial separates equal
  // names within one: process 4120 writing "a.bin" twice gives 4120-0-a.bin and 4120-1-a.bin.
  const fs::path path = fs::path(::testing::TempDir()) / (std::to_string(::getpid()) + "-" +
                                                         std::to_string(serial++) + "-" + name);
  // The unnamed stream is closed at the end of this statement, so the bytes are flushed before the
  // path is handed out.
  std::ofstream(path, std::ios::binary) << bytes;
  written.paths.push_back(path);
  return path.string();
}

std::string descriptor_set_from_text(const std::string& text) {
  pb::FileDescriptorSet set;
  EXPECT_TRUE(pb::TextFormat::ParseFromString(text, &set)) << text;
  return set.SerializeAsString();
}

std::string independent_fingerprint(const std::string& set_bytes) {
  pb::FileDescriptorSet set;
  EXPECT_TRUE(set.ParseFromString(set_bytes));
  std::vector<pb::FileDescriptorProto> files(set.file().begin(), set.file().end());
  // Sorting makes the digest independent of the order in which the set lists its files.
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name() < b.name(); });
  pb::FileDescriptorSet sorted;
  for (const auto& f : files) *sorted.add_file() = f;
  const std::string bytes = sorted.SerializeAsString();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  char hex[2 * SHA256_DIGEST_LENGTH + 1];
  // Each call writes two digits and a terminator that the next call overwrites; the last one, at i
  // = 31, fills positions 62 to 64, which is why the buffer has one extra element.
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  // The fingerprint is the first 12 hex digits, that is the first 6 bytes of the digest.
  return std::string(hex, 12);
}

std::vector<std::string> request_members_of(const starlink::SchemaPool& pool) {
  std::vector<std::string> out;
  const auto* request = pool.find_message("SpaceX.API.Device.Request");
  const auto* oneof = request ? request->FindOneofByName("request") : nullptr;
  for (int i = 0; oneof && i < oneof->field_count(); ++i) out.push_back(oneof->field(i)->name());
  return out;
}

std::string response_base64(const starlink::SchemaPool& pool, const std::string& json) {
  auto message = pool.make(pool.find_message("SpaceX.API.Device.Response"));
  const auto status = pb::util::JsonStringToMessage(json, message.get());
  EXPECT_TRUE(status.ok()) << status.ToString();
  const std::string bytes = message->SerializeAsString();
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes form a 24-bit group that is cut into four 6-bit indexes. A lone last byte 0x08
    // gives v = 0x080000, indexes 2 and 0, and so "CA==". The casts to unsigned char keep bytes
    // from 0x80 up from being sign-extended over the rest of the group.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? table[v & 63] : '=';
  }
  return out;
}

}  // namespace palox::firmware::test
