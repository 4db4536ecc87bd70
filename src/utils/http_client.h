#pragma once
// The program's one HTTP client (libcurl), blocking: every base address is a setting of its
// caller, and each request carries its own rules (method, redirects, limits, headers).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.h"

namespace palox::utils {

// The largest answer of a JSON web service that is read; past it the transfer stops.
inline constexpr std::size_t kJsonAnswerLimit = 4 * 1024 * 1024;

enum class HttpMethod { Get, Post };

// A piece of an answer's body as it arrives, with the answer's status and announced length.
struct HttpBodyPiece {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::string_view bytes;
};
// Takes the body in place of HttpResponse::body; a failure stops the transfer with its text.
using HttpBodySink = std::function<Status(const HttpBodyPiece& piece)>;

struct HttpRequest {
  std::string url;
  std::chrono::milliseconds timeout{10000};  // whole request, connect included; 0: none
  std::vector<std::pair<std::string, std::string>> headers;  // an empty value removes the header
  std::size_t max_body = kJsonAnswerLimit;  // over it the transfer stops (an announced length before any byte)
  HttpMethod method = HttpMethod::Get;
  std::string body;                  // sent as is with POST; a header names its type
  long max_redirects = 5;            // 0: a 3xx is an answer like any other status
  bool redirect_https_only = false;  // a redirect to anything but https fails the request
  std::chrono::milliseconds connect_timeout{0};  // 0: only the whole request's limit
  std::chrono::seconds stall_after{0};           // under 1 byte/s for this long fails; 0: never
  std::string user_agent;                        // none sent when empty
  bool accept_compressed = true;                 // ask for (and decode) compressed bodies
  HttpBodySink sink;                             // when set, the body goes here
};

struct HttpResponse {
  long status = 0;
  std::string body;  // empty when a sink took it
  std::optional<std::uint64_t> content_length;
};

// A request that brought no whole answer: none at all (no connection, resolution, TLS, the
// time limit before a status arrived, a refused redirect), or a status whose body broke off
// (cut short, the time limit while reading, a body that does not decode, the sink's failure).
// The caller decides what either means.
struct HttpError {
  bool body_broken = false;
  long status = 0;  // the last status that arrived, a followed redirect's included; 0 for none
  std::string text;
  bool too_large = false;  // the body went past the request's `max_body` (body_broken too)
  bool timed_out = false;  // a time limit or the stall limit ended it
};

using HttpResult = std::expected<HttpResponse, HttpError>;

// Any HTTP status with its whole body is a response.
HttpResult http_request(const HttpRequest& request);

// Whether the client can work at all (libcurl's start-up); the error is libcurl's text.
Status http_client_ready();

}  // namespace palox::utils
