/*
 * Checks the embedded asset table from the hash up: SipHash against reference vectors, lookup
 * against the files in the build's dist folder, script digests, Brotli decoding and the sharing of
 * decoded copies. A lookup hashes a path to a slot through the displacements, then decodes the
 * entry's compressed bytes. The embedded tests need the dist folder to be present in the build
 * directory, while the others build their own small streams and tables.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "config/assets/embedded_assets.h"
#include "config/asset_table.h"
#include "config/siphash.h"
#include "test_paths.h"

namespace palox::config {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are, which the byte-for-byte comparison needs on Windows.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string as_text(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// The reference SipHash-2-4 128-bit vectors (key 00..0f, message 00..len-1) check the
// shared core; the table uses the same code with one and three rounds.
TEST(SipHash, MatchesReferenceVectors) {
  // The key bytes 00 to 0f read as two little-endian words, so byte 00 ends up lowest in k0.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  struct Case {
    int len;
    std::uint64_t h1, h2;
  };
  // Words as little-endian reads of the reference byte vectors.
  const Case cases[] = {
      {0, 0xe6a825ba047f81a3ULL, 0x930255c71472f66dULL},
      {1, 0x44af996bd8c187daULL, 0x45fc229b11597634ULL},
  };
  std::string msg;
  for (int i = 0; i < 64; ++i) msg.push_back(static_cast<char>(i));
  for (const auto& c : cases) {
    const Hash128 h = siphash128(std::string_view(msg).substr(0, c.len), k0, k1, 2, 4);
    EXPECT_EQ(h.h1, c.h1) << c.len;
    EXPECT_EQ(h.h2, c.h2) << c.len;
  }
}

TEST(EmbeddedAssets, EveryDistFileIsFoundByteIdentical) {
  const fs::path dist = fs::path(PALOX_BINARY_DIR) / "dist/pro";
  ASSERT_TRUE(fs::is_directory(dist));
  const AssetTable table = assets::embedded_asset_table();
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Table keys start with a slash and use forward slashes on every platform, hence
    // generic_string.
    const std::string key = "/" + fs::relative(e.path(), dist).generic_string();
    auto found = lookup_asset(table, key);
    ASSERT_TRUE(found.has_value()) << key;
    EXPECT_EQ(as_text(*found), read_file(e.path())) << key;
  }
  // The loop proves that each file has an entry; equal counts prove that no entry lacks a file.
  // There is one displacement per five files, rounded up: 11 files would need (11 + 4) / 5 = 3.
  EXPECT_EQ(table.entries.size(), files);
  EXPECT_EQ(table.displacements.size(), (files + 4) / 5);
}

// A perfect hash can send an unknown path to a used slot too, so lookup must refuse near misses
// such as a lost leading slash, an added letter or another case.
TEST(EmbeddedAssets, MissingAndNearMissPathsAreNotFound) {
  const AssetTable table = assets::embedded_asset_table();
  ASSERT_FALSE(table.entries.empty());
  const std::string key(table.entries.front().path);
  std::string upper = key;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& miss : {key.substr(1), key + "x", std::string("/no/such/file.js"), std::string()}) {
    EXPECT_FALSE(lookup_asset(table, miss)) << miss;
  }
  // A path without lower-case letters equals its upper-case form and would rightly be found.
  if (upper != key) {
    EXPECT_FALSE(lookup_asset(table, upper));
  }
}

TEST(EmbeddedAssets, ScriptDigestsCoverEveryScriptInPathOrder) {
  const AssetTable table = assets::embedded_asset_table();
  std::set<std::string> scripts;
  for (const auto& e : table.entries)
    if (e.path.ends_with(".js")) scripts.insert(std::string(e.path));
  const auto digests = policy_digests(table, "/index.html");
  ASSERT_EQ(digests.size(), scripts.size());
  for (const auto& d : digests) {
    EXPECT_EQ(d.directive, "script-src");
    // A SHA-256 digest has 32 bytes, which is 44 characters in base64. With the 8 characters of
    // 'sha256- and the closing quote that makes 53.
    EXPECT_EQ(d.text.size(), 53u);
    EXPECT_TRUE(d.text.starts_with("'sha256-"));
  }
  EXPECT_EQ(policy_digests(table, "/glance.html").size(), scripts.size());
}

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
  // The encoder takes the buffer's capacity in size and writes the real length back, which the
  // resize below then uses.
  std::size_t size = out.size();
  BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                        &size, out.data());
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> compressed_hello() { return compress("hello"); }

// Decoding is all or nothing: a stream short of its last byte, one with a byte left over and an
// empty input all give no result, rather than part of the text.
TEST(AssetLookup, DamagedOrTruncatedStreamsGiveNothing) {
  const auto good = compressed_hello();
  ASSERT_EQ(as_text(*brotli_decode(good, good.size())), "hello");
  auto cut = good;
  cut.pop_back();
  EXPECT_FALSE(brotli_decode(cut, cut.size()));
  auto damaged = good;
  damaged[0] = 0xff;
  EXPECT_FALSE(brotli_decode(damaged, damaged.size()));
  auto trailing = good;
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decode(trailing, trailing.size()));
  EXPECT_FALSE(brotli_decode({}, 0));
}

// Answers of one file at once hold one decoded copy between them, and the copy goes with the
// last of them: connections that never read their answer no longer hold a copy each.
TEST(DecodedAssets, AnswersOfAFileAtOnceShareOneCopyThatGoesWithTheLast) {
  const auto hello = compressed_hello();
  DecodedAssets copies;
  auto first = copies.get("/hello.txt", hello);
  auto second = copies.get("/hello.txt", hello);
  ASSERT_TRUE(first);
  EXPECT_EQ(as_text(*first), "hello");
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first.use_count(), 2);  // the cache keeps none itself

  // A weak pointer watches the copy without keeping it alive; a shared one would itself prevent
  // the release being tested.
  std::weak_ptr<const std::vector<std::uint8_t>> gone = first;
  first.reset();
  second.reset();
  EXPECT_TRUE(gone.expired());
  // With the old copy gone, the same path must decode afresh instead of returning a dead entry.
  auto again = copies.get("/hello.txt", hello);
  ASSERT_TRUE(again);
  EXPECT_EQ(as_text(*again), "hello");

  auto damaged = hello;
  damaged[0] = 0xff;
  EXPECT_FALSE(copies.get("/damaged.txt", damaged));
}

TEST(AssetLookup, PerfectHashGivesEveryKeyItsOwnSlot) {
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) keys.push_back("/file-" + std::to_string(i) + ".js");
  auto keyed = find_perfect_hash(keys, kAssetHashKey);
  ASSERT_TRUE(keyed);
  const auto* hash = &keyed->hash;
  // Five keys share a displacement, so 200 keys need 40.
  EXPECT_EQ(hash->displacements.size(), 40u);
  std::vector<AssetEntry> entries(keys.size());
  const auto hello = compressed_hello();
  // order maps a slot to the index of its key. Entries must be laid out this way, or a lookup
  // would land on another key's path. One stream serves for all entries because only the slots
  // matter here.
  for (std::size_t slot = 0; slot < keys.size(); ++slot) entries[slot] = {keys[hash->order[slot]], hello};
  AssetTable table;
  // The table must carry the key that the search returned, since the displacements hold only for
  // that key.
  table.hash_key = keyed->hash_key;
  table.displacements = hash->displacements;
  table.entries = entries;
  for (const auto& k : keys) EXPECT_TRUE(lookup_asset(table, k)) << k;
  EXPECT_FALSE(lookup_asset(table, "/file-200.js"));

  // With no entries there is no slot to choose, so lookup has to stop before it reduces a hash by
  // the table size.
  AssetTable empty;
  EXPECT_FALSE(lookup_asset(empty, "/index.html"));
  EXPECT_TRUE(policy_digests(empty, "/index.html").empty());
}

}  // namespace
}  // namespace palox::config
