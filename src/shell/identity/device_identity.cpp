/*
 * Feeds a fixed tag, the machine GUID and the hardware UUID line, in that order, to one SHA-256
 * and prints half of the digest as hex. Changing the tag, the order or the clean-up of either
 * value gives a computer a different id. A value that is absent or blank adds nothing, so
 * computers lacking both share one id.
 */
#include "shell/identity/device_identity.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace palox::identity {
namespace {

// Hashed first, so the identifier cannot be derived from the machine's ids alone.
constexpr std::string_view kDeviceIdTag = "palox-machtag-w3b8";

std::string trim(std::string_view s) {
  auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string lower_ascii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The first line that is neither blank nor the "UUID" header.
std::string uuid_line(const std::string& output) {
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    // Trimming also drops the '\r' of a CRLF line: "UUID \r\n4C-AB\r\n" skips the header and
    // yields "4c-ab".
    std::string line = trim(std::string_view(output).substr(start, end - start));
    if (!line.empty() && lower_ascii(line) != "uuid") return lower_ascii(line);
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string compute_device_id(const platform::MachineIdentitySource& source) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, kDeviceIdTag.data(), kDeviceIdTag.size());
  if (auto guid = source.machine_guid()) {
    std::string g = lower_ascii(trim(*guid));
    // This comes after the trim, which keeps NULs, so "ab\0" is hashed as "ab\n".
    std::replace(g.begin(), g.end(), '\0', '\n');
    if (!g.empty()) EVP_DigestUpdate(ctx, g.data(), g.size());
  }
  if (auto out = source.hardware_uuid_output()) {
    std::string line = uuid_line(*out);
    if (!line.empty()) EVP_DigestUpdate(ctx, line.data(), line.size());
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "PLX-";
  // 16 of the 32 digest bytes give 32 digits, high half first: 0xa7 becomes "a7".
  for (int i = 0; i < 16; ++i) {
    id += kHex[digest[i] >> 4];
    id += kHex[digest[i] & 0xf];
  }
  return id;
}

}  // namespace palox::identity
