/*
 * Answers a request for orbital elements from a cached dataset or a new download. fetch_tle_data
 * takes a process-wide lock and runs fetch_locked, which reads the cache, asks for the metadata
 * and compares epochs. Equal epochs reuse the cached records, while a changed or unknown epoch
 * leads to the full download. When the metadata request gets no answer or the download fails, the
 * cache is the answer if there is one. The network is reached through the TleGet argument, so the
 * caller decides how transfers are made.
 */
#include "online/tle/tle_fetch.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "utils/atomic_write.h"
#include "utils/json_depth.h"
#include "utils/log_text.h"
#include "utils/read_file.h"
#include "utils/service_failure.h"

namespace palox::tle {
namespace {

using nlohmann::json;

constexpr std::size_t kLogExcerpt = 300;

std::string excerpt(std::string_view text) { return utils::log_excerpt(text, kLogExcerpt); }

utils::HttpError as_http_error(const TransferFailure& f) {
  utils::HttpError error;
  error.body_broken = f.answer_started;
  error.status = f.status;
  error.text = excerpt(f.text);
  error.too_large = f.too_large;
  error.timed_out = f.timed_out;
  return error;
}

std::optional<json> parse_strict(std::string_view text) {
  // The nesting check comes first, so text that is too deep is not turned into a json value, whose
  // dump recurses level by level.
  if (utils::json_text_nested_deeper_than(text)) return std::nullopt;
  // With exceptions off, a syntax error or trailing text gives a discarded value instead of a
  // throw.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool is_loopback_http(std::string_view url) {
  constexpr std::string_view kHttp = "http://";
  if (!url.starts_with(kHttp)) return false;
  std::string_view rest = url.substr(kHttp.size());
  // Keeps the authority part: localhost:8080/data becomes localhost:8080, and the port is cut off
  // further down.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // In localhost@other the real host is the part after the @, so an address with user information
  // is refused before the host is compared.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) return false;
  std::string_view host = rest;
  if (host.starts_with("[")) {
    // Without a closing bracket find gives npos, and npos + 1 wraps to 0, so the host becomes
    // empty and the comparison below fails.
    host = host.substr(0, host.find(']') + 1);
    return host == "[::1]";
  }
  host = host.substr(0, host.find(':'));
  return host == "localhost" || host.starts_with("127.");
}

// A failure here, including a throw while the records are dumped, is logged and goes no further,
// because the caller still holds the records and can answer with them.
void write_cache(const std::filesystem::path& path, const TleCache& cache, const utils::LogSink& log) {
  std::string text;
  try {
    text = tle_cache_text(cache);
  } catch (const std::exception& e) {
    log(std::string("[TLE] Cache not written: ") + e.what());
    return;
  }
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto written = utils::write_file_atomic(path, bytes); !written)
    log("[TLE] Cache not written: " + written.error());
}

// A file that cannot be read and one that does not parse both give nothing, so the caller carries
// on as if there were no cache.
std::optional<TleCache> read_cache(const std::filesystem::path& path) {
  auto text = utils::read_file(path);
  if (!text) return std::nullopt;
  return parse_tle_cache(*text);
}

// The text is joined by hand in this key order, and the strings go through json for quoting and
// escaping. An unknown epoch leaves newestEpoch out instead of writing null.
std::string result_text(const json& records, std::uint64_t fetched_at, std::string_view freshness,
                        const std::optional<std::string>& epoch) {
  std::string out = "{\"records\":";
  out += records.dump();
  out += ",\"fetchedAt\":" + std::to_string(fetched_at) + ",\"source\":\"palox\",\"freshness\":";
  out += json(freshness).dump();
  if (epoch) out += ",\"newestEpoch\":" + json(*epoch).dump();
  out += '}';
  return out;
}

utils::Result<std::string> answer(const json& records, std::uint64_t fetched_at, std::string_view freshness,
                                  const std::optional<std::string>& epoch) {
  try {
    return result_text(records, fetched_at, freshness, epoch);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("JSON serialisation failed: ") + e.what());
  }
}

// The cache's own fetched_at goes out unchanged, so the reader can tell how old the offline data
// is.
utils::Result<std::string> cached_answer(const TleCache& cache) {
  return answer(cache.records, cache.fetched_at, "offline", cache.newest_epoch);
}

