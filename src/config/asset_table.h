#pragma once
// The front end carried inside the program: every file of the build folder as one
// Brotli stream, found through a perfect hash on its path, plus the script digests.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palox::config {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

struct AssetEntry {
  std::string_view path;               // "/index.html": leading "/", compared byte for byte
  std::span<const std::uint8_t> data;  // one complete Brotli stream
};

struct PolicyDigest {
  std::string_view directive;  // "script-src"
  std::string_view text;       // "'sha256-…'"
};

struct PageDigests {
  std::string_view path;
  std::span<const PolicyDigest> digests;
};

struct PageDigestMap {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const PageDigests> entries;
};

struct AssetTable {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const AssetEntry> entries;  // in slot order
  std::span<const PolicyDigest> script_digests;
  PageDigestMap page_digests;  // empty; same hash key
};

inline constexpr std::uint64_t kAssetHashKey = 0xe207de9eb6020399ULL;

struct AssetHash {
  std::uint32_t g = 0, f1 = 0, f2 = 0;
};
AssetHash asset_hash(std::string_view key, std::uint64_t hash_key);

// The slot of a key in a map of `entries` slots with these displacement pairs.
std::size_t asset_slot(const AssetHash& hash, std::span<const Displacement> displacements, std::size_t entries);

// The stored Brotli stream of a path, or nothing when the path is not a key.
std::optional<std::span<const std::uint8_t>> find_asset_stream(const AssetTable& table, std::string_view path);

// The decoded file, or nothing when the path is not a key or its stream does not decode.
std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table, std::string_view path);

// One decoded copy of each file while answers hold it: answers of one file at once share it
// (a copy per answer let connections that never read hold a copy each), and it is freed when
// the last of them ends.
class DecodedAssets {
 public:
  using Copy = std::shared_ptr<const std::vector<std::uint8_t>>;
  // The decoded `stream` stored under `key`; nothing when it does not decode.
  Copy get(std::string_view key, std::span<const std::uint8_t> stream);

 private:
  struct Slot {
    std::mutex mutex;  // one decoding of a file at a time; other files go on meanwhile
    std::weak_ptr<const std::vector<std::uint8_t>> copy;
  };
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> slots_;  // at most one per stored file
};

// The script digests, then the page's own (none in practice).
std::vector<PolicyDigest> policy_digests(const AssetTable& table, std::string_view page_path);

// Decodes one whole Brotli stream; nothing when damaged or cut short.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream, std::size_t size_hint);

// The first bytes (at most `count`) that a stream decodes to, for sniffing its type without
// decoding the whole file; fewer when the stream is shorter or damaged.
std::vector<std::uint8_t> brotli_decode_head(std::span<const std::uint8_t> stream, std::size_t count);

// Builds displacement pairs (one per five keys) giving every key a slot of its own;
// `order[slot]` is the index of the key in that slot. Nothing when no pairs are found.
struct PerfectHash {
  std::vector<Displacement> displacements;
  std::vector<std::size_t> order;
};
std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys, std::uint64_t hash_key);

// Tries `preferred` first, then further keys of a fixed sequence, as a search may fail for one key.
struct KeyedPerfectHash {
  std::uint64_t hash_key = 0;
  PerfectHash hash;
};
std::optional<KeyedPerfectHash> find_perfect_hash(const std::vector<std::string>& keys, std::uint64_t preferred);

}  // namespace palox::config
