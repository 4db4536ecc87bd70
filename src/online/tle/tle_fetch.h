#pragma once
// fetch_tle_data: the constellation's orbital elements from the satellite-data service, with a
// metadata check that skips the full download while the dataset is unchanged, and the last good
// dataset kept in tle-cache.json as the answer when the service cannot be reached.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "online/tle/tle_http.h"
#include "utils/log.h"
#include "utils/result.h"

namespace palox::tle {

inline constexpr const char* kDefaultSatelliteDataUrl = "https://satellites.quartzmantle.co.uk";
inline constexpr const char* kCacheFileName = "tle-cache.json";
inline constexpr const char* kSourceTag = "palox";
inline constexpr std::size_t kMinimumRecords = 1000;

struct TleSettings {
  std::string base_url;  // origin, no trailing slash
  std::chrono::milliseconds metadata_timeout{15000};
  std::chrono::milliseconds dataset_timeout{90000};
};

// PALOX_SATELLITE_DATA_URL when set (plain http only to a loopback host), else the default.
TleSettings tle_settings(const utils::LogSink& log = utils::stderr_log());

struct TleCache {
  nlohmann::json records;  // an array
  std::uint64_t fetched_at = 0;
  std::string source;
  std::optional<std::string> newest_epoch;
};

// The cache file's text, object or array form; nothing for anything else (trailing text included).
std::optional<TleCache> parse_tle_cache(std::string_view text);
// Compact, keys in field order; throws nlohmann's error for records it cannot write.
std::string tle_cache_text(const TleCache& cache);

struct TleMetadata {
  std::string newest_epoch;
  std::uint64_t record_count = 0;
};
std::optional<TleMetadata> parse_tle_metadata(std::string_view text);

// One call of the command. Calls are serialised: a second call waits for the first, so the
// cache is never written by two at once, and it is replaced whole through a temporary file.
utils::Result<std::string> fetch_tle_data(const std::filesystem::path& app_data, std::uint64_t now_ms,
                                          const TleSettings& settings, const TleGet& get,
                                          const utils::LogSink& log = utils::stderr_log());

}  // namespace palox::tle
