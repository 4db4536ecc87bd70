#pragma once
// A small blocking HTTP client (libcurl) for the web services; every base address is a setting
// of its caller, every request has its own time limit.
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace palox::utils {

// The largest answer of a JSON web service that is read; past it the transfer stops.
inline constexpr std::size_t kJsonAnswerLimit = 4 * 1024 * 1024;

struct HttpRequest {
  std::string url;
  std::chrono::milliseconds timeout{10000};  // whole request, connect included
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t max_body = kJsonAnswerLimit;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// A request that brought no whole answer: none at all (no connection, resolution, TLS, the
// time limit before a status arrived), or a status whose body broke off (cut short, the time
// limit while reading, a body that does not decode). The caller decides what either means.
struct HttpError {
  bool body_broken = false;
  long status = 0;  // the status that arrived, when the body broke off
  std::string text;
  bool too_large = false;  // the body went past the request's `max_body` (body_broken too)
};

using HttpResult = std::expected<HttpResponse, HttpError>;

// For the callers that drive libcurl themselves: appends the body of transfer `curl` (a CURL*)
// to `body` and stops the transfer with a write error once it would pass `limit` bytes; an
// announced length past the limit is refused before any byte is read.
struct CurlBodyCap {
  std::string* body = nullptr;
  std::size_t limit = kJsonAnswerLimit;
  bool too_large = false;
};
void cap_curl_body(void* curl, CurlBodyCap& cap);

// GET, following redirects. Any HTTP status with its whole body is a response.
HttpResult http_get(const HttpRequest& request);

// POST of `body` as is (the request's headers name its type); redirects are not followed, so
// a 3xx is a response like any other status.
HttpResult http_post(const HttpRequest& request, const std::string& body);

}  // namespace palox::utils
