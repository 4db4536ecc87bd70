/*
 * Decodes minisign keys and signatures from base64 text and checks a package against them with
 * OpenSSL. Parsing comes first and settles the layout, the algorithm and the key id; then the
 * package, or its BLAKE2b-512 hash, is verified, and last the signature over the trusted comment.
 * The memory and file entry points share the parser and the final check and differ in how they
 * obtain the message. A failure at any step ends the check with an error text.
 */
#include "shell/updater/minisign.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace palox::updater {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Gives the 6-bit value of a character, or -1 outside the alphabet. Padding and line breaks also
// give -1, so the decoder handles them before it asks.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Walks the bytes from last to first, so an id stored as 01 followed by seven zero bytes prints as
// 0000000000000001.
std::string hex_id(const std::array<std::uint8_t, 8>& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // minisign prints the id as a little-endian number.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += digits[*it >> 4];
    out += digits[*it & 0xF];
  }
  return out;
}

// The lines of a text without their line ends; a trailing empty line is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text, which has to outlive them. "a\nb\n" gives two lines,
  // while "a\n\nb" gives three with an empty one in the middle.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// False covers a wrong signature as well as a key or context that OpenSSL could not set up, so
// callers treat both as a failed check.
bool ed25519_verify(const MinisignKey& key, std::span<const std::uint8_t> message, std::span<const std::uint8_t, 64> sig) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing. It also needs the whole
  // message in one call, which is why there is no update step.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means verified; 0 and negative values are a mismatch or an error, so a plain truth test
  // would accept some failures.
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), message.data(), message.size()) == 1;
}

utils::Result<std::vector<std::uint8_t>> blake2b512(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out(64);
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_blake2b512(), nullptr) != 1 || len != 64)
    return std::unexpected(std::string("could not hash the package"));
  return out;
}

}  // namespace

// Collects 6 bits per character and emits a byte once 8 are there. For "TWE=", T and W give 12
// bits, of which the top 8 are 77 ('M'); the 4 left and the 6 of E give 97 ('a'), with 2 bits left
// over.
utils::Result<std::string> decode_base64(std::string_view text) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    const int v = base64_value(c);
    // Once padding was seen, only more padding or line breaks may follow.
    if (v < 0 || padding) return std::unexpected(std::string("invalid base64 text"));
    // Old bits are never cleared. They shift out of the unsigned value, and the mask below picks
    // just the byte wanted.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Six bits left means the last group had a single character, too few for a byte. Two or four
  // left are the normal ends of a group of three or two characters and are dropped.
  if (bits >= 6) return std::unexpected(std::string("invalid base64 text"));
  return out;
}

utils::Result<MinisignKey> read_public_key(std::string_view base64_key_file) {
  auto file = decode_base64(base64_key_file);
  if (!file) return std::unexpected("The update public key is not valid base64");
  // The key line is the last non-empty line; a bare key line is accepted too.
  std::string_view key_line;
  for (std::string_view line : split_lines(*file))
    if (!line.empty() && !line.starts_with("untrusted comment:")) key_line = line;
  // With no key line found, the view is empty, decodes to nothing and fails the size test below.
  auto raw = decode_base64(key_line);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The size is tested
  // first, so the indexing and the copies below stay in range.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected("The update public key is not a minisign Ed25519 public key");
  MinisignKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

namespace {

struct ParsedSignature {
  bool prehashed = false;  // "ED": the signature covers the package's BLAKE2b-512
  std::array<std::uint8_t, 64> signature{};
  // Covers the signature above followed by the trusted comment.
  std::array<std::uint8_t, 64> global{};
  std::string trusted_comment;
};

utils::Result<ParsedSignature> parse_signature(std::string_view base64_signature_file, const MinisignKey& key) {
  auto file = decode_base64(base64_signature_file);
  if (!file) return std::unexpected("The signature is not valid base64");
  const auto lines = split_lines(*file);
  // untrusted comment, signature, trusted comment, global signature
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix))
    return std::unexpected("The signature is not a minisign signature file");
  auto sig = decode_base64(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!sig || sig->size() != 74) return std::unexpected("The signature is not a minisign signature file");
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return std::unexpected("The signature is not a minisign signature file");

  const std::string alg = sig->substr(0, 2);
  if (alg != "ED" && alg != "Ed") return std::unexpected("The signature uses an unknown algorithm");
  std::array<std::uint8_t, 8> sig_key_id{};
  std::copy(sig->begin() + 2, sig->begin() + 10, sig_key_id.begin());
  // Comparing ids early lets the error name both keys instead of reporting a plain mismatch. Equal
  // ids prove nothing by themselves; that is left to the verification.
  if (sig_key_id != key.key_id)
    return std::unexpected("The signature was made with another key (" + hex_id(sig_key_id) + ", expected " +
                           hex_id(key.key_id) + ")");
  ParsedSignature parsed;
  parsed.prehashed = alg == "ED";
  std::copy(sig->begin() + 10, sig->end(), parsed.signature.begin());
  std::copy(global->begin(), global->end(), parsed.global.begin());
  // The prefix is cut because the global signature covers only the text after it; leaving it in
  // would make every check fail.
  parsed.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  return parsed;
}

