/*
 * Runs one blocking libcurl transfer per call, on a handle of its own. http_request makes sure
 * libcurl has started, turns the request's rules into options and lets curl_easy_perform hand the
 * body to on_body piece by piece. on_body feeds the sink or gathers the response body, and notes
 * in a Transfer why it stopped. transfer_error joins that note with curl's result code to tell a
 * failed request from a broken body.
 */
#include "utils/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace palox::utils {
namespace {

// The start-up runs once even when several threads arrive together. Its result is kept, so a
// failed start is reported again on later calls and not retried.
CURLcode curl_started() {
  static std::once_flag once;
  static CURLcode init = CURLE_OK;
  std::call_once(once, [] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return init;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

long status_of(CURL* c) {
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::optional<std::uint64_t> announced_length(CURL* c) {
  // curl reports -1 when the server announced no length; 0 is a real length, that of an empty
  // body.
  curl_off_t length = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

// Links http_request with on_body through curl's user pointer. The pointers are borrowed from
// http_request's frame, which outlives the transfer because curl_easy_perform blocks.
struct Transfer {
  CURL* curl = nullptr;
  const HttpRequest* request = nullptr;
  std::string* body = nullptr;
  std::size_t received = 0;
  bool too_large = false;
  std::optional<std::string> sink_error;
};

// Returning less than was given stops the transfer with a write error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The limit is tested before the piece is taken: with max_body 10 and 8 bytes received, a piece
  // of 3 is refused whole and the body stays at 8. The bytes counted are those after
  // decompression, so a small compressed answer can still go over.
  if (t->received + n > t->request->max_body) {
    t->too_large = true;
    return 0;
  }
  t->received += n;
  if (!t->request->sink) {
    t->body->append(data, n);
    return n;
  }
  const HttpBodyPiece piece{status_of(t->curl), announced_length(t->curl), std::string_view(data, n)};
  if (auto taken = t->request->sink(piece); !taken) {
    // Kept here because curl itself would report just a write error, without the sink's reason.
    t->sink_error = std::move(taken).error();
    return 0;
  }
  return n;
}

HttpError setup_error(std::string text) {
  HttpError error;
  error.text = std::move(text);
  return error;
}

// A failed transfer: once a final status has arrived, what failed was the body. A followed
// redirect's status is no answer of its own, so a failure after it is one of the request.
HttpError transfer_error(CURL* c, CURLcode rc, const char* error_buffer, const Transfer& t) {
  HttpError error;
  error.status = status_of(c);
  // Two ways lead here: on_body saw too many bytes, which curl reports as a write error, or curl
  // refused an announced length before on_body ran. Testing this first gives both the same text.
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    error.body_broken = true;
    error.too_large = true;
    error.text = "answer larger than " + std::to_string(t.request->max_body) + " bytes";
    return error;
  }
  error.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
  if (t.sink_error) {
    error.body_broken = true;
    error.text = *t.sink_error;
    return error;
  }
  error.text = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
  // With max_redirects 5, a 302 followed by a refused connection leaves status 302 and body_broken
  // false. With max_redirects 0 the 302 is the answer itself, so a break in its body sets
  // body_broken.
  const bool redirected = t.request->max_redirects > 0 && error.status >= 300 && error.status < 400;
  error.body_broken = error.status > 0 && !redirected;
  return error;
}

}  // namespace

Status http_client_ready() {
  if (const CURLcode init = curl_started(); init != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(init)));
  return {};
}

HttpResult http_request(const HttpRequest& request) {
  if (auto ready = http_client_ready(); !ready) return std::unexpected(setup_error(std::move(ready).error()));
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(setup_error("could not create a transfer handle"));

  const bool post = request.method == HttpMethod::Post;
  auto lines = request.headers;
  // An empty Expect keeps curl from waiting for a "100 Continue" before a large body.
  if (post) lines.emplace_back("Expect", "");
  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  for (const auto& [name, value] : lines) {
    const std::string line = value.empty() ? name + ":" : name + ": " + value;
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (grown == nullptr) return std::unexpected(setup_error("out of memory"));
    // Appending to a list that has entries returns the same head, so ownership is let go first;
    // reset alone would free the list that grown points to. When appending fails, header_list
    // still owns the old entries and frees them on return.
    header_list.release();
    header_list.reset(grown);
  }

  CURL* c = curl.get();
  // Zeroed so that transfer_error can tell an unwritten buffer from a message and fall back to
  // curl's general text for the code.
  char error_buffer[CURL_ERROR_SIZE] = {};
  HttpResponse response;
  Transfer transfer{c, &request, &response.body};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  if (post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl keeps this pointer and does not copy the body, so the request must stay unchanged until
    // the transfer ends. The explicit size below lets the body hold NUL bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (request.stall_after.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_after.count()));
  }
  // Keeps curl from using signals for its time limits, which would act on the whole process and is
  // unfit for several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  if (request.max_redirects > 0) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.redirect_https_only ? "https" : "http,https");
  } else {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (request.accept_compressed) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
  if (header_list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK || transfer.too_large) return std::unexpected(transfer_error(c, rc, error_buffer, transfer));
  response.status = status_of(c);
  response.content_length = announced_length(c);
  return response;
}

}  // namespace palox::utils
