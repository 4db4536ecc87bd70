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

// GET; the error is the transfer's failure text (no connection, resolution, TLS, time limit).
// Any HTTP status is a response: the caller decides what a status means.
std::expected<HttpResponse, std::string> http_get(const HttpRequest& request);

// POST of `body` as is (the request's headers name its type); redirects are not followed, so
// a 3xx is a response like any other status.
std::expected<HttpResponse, std::string> http_post(const HttpRequest& request, const std::string& body);

}  // namespace palox::utils
