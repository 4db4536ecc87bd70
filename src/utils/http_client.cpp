#include "utils/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace palox::utils {
namespace {

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returning less than was given stops the transfer with a write error.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* cap = static_cast<CurlBodyCap*>(user);
  const std::size_t n = size * count;
  if (cap->body->size() + n > cap->limit) {
    cap->too_large = true;
    return 0;
  }
  cap->body->append(data, n);
  return n;
}

HttpError too_large_error(CURL* c, std::size_t limit) {
  HttpError error;
  error.body_broken = true;
  error.too_large = true;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &error.status);
  error.text = "answer larger than " + std::to_string(limit) + " bytes";
  return error;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A failed transfer: once a final status has arrived, what failed was the body. A followed
// redirect's status is no answer of its own, so a failure after it is one of the request.
HttpError transfer_error(CURL* c, CURLcode rc, const char* error_buffer, bool follows_redirects) {
  HttpError error;
  error.text = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  const bool redirected = follows_redirects && status >= 300 && status < 400;
  if (status > 0 && !redirected) {
    error.body_broken = true;
    error.status = status;
  }
  return error;
}

HttpError setup_error(std::string text) {
  HttpError error;
  error.text = std::move(text);
  return error;
}

}  // namespace

void cap_curl_body(void* curl, CurlBodyCap& cap) {
  CURL* c = static_cast<CURL*>(curl);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &cap);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap.limit));
}

HttpResult http_get(const HttpRequest& request) {
  ensure_curl_initialised();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(setup_error("could not create a transfer handle"));

  HttpResponse response;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (grown == nullptr) return std::unexpected(setup_error("out of memory"));
    header_list.release();
    header_list.reset(grown);
  }

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  CurlBodyCap sink{&response.body, request.max_body};
  cap_curl_body(c, sink);
  if (header_list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());

  CURLcode rc = curl_easy_perform(c);
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) return std::unexpected(too_large_error(c, request.max_body));
  if (rc != CURLE_OK) return std::unexpected(transfer_error(c, rc, error_buffer, true));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

HttpResult http_post(const HttpRequest& request, const std::string& body) {
  ensure_curl_initialised();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(setup_error("could not create a transfer handle"));

  HttpResponse response;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  // An empty Expect keeps curl from waiting for a "100 Continue" before a large body.
  auto lines = request.headers;
  lines.emplace_back("Expect", "");
  for (const auto& [name, value] : lines) {
    std::string line = value.empty() ? name + ":" : name + ": " + value;
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (grown == nullptr) return std::unexpected(setup_error("out of memory"));
    header_list.release();
    header_list.reset(grown);
  }

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  CurlBodyCap sink{&response.body, request.max_body};
  cap_curl_body(c, sink);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());

  CURLcode rc = curl_easy_perform(c);
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) return std::unexpected(too_large_error(c, request.max_body));
  if (rc != CURLE_OK) return std::unexpected(transfer_error(c, rc, error_buffer, false));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace palox::utils
