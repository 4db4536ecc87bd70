#include "shell/updater/download.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace palox::updater {
namespace {

void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  CURL* curl = nullptr;
  const DownloadEvents* events = nullptr;
  bool started = false;
  std::vector<std::uint8_t>* bytes = nullptr;
  std::string* text = nullptr;
  std::size_t limit = 0;
  bool too_large = false;

  void start() {
    if (started) return;
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (events != nullptr && events->started)
      events->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Returning less than was given stops the transfer.
  if (t->text != nullptr) {
    if (t->text->size() + n > t->limit) {
      t->too_large = true;
      return 0;
    }
    t->text->append(data, n);
    return n;
  }
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return n;  // an error page is not the package
  if (t->bytes->size() + n > t->limit) {
    t->too_large = true;
    return 0;
  }
  t->start();
  t->bytes->insert(t->bytes->end(), data, data + n);
  if (t->events != nullptr && t->events->progress) t->events->progress(n);
  return n;
}

std::expected<long, std::string> perform(CURL* c, const char* accept, Transfer& transfer) {
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, accept));
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Redirects stay on HTTPS unless the first address was a permitted plain one.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "palox-updater");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.limit));
  const CURLcode rc = curl_easy_perform(c);
  if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected("answer larger than " + std::to_string(transfer.limit) + " bytes");
  if (rc != CURLE_OK)
    return std::unexpected(error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

std::expected<FeedAnswer, std::string> fetch_feed(const std::string& url, std::chrono::milliseconds timeout) {
  ensure_curl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("could not create a transfer handle"));
  FeedAnswer answer;
  Transfer transfer{curl.get(), nullptr, false, nullptr, &answer.body, kFeedLimit};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  auto status = perform(curl.get(), "Accept: application/json", transfer);
  if (!status) return std::unexpected(status.error());
  answer.status = *status;
  return answer;
}

std::expected<std::vector<std::uint8_t>, std::string> download_package(const std::string& url, const DownloadEvents& events,
                                                                       std::size_t max_bytes) {
  ensure_curl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("could not create a transfer handle"));
  std::vector<std::uint8_t> bytes;
  Transfer transfer{curl.get(), &events, false, &bytes, nullptr, max_bytes};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  // A transfer slower than 1 byte/s for 60 s has stalled.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  auto status = perform(curl.get(), "Accept: application/octet-stream", transfer);
  if (!status) return std::unexpected(status.error());
  if (*status < 200 || *status > 299) return std::unexpected("Download request failed with status: " + std::to_string(*status));
  transfer.start();  // an empty body still starts and finishes
  return bytes;
}

}  // namespace palox::updater
