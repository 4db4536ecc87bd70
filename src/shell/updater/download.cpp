#include "shell/updater/download.h"

#include "utils/http_client.h"

namespace palox::updater {
namespace {

// The feed's and the package's shared rules: redirects stay on HTTPS unless the first address
// was a permitted plain one, and bodies come as they are stored.
utils::HttpRequest updater_request(const std::string& url, const char* accept, std::size_t limit) {
  utils::HttpRequest request;
  request.url = url;
  request.headers = {{"Accept", accept}};
  request.max_body = limit;
  request.redirect_https_only = true;
  request.user_agent = "palox-updater";
  request.accept_compressed = false;
  return request;
}

}  // namespace

utils::Result<FeedAnswer> fetch_feed(const std::string& url, std::chrono::milliseconds timeout) {
  auto request = updater_request(url, "application/json", kFeedLimit);
  request.timeout = timeout;
  auto answer = utils::http_request(request);
  if (!answer) return std::unexpected(std::move(answer.error().text));
  return FeedAnswer{answer->status, std::move(answer->body)};
}

utils::Result<std::vector<std::uint8_t>> download_package(const std::string& url, const DownloadEvents& events,
                                                          std::size_t max_bytes) {
  std::vector<std::uint8_t> bytes;
  bool started = false;
  const auto start = [&](std::optional<std::uint64_t> length) {
    if (started) return;
    started = true;
    if (events.started) events.started(length);
  };
  auto request = updater_request(url, "application/octet-stream", max_bytes);
  request.timeout = std::chrono::milliseconds(0);
  request.connect_timeout = std::chrono::seconds(30);
  // A transfer slower than 1 byte/s for 60 s has stalled.
  request.stall_after = std::chrono::seconds(60);
  request.sink = [&](const utils::HttpBodyPiece& piece) -> utils::Status {
    if (piece.status < 200 || piece.status > 299) return {};  // an error page is not the package
    start(piece.content_length);
    bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
    if (events.progress) events.progress(piece.bytes.size());
    return {};
  };
  auto answer = utils::http_request(request);
  if (!answer) return std::unexpected(std::move(answer.error().text));
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected("Download request failed with status: " + std::to_string(answer->status));
  start(answer->content_length);  // an empty body still starts and finishes
  return bytes;
}

}  // namespace palox::updater
