#pragma once
// Fetches the update feed and the update package over HTTP, the package in chunks with
// its announced length, so that the page can show the progress.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "utils/result.h"

namespace palox::updater {

struct FeedAnswer {
  long status = 0;
  std::string body;
};

// The feed is a short JSON document; a package is the whole program with its front end.
inline constexpr std::size_t kFeedLimit = 1024 * 1024;
inline constexpr std::size_t kPackageLimit = 512 * 1024 * 1024;

// GET asking for application/json; any status is an answer. A body past kFeedLimit fails.
utils::Result<FeedAnswer> fetch_feed(const std::string& url, std::chrono::milliseconds timeout);

struct DownloadEvents {
  // Once, before the first chunk: the Content-Length, when the server gave one.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
};

// GET asking for application/octet-stream; the whole body, or the failure (a status other
// than 2xx included, a body past `max_bytes`). No time limit on the transfer, only on
// connecting and on a stall.
utils::Result<std::vector<std::uint8_t>> download_package(const std::string& url, const DownloadEvents& events,
                                                          std::size_t max_bytes = kPackageLimit);

}  // namespace palox::updater