// The full dataset, or the failure text of the download.
utils::Result<json> download(const std::string& url, const TleSettings& settings, const TleGet& get,
                             const utils::LogSink& log) {
  // Whole seconds for the message: the default 90000 ms reads as 90s, and 1500 ms would read as
  // 1s.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings.dataset_timeout).count();
  const std::string timed_out = "TLE download timed out after " + std::to_string(seconds) + "s";
  auto response = get(url, settings.dataset_timeout);
  if (!response) {
    const auto& f = response.error();
    // Tested ahead of answer_started, so a time-out in the middle of the body is still reported as
    // a time-out.
    if (f.timed_out) return std::unexpected(timed_out);
    return std::unexpected(std::string("TLE ") + (f.answer_started ? "download" : "fetch") + " failed: " +
                           utils::report_http_failure(as_http_error(f), "[TLE] Dataset transfer failed: ", log));
  }
  if (response->status < 200 || response->status > 299)
    return std::unexpected("TLE HTTP " + status_text(response->status));
  const auto unreadable = [&](std::string_view why) {
    return std::unexpected(std::string("TLE parse failed: ") +
                           utils::report_unreadable_answer(excerpt(why), "[TLE] Dataset unreadable: ", log));
  };
  if (utils::json_text_nested_deeper_than(response->body))
    return unreadable("nesting deeper than " + std::to_string(utils::kMaxJsonDepth) + " levels");
  json records;
  try {
    // Parsed with exceptions, unlike parse_strict, because e.what() supplies the cause for the
    // report.
    records = json::parse(response->body);
  } catch (const json::exception& e) {
    return unreadable(e.what());
  }
  if (!records.is_array()) return unreadable(std::string("expected an array, found ") + records.type_name());
  // A valid but short array counts as a failed download, so it cannot replace a good cache: 999
  // records are refused, 1000 pass.
  if (records.size() < kMinimumRecords)
    return std::unexpected("TLE dataset too small (" + std::to_string(records.size()) + " records, expected >= " +
                           std::to_string(kMinimumRecords) + ")");
  return records;
}

// Must run under the lock taken in fetch_tle_data, since it reads the cache file and later
// rewrites it.
utils::Result<std::string> fetch_locked(const std::filesystem::path& app_data, std::uint64_t now_ms,
                                        const TleSettings& settings, const TleGet& get, const utils::LogSink& log) {
  if (app_data.empty()) return std::unexpected(std::string("Failed to get app data dir: no application data folder"));
  std::error_code ec;
  std::filesystem::create_directories(app_data, ec);
  if (ec) return std::unexpected("Failed to create app data dir: " + ec.message());
  const auto cache_path = app_data / kCacheFileName;

  const std::optional<TleCache> cache = read_cache(cache_path);
  if (!get) return std::unexpected(std::string("Failed to build HTTP client: no transfer function"));

  const std::string metadata_url = settings.base_url + "/starlink/metadata.json";
  const std::string dataset_url = settings.base_url + "/starlink/current.json";
  std::optional<std::string> server_epoch;

  log("[TLE] Checking metadata: " + excerpt(metadata_url));
  auto meta = get(metadata_url, settings.metadata_timeout);
  // With no status received the service counts as unreachable, and the long dataset download is
  // not tried. Once a status has arrived, the download may still go ahead even if the metadata
  // body broke off.
  if (!meta && !meta.error().answer_started) {
    log("[TLE] Metadata check failed: " + excerpt(meta.error().text));
    if (cache) {
      log("[TLE] Network unavailable, returning cached data");
      return cached_answer(*cache);
    }
    // The library's text is in the line above.
    return std::unexpected("TLE metadata fetch failed: " + utils::http_failure_text(as_http_error(meta.error())));
  }
  // A broken transfer keeps its status in the failure, so both cases share one range check. A 503
  // is logged and leaves server_epoch unset, which leads to the full download.
  const long meta_status = meta ? meta->status : meta.error().status;
  if (meta_status < 200 || meta_status > 299) {
    log("[TLE] Metadata check failed: HTTP " + status_text(meta_status));
  } else if (meta) {
    if (auto parsed = parse_tle_metadata(meta->body)) {
      server_epoch = parsed->newest_epoch;
      log("[TLE] R2 newest_epoch=" + excerpt(*server_epoch));
    }
  }
  // A metadata body that broke off reads as an unknown epoch, like an unreadable one.

  if (server_epoch && cache && cache->newest_epoch) {
    // The epochs are compared for equality, not order, so an older server epoch also causes a
    // download.
    if (*server_epoch == *cache->newest_epoch) {
      log("[TLE] Epoch unchanged (" + excerpt(*server_epoch) + "), data is current");
      // The records, source and epoch stay the same and the time moves to now_ms, so a later
      // offline answer gives this check as its fetch time.
      TleCache refreshed{cache->records, now_ms, cache->source, cache->newest_epoch};
      write_cache(cache_path, refreshed, log);
      return answer(cache->records, now_ms, "current", server_epoch);
    }
    log("[TLE] Epoch changed: " + excerpt(*cache->newest_epoch) + " -> " + excerpt(*server_epoch));
  }

  log("[TLE] Downloading full dataset: " + excerpt(dataset_url));
  auto records = download(dataset_url, settings, get, log);
  if (records) {
    log("[TLE] Downloaded " + std::to_string(records->size()) + " records");
    // server_epoch can be unset here. The cache then stores null, and the next call has no epoch
    // to match and cannot skip the download.
    write_cache(cache_path, TleCache{*records, now_ms, kSourceTag, server_epoch}, log);
    return answer(*records, now_ms, "fresh", server_epoch);
  }
  log("[TLE] Download failed: " + excerpt(records.error()));
  if (!cache) return std::unexpected(records.error());
  log("[TLE] Returning cached data after download failure");
  return cached_answer(*cache);
}

}  // namespace

