#pragma once
// Fetches the update feed and the update package over HTTP, the package in chunks with
// its announced length, so that the page can show the progress. The package goes to a file
// as it arrives: memory holds one chunk, whatever its size.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "utils/log.h"
#include "utils/result.h"

namespace palox::updater {

struct FeedAnswer {
  long status = 0;
  std::string body;
};

// The feed is a short JSON document; a package is the whole program with its front end.
inline constexpr std::size_t kFeedLimit = 1024 * 1024;
inline constexpr std::size_t kPackageLimit = 512 * 1024 * 1024;

// GET asking for application/json; any status is an answer. A failure (a body past kFeedLimit
// included) is the user's text; the library's goes to `log`.
utils::Result<FeedAnswer> fetch_feed(const std::string& url, std::chrono::milliseconds timeout,
                                     const utils::LogSink& log = utils::stderr_log());

// What the user reads when the package cannot be written in `folder` (a full disk, no rights).
std::string package_save_failure(const std::filesystem::path& folder, const std::string& why);

struct DownloadEvents {
  // Once, before the first chunk: the Content-Length, when the server gave one.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
};

// GET asking for application/octet-stream into `file`, a new file (never an existing one or a
// link); answers the bytes written. On any failure (a status other than 2xx, a body past
// `max_bytes`, a transfer cut short, a full disk) the file is removed and the error is the
// user's text, the library's going to `log`. No time limit on the transfer, only on connecting
// and on a stall.
utils::Result<std::uint64_t> download_package(const std::string& url, const DownloadEvents& events,
                                              const std::filesystem::path& file,
                                              std::size_t max_bytes = kPackageLimit,
                                              const utils::LogSink& log = utils::stderr_log());

}  // namespace palox::updater
