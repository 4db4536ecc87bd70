#pragma once
// minisign signatures, checked with OpenSSL's Ed25519: a public key file and a signature file,
// each as the base64 of the whole file text, as the update feed and the build settings carry them.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace palox::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Standard base64 (with or without padding, line breaks ignored); nothing for other characters.
utils::Result<std::string> decode_base64(std::string_view text);

// The base64 of a public-key file ("untrusted comment: …" line, then the key line), or the
// key line alone.
utils::Result<MinisignKey> read_public_key(std::string_view base64_key_file);

// Verifies `data` against the base64 of a minisign signature file: the key ids must match,
// the signature (prehashed "ED" or legacy "Ed") and the global signature over the trusted
// comment must both verify.
utils::Status verify_signature(std::span<const std::uint8_t> data, std::string_view base64_signature_file,
                               const MinisignKey& key);
// The same for a file, read in chunks for the prehashed form.
utils::Status verify_signature_file(const std::filesystem::path& file, std::string_view base64_signature_file,
                                    const MinisignKey& key);

}  // namespace palox::updater
