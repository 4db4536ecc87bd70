/*
 * Runs signatures made by the real minisign program through the updater's own reader and verifier,
 * so the two have to agree on the format. Keys and signatures travel as the base64 of whole
 * minisign files, which is why damaged cases are made by decoding, editing the text and encoding
 * again. Verification cases read the public key first and then check data, signature and key
 * together.
 */
#include "shell/updater/minisign.h"

#include <gtest/gtest.h>

#include "signing.h"

namespace palox::updater {
namespace {

using testing::KeyPair;

// The result is a view into s, so the string has to outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Re-encodes a signature file after changing its decoded text.
std::string edited(const std::string& base64_sig, const std::function<void(std::string&)>& edit) {
  // Dereferenced without a check: the input must be valid base64, as sign() returns it.
  std::string text = *decode_base64(base64_sig);
  edit(text);
  return testing::base64(text);
}

TEST(Minisign, SignaturesFromTheMinisignProgram) {
  const auto dir = testing::fresh_dir("minisign");
  const KeyPair signer(dir / "a"), other(dir / "b");
  // The length is given because the literal holds a zero byte, at which a plain conversion would
  // stop: 1 + 17 + 3 bytes and the closing zero make 22. The literal is split after \x7f because E
  // is a hex digit and would be read as part of the escape.
  const std::string package = std::string("\x7f" "ELF package bytes\0\x01\x02", 22) + std::string(5000, 'x');
  const std::string sig = signer.sign(package);
  // A legacy signature covers the data itself, the default one covers a hash of it; both forms
  // have to verify.
  const std::string legacy = signer.sign(package, true);
  std::string changed = package;
  // Flips one bit of the F at index 3, making it G, so the length stays the same and the content
  // alone differs.
  changed[3] ^= 0x01;

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    std::string key;
    std::string error;  // empty: verifies
  };
  // Each damaged row is aimed at a different check: the data signature, the key id, the file
  // format, or the second signature that covers the trusted comment. For the last, one letter
  // changes case, so the package signature itself still holds.
  const std::vector<Case> cases = {
      {"prehashed", package, sig, signer.public_key(), ""},
      {"legacy", package, legacy, signer.public_key(), ""},
      {"changed package byte", changed, sig, signer.public_key(), "The package signature does not verify with the update key"},
      {"one byte more", package + "!", sig, signer.public_key(), "The package signature does not verify with the update key"},
      {"wrong key", package, sig, other.public_key(), "The signature was made with another key"},
      {"signed by the other key", package, other.sign(package), signer.public_key(), "The signature was made with another key"},
      {"truncated signature", package, sig.substr(0, sig.size() / 2), signer.public_key(), "The signature is not"},
      {"signature line cut short", package,
       edited(sig, [](std::string& t) {
         // The second line holds the signature; taking 10 characters out of it leaves the file's
         // line structure whole but the signature too short.
         const auto a = t.find('\n') + 1;
         t.erase(a + 20, 10);
       }),
       signer.public_key(), "The signature is not a minisign signature file"},
      {"trusted comment changed", package,
       edited(sig, [](std::string& t) { t.replace(t.find("palox test"), 10, "palox tesT"); }), signer.public_key(),
       "The trusted comment signature does not verify"},
      {"empty", package, "", signer.public_key(), "The signature is not a minisign signature file"},
  };
  for (const Case& c : cases) {
    auto key = read_public_key(c.key);
    ASSERT_TRUE(key) << c.name << ": " << key.error();
    auto got = verify_signature(bytes_of(c.data), c.signature, *key);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error();
    } else {
      ASSERT_FALSE(got) << c.name;
      // rfind from position 0 is a prefix test, so rows may give just the start of the message.
      EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << c.name << ": " << got.error();
    }
  }
}

TEST(Minisign, PublicKeys) {
  const auto dir = testing::fresh_dir("minisign-keys");
  const KeyPair signer(dir / "a");
  const std::string file = *decode_base64(signer.public_key());
  // The key line is 56 characters, the base64 of 42 bytes: 2 for the algorithm, 8 for the key id
  // and 32 for the key.
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // A bare key line is accepted as well as the whole file. In "short key" 40 characters decode to
  // 30 bytes, 12 fewer than a key needs.
  const std::vector<Case> cases = {
      {"key file", signer.public_key(), true},
      {"key line alone", testing::base64(key_line), true},
      {"not base64", "%%%", false},
      {"comment only", testing::base64("untrusted comment: x\n"), false},
      {"short key", testing::base64("untrusted comment: x\n" + key_line.substr(0, 40) + "\n"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_public_key(c.text).has_value(), c.ok) << c.name;
  // The key the build settings carry is a readable minisign key.
  EXPECT_TRUE(read_public_key(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMTg0QkM4OEUxNTQ4QTZFRApSV1R0cGtnVmpzaExHRzJtMncxajN0ZUlQRHQ1ZFladko3YVMrTDV3WEpqWnp3WWRKaVlsc0hrZgo="));
}

}  // namespace
}  // namespace palox::updater