// The message has to fit the parsed form: the 64-byte hash when prehashed is set, else the package
// bytes. The callers choose.
utils::Status verify_message(const ParsedSignature& parsed, std::span<const std::uint8_t> message,
                             const MinisignKey& key) {
  if (!ed25519_verify(key, message, parsed.signature))
    return std::unexpected("The package signature does not verify with the update key");
  // The trusted comment is signed together with the signature itself.
  std::vector<std::uint8_t> global_message(parsed.signature.begin(), parsed.signature.end());
  // With a 20-character comment the message is 64 + 20 = 84 bytes, signature first. This ties the
  // comment to this one signature.
  global_message.insert(global_message.end(), parsed.trusted_comment.begin(), parsed.trusted_comment.end());
  if (!ed25519_verify(key, global_message, parsed.global)) return std::unexpected("The trusted comment signature does not verify");
  return {};
}

}  // namespace

utils::Status verify_signature(std::span<const std::uint8_t> data, std::string_view base64_signature_file,
                               const MinisignKey& key) {
  PALOX_TRY_ASSIGN(auto parsed, parse_signature(base64_signature_file, key));
  if (!parsed.prehashed) return verify_message(parsed, data, key);
  PALOX_TRY_ASSIGN(auto hashed, blake2b512(data));
  return verify_message(parsed, hashed, key);
}

utils::Status verify_signature_file(const std::filesystem::path& file, std::string_view base64_signature_file,
                                    const MinisignKey& key) {
  // Parsed before the file is opened, so a malformed signature or another key's costs no reading.
  PALOX_TRY_ASSIGN(auto parsed, parse_signature(base64_signature_file, key));
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("The downloaded update could not be read back from " + file.string());
  if (!parsed.prehashed) {
    // The legacy form signs the bytes themselves, so they are read whole.
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected("The downloaded update could not be read back from " + file.string());
    return verify_message(parsed, data, key);
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1)
    return std::unexpected(std::string("could not hash the package"));
  std::vector<char> chunk(64 * 1024);
  // The last read usually comes up short and sets the fail state, yet its bytes count, so they are
  // hashed before the stream is tested again. A file of 100000 bytes is read as 65536 and then
  // 34464.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0 && EVP_DigestUpdate(ctx.get(), chunk.data(), got) != 1)
      return std::unexpected(std::string("could not hash the package"));
  }
  // Reaching the end does not set the bad state, a read error does. Without this test a partly
  // read file would be reported as a wrong signature.
  if (in.bad()) return std::unexpected("The downloaded update could not be read back from " + file.string());
  std::vector<std::uint8_t> hashed(64);
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), hashed.data(), &len) != 1 || len != 64)
    return std::unexpected(std::string("could not hash the package"));
  return verify_message(parsed, hashed, key);
}

}  // namespace palox::updater