TleSettings tle_settings(const utils::LogSink& log) {
  TleSettings s;
  const char* env = std::getenv("PALOX_SATELLITE_DATA_URL");
  // An empty variable counts as unset.
  std::string url = env && *env ? env : kDefaultSatelliteDataUrl;
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (!url.starts_with("https://") && !is_loopback_http(url)) {
    log("[TLE] Satellite data address refused (https, or http to loopback only): " + excerpt(url));
    url = kDefaultSatelliteDataUrl;
  }
  s.base_url = std::move(url);
  return s;
}

// Pointers into value are gathered from either form and then checked together, so both forms obey
// the same rules. The array order is records, fetched_at, source and an optional epoch.
std::optional<TleCache> parse_tle_cache(std::string_view text) {
  auto value = parse_strict(text);
  if (!value) return std::nullopt;
  const json* records = nullptr;
  const json* fetched = nullptr;
  const json* source = nullptr;
  const json* epoch = nullptr;
  if (value->is_object()) {
    auto pick = [&](const char* key) -> const json* {
      auto it = value->find(key);
      return it == value->end() ? nullptr : &*it;
    };
    records = pick("records");
    fetched = pick("fetched_at");
    source = pick("source");
    epoch = pick("newest_epoch");
  } else if (value->is_array() && value->size() >= 3 && value->size() <= 4) {
    records = &(*value)[0];
    fetched = &(*value)[1];
    source = &(*value)[2];
    if (value->size() == 4) epoch = &(*value)[3];
  } else {
    return std::nullopt;
  }
  // is_number_unsigned accepts 0 or 1700 but refuses -1 and 1.5, so the conversion to uint64 below
  // loses nothing.
  if (!records || !records->is_array() || !fetched || !fetched->is_number_unsigned() || !source ||
      !source->is_string())
    return std::nullopt;
  // A missing or null epoch is allowed and means unknown; another type, such as a number, rejects
  // the whole cache.
  if (epoch && !epoch->is_null() && !epoch->is_string()) return std::nullopt;
  TleCache cache;
  // Moves the large array out instead of copying it. The cast is allowed because value itself is
  // not const. The move waits until the checks are done, and the other pointers refer to sibling
  // elements, which it leaves alone.
  cache.records = std::move(*const_cast<json*>(records));
  cache.fetched_at = fetched->get<std::uint64_t>();
  cache.source = source->get<std::string>();
  if (epoch && epoch->is_string()) cache.newest_epoch = epoch->get<std::string>();
  return cache;
}

std::string tle_cache_text(const TleCache& cache) {
  std::string out = "{\"records\":" + cache.records.dump() + ",\"fetched_at\":" + std::to_string(cache.fetched_at) +
                    ",\"source\":" + json(cache.source).dump() + ",\"newest_epoch\":";
  out += cache.newest_epoch ? json(*cache.newest_epoch).dump() : "null";
  out += '}';
  return out;
}

std::optional<TleMetadata> parse_tle_metadata(std::string_view text) {
  auto value = parse_strict(text);
  if (!value) return std::nullopt;
  const json* epoch = nullptr;
  const json* count = nullptr;
  if (value->is_object()) {
    auto e = value->find("newest_epoch");
    auto c = value->find("record_count");
    if (e != value->end()) epoch = &*e;
    if (c != value->end()) count = &*c;
  } else if (value->is_array() && value->size() == 2) {
    epoch = &(*value)[0];
    count = &(*value)[1];
  }
  // Both fields are required: metadata without an unsigned record_count counts as unreadable, and
  // the epoch stays unknown to fetch_locked.
  if (!epoch || !epoch->is_string() || !count || !count->is_number_unsigned()) return std::nullopt;
  return TleMetadata{epoch->get<std::string>(), count->get<std::uint64_t>()};
}

utils::Result<std::string> fetch_tle_data(const std::filesystem::path& app_data, std::uint64_t now_ms,
                                          const TleSettings& settings, const TleGet& get, const utils::LogSink& log) {
  // The lock is held across the transfers, so a waiting call can be delayed by both time limits of
  // the one before it, and then makes its own metadata check.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  return fetch_locked(app_data, now_ms, settings, get, log);
}

}  // namespace palox::tle
