/*
 * Finds embedded files by path through a two-level perfect hash, unpacks their Brotli streams, and
 * builds the displacement pairs such a hash needs. A path is hashed into three numbers: one picks
 * a displacement pair, the other two combine with it into a slot, and the path stored there
 * confirms the match. Lookup and construction share the same hash and displacement formula, so a
 * change to either makes tables built earlier unreadable. Decoded files can be shared between
 * threads through weak references kept per key.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

#include "config/siphash.h"

namespace palox::config {

// The seed goes in as the second SipHash key half, the first being zero. The upper half of h1
// becomes g, its lower half f1, and the lower half of h2 f2.
AssetHash asset_hash(std::string_view key, std::uint64_t hash_key) {
  const Hash128 h = siphash13_128(key, 0, hash_key);
  return AssetHash{static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
                   static_cast<std::uint32_t>(h.h2)};
}

namespace {

std::uint32_t displace(std::uint32_t f1, std::uint32_t f2, std::uint32_t d1, std::uint32_t d2) {
  return d2 + f1 * d1 + f2;  // wraps at 32 bits
}

}  // namespace

// Both sizes must be non-zero, as each is a divisor. With f1 = 5, f2 = 4, the pair (2, 3) and 10
// entries, the sum is 3 + 10 + 4 = 17, which gives slot 7.
std::size_t asset_slot(const AssetHash& hash, std::span<const Displacement> displacements, std::size_t entries) {
  const Displacement& d = displacements[hash.g % displacements.size()];
  return displace(hash.f1, hash.f2, d.d1, d.d2) % entries;
}

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream, std::size_t size_hint) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(size_hint);
  std::uint8_t buffer[16384];
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    // Input goes in by pieces of up to 4096 bytes: a 5000-byte stream is fed as 4096 and then 904.
    const std::size_t piece = std::min<std::size_t>(4096, stream.size() - offset);
    std::size_t available_in = piece;
    const std::uint8_t* next_in = stream.data() + offset;
    // One piece can unpack to far more than the buffer holds, so the decoder is called again on
    // the remaining input until it stops asking for output room.
    do {
      std::size_t available_out = sizeof buffer;
      std::uint8_t* next_out = buffer;
      result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
      out.insert(out.end(), buffer, next_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Counts only the bytes consumed, so when the stream ends inside a piece, offset stops there
    // and the check below notices what follows.
    offset += piece - available_in;
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT || offset >= stream.size()) break;
  }
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after the end of the stream count as damage, like an early end.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || offset != stream.size()) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> brotli_decode_head(std::span<const std::uint8_t> stream, std::size_t count) {
  std::vector<std::uint8_t> out(count);
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return {};
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t available_out = out.size();
  std::uint8_t* next_out = out.data();
  // Stops as soon as the buffer is full (NEEDS_MORE_OUTPUT), the stream ends, or it is damaged.
  BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
  BrotliDecoderDestroyInstance(state);
  // Cuts off the unwritten part: with count 512 and 412 bytes still free, 100 remain.
  out.resize(out.size() - available_out);
  return out;
}

std::optional<std::span<const std::uint8_t>> find_asset_stream(const AssetTable& table, std::string_view path) {
  if (table.displacements.empty() || table.entries.empty()) return std::nullopt;
  const AssetEntry& entry =
      table.entries[asset_slot(asset_hash(path, table.hash_key), table.displacements, table.entries.size())];
  // An unknown path also hashes to some slot, so without this comparison it would return another
  // file's data.
  if (entry.path != path) return std::nullopt;
  return entry.data;
}

std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table, std::string_view path) {
  const auto stream = find_asset_stream(table, path);
  if (!stream) return std::nullopt;
  // The compressed size is only a first reservation; the output grows past it as needed.
  return brotli_decode(*stream, stream->size());
}

// The map lock covers just finding or adding the slot, and the slot's own lock covers decoding. A
// second caller for the same key waits, then finds the finished copy. A hit never looks at stream,
// so a key must always come with the same bytes. A failed decode stores nothing, and the next call
// tries again.
DecodedAssets::Copy DecodedAssets::get(std::string_view key, std::span<const std::uint8_t> stream) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(key);
    if (it == slots_.end()) it = slots_.emplace(std::string(key), std::make_shared<Slot>()).first;
    slot = it->second;
  }
  std::lock_guard lock(slot->mutex);
  if (auto copy = slot->copy.lock()) return copy;
  auto decoded = brotli_decode(stream, stream.size());
  if (!decoded) return nullptr;
  decoded->shrink_to_fit();  // held as long as answers last: not the growth's spare half too
  auto copy = std::make_shared<const std::vector<std::uint8_t>>(std::move(*decoded));
  // A weak reference, so the map itself does not keep the decoded bytes alive.
  slot->copy = copy;
  return copy;
}

std::vector<PolicyDigest> policy_digests(const AssetTable& table, std::string_view page_path) {
  std::vector<PolicyDigest> out(table.script_digests.begin(), table.script_digests.end());
  const PageDigestMap& pages = table.page_digests;
  if (pages.displacements.empty() || pages.entries.empty()) return out;
  const PageDigests& entry =
      pages.entries[asset_slot(asset_hash(page_path, pages.hash_key), pages.displacements, pages.entries.size())];
  if (entry.path == page_path) out.insert(out.end(), entry.digests.begin(), entry.digests.end());
  return out;
}

// Places whole buckets of keys, trying displacement pairs until each key of the bucket lands on a
// free slot. Duplicate keys hash alike and always collide, so they make the build fail under any
// hash key.
std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys, std::uint64_t hash_key) {
  constexpr std::size_t kKeysPerBucket = 5;
  const std::size_t n = keys.size();
  PerfectHash out;
  if (n == 0) return out;
  // Rounds up, so 11 keys give (11 + 4) / 5 = 3 buckets.
  const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<AssetHash> hashes;
  for (const auto& k : keys) hashes.push_back(asset_hash(k, hash_key));

  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> bucket_order(bucket_count);
  for (std::size_t i = 0; i < bucket_count; ++i) bucket_order[i] = i;
  // The fullest buckets go first, while most slots are free, since they are the hardest to fit.
  // The stable sort keeps equal sizes in index order, making the result repeatable.
  std::stable_sort(bucket_order.begin(), bucket_order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  std::vector<std::size_t> slots(n, kEmpty);
  // Holds the number of the last attempt that claimed each slot, which exposes two keys of one
  // bucket meeting without clearing the array per attempt. Attempts count from 1, so the initial 0
  // matches none.
  std::vector<std::uint64_t> tried(n, 0);
  std::uint64_t generation = 0;
  out.displacements.resize(bucket_count);
  std::vector<std::pair<std::size_t, std::size_t>> placing;
  for (std::size_t b : bucket_order) {
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        placing.clear();
        ++generation;
        bool fits = true;
        for (std::size_t key : buckets[b]) {
          const std::size_t slot = displace(hashes[key].f1, hashes[key].f2, d1, d2) % n;
          if (slots[slot] != kEmpty || tried[slot] == generation) {
            fits = false;
            break;
          }
          tried[slot] = generation;
          placing.emplace_back(slot, key);
        }
        if (!fits) continue;
        out.displacements[b] = Displacement{d1, d2};
        // Slots are taken only once the whole bucket fits; a failed attempt leaves nothing to
        // undo.
        for (auto [slot, key] : placing) slots[slot] = key;
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  out.order = std::move(slots);
  return out;
}

// The key returned may differ from the preferred one and must be stored with the table, because
// lookups have to hash with it.
std::optional<KeyedPerfectHash> find_perfect_hash(const std::vector<std::string>& keys, std::uint64_t preferred) {
  std::uint64_t key = preferred;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (auto hash = build_perfect_hash(keys, key)) return KeyedPerfectHash{key, std::move(*hash)};
    key = key * 6364136223846793005ULL + 1442695040888963407ULL;  // next key of the sequence
  }
  return std::nullopt;
}

}  // namespace palox::config
