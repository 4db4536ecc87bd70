#pragma once
// Shared by the firmware tests: fake terminals on 127.0.0.1 behind the slot overrides, the
// real dish descriptor set when it lies beside the checkout, and schemas made for a test.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_terminal.h"
#include "terminal/starlink/descriptor_pools.h"

namespace palox::firmware::test {

using fake_terminal::FakeTerminal;

// A fake of the slot's device serving `protoset_path` by reflection (empty: the carried
// set); the slot's address override points at it and both channels are reset.
std::unique_ptr<FakeTerminal> start_fake(starlink::DeviceSlot slot, const std::string& protoset_path = "");

// The real dish set of ../shared/reference/device-api (bytes and path), when present.
struct ReferenceSet {
  std::string bytes;
  std::string path;
};
std::optional<ReferenceSet> real_dish_set();
// Any set of that folder by its file name (e.g. the older "dish-2024.10.13.mr44429.protoset").
std::optional<ReferenceSet> reference_set(const std::string& file_name);

// Writes the bytes to a new file in the test's temporary folder and gives its path.
std::string write_temp_file(const std::string& name, const std::string& bytes);

// A FileDescriptorSet from its text form.
std::string descriptor_set_from_text(const std::string& text);

// The fingerprint computed without the code under test: files sorted by name, re-encoded,
// SHA-256 through OpenSSL's one-shot digest.
std::string independent_fingerprint(const std::string& set_bytes);

// The request members of a set's SpaceX.API.Device.Request, in declaration order.
std::vector<std::string> request_members_of(const starlink::SchemaPool& pool);

// A Response of the pool encoded from its JSON form, as base64 for a fixture's answerBase64.
std::string response_base64(const starlink::SchemaPool& pool, const std::string& json);

}  // namespace palox::firmware::test
