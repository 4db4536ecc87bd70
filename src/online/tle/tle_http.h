#pragma once
// The two GET requests of the satellite-data service: a connect limit of its own, a total
// limit per request and the program's user agent; a failure tells a time-out apart and
// whether an answer had begun (the status line was read) before the transfer broke.
#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "utils/result.h"

namespace palox::tle {

struct TleResponse {
  long status = 0;
  std::string body;
};

struct TransferFailure {
  bool timed_out = false;
  bool answer_started = false;  // a status arrived: the body was not read completely
  long status = 0;
  std::string text;
  bool too_large = false;  // the answer went past kTleAnswerLimit
};

using TleGet =
    std::function<std::expected<TleResponse, TransferFailure>(const std::string& url, std::chrono::milliseconds total)>;

inline constexpr const char* kTleUserAgent = "Palox/1.0";
inline constexpr std::chrono::milliseconds kTleConnectTimeout{15000};
// The whole constellation's elements are a few megabytes of JSON.
inline constexpr std::size_t kTleAnswerLimit = 32 * 1024 * 1024;

// The program's HTTP client with the service's rules; fails when that client cannot start.
utils::Result<TleGet> make_curl_tle_get();

// "503 Service Unavailable"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(long status);

}  // namespace palox::tle
