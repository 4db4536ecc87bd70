/*
 * Performs the GET requests through libcurl and words HTTP statuses for messages.
 * make_curl_tle_get must succeed first, because it initialises the library; the function it
 * returns then creates and frees a handle of its own for a request, so calls share no connection
 * state. A response comes back for any completed HTTP exchange, including a 404 or 503, and
 * judging the status is left to the caller.
 */
#include "online/tle/tle_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "utils/http_client.h"

namespace palox::tle {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

std::expected<TleResponse, TransferFailure> curl_get(const std::string& url, std::chrono::milliseconds total) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(TransferFailure{false, false, 0, "could not create a transfer handle"});
  TleResponse response;
  // Starts empty, so that the failure branch below can tell whether curl wrote a message.
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // curl_easy_setopt is variadic and reads numeric options as long, hence the L suffixes and the
  // casts of the millisecond counts.
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kTleUserAgent);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kTleConnectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  // Keeps curl from using signals for time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // The first address may be plain http, but a redirect must lead to https; one to http ends the
  // transfer with an error.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  utils::CurlBodyCap cap{&response.body, kTleAnswerLimit};
  utils::cap_curl_body(c, cap);
  const CURLcode rc = curl_easy_perform(c);
  // Read before rc is examined, because a failed transfer may still have received a status. It is
  // 0 when no status line arrived, and answer_started is derived from that.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  if (cap.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(TransferFailure{false, true, response.status,
                                           "answer larger than " + std::to_string(kTleAnswerLimit) + " bytes"});
  }
  if (rc != CURLE_OK) {
    TransferFailure failure;
    failure.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
    failure.answer_started = response.status != 0;
    failure.status = response.status;
    // curl's detailed message is preferred, with the general text for the code when the buffer is
    // still empty.
    failure.text = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
    return std::unexpected(std::move(failure));
  }
  return response;
}

}  // namespace

std::expected<TleGet, std::string> make_curl_tle_get() {
  static std::once_flag once;
  static CURLcode init = CURLE_OK;
  // Global initialisation runs once even when several threads arrive together. Its result is kept,
  // so a failure is reported again on later calls and not retried.
  std::call_once(once, [] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(init)));
  return TleGet(curl_get);
}

std::string status_text(long status) {
  static constexpr std::pair<long, const char*> kPhrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"}};
  // A linear search is enough for this short table. 503 gives "503 Service Unavailable", while 425
  // has no entry and gets the unknown text.
  for (const auto& [code, phrase] : kPhrases)
    if (code == status) return std::to_string(status) + " " + phrase;
  return std::to_string(status) + " <unknown status code>";
}

}  // namespace palox::tle
