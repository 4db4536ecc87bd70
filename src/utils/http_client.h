#pragma once
// A small blocking HTTP client (libcurl) for the web services; every base address is a setting
// of its caller, every request has its own time limit.
#include <chrono>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace palox::utils {

struct HttpRequest {
  std::string url;
  std::chrono::milliseconds timeout{10000};  // whole request, connect included
  std::vector<std::pair<std::string, std::string>> headers;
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
};

using HttpResult = std::expected<HttpResponse, HttpError>;

// GET, following redirects. Any HTTP status with its whole body is a response.
HttpResult http_get(const HttpRequest& request);

// POST of `body` as is (the request's headers name its type); redirects are not followed, so
// a 3xx is a response like any other status.
HttpResult http_post(const HttpRequest& request, const std::string& body);

}  // namespace palox::utils
