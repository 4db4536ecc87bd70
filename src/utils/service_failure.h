#pragma once
// The one place where a failed exchange with a web service becomes a kind of failure that the
// page words in the user's language. The kind travels as a token "[failure:<kind>]" after the
// failed step's own prefix ("Request failed: "); the library's own text (curl's, the JSON
// parser's) never reaches the user: it goes to the log line written beside it.
#include <string>
#include <string_view>

#include "utils/http_client.h"
#include "utils/log.h"

namespace palox::utils {

enum class ServiceFailure {
  Unreachable,  // no answer at all: no connection, resolution, TLS, a refused redirect
  TimedOut,     // the time limit before an answer arrived
  CutOff,       // the connection broke off while the answer arrived
  Stalled,      // the time limit (or the stall limit) while the answer arrived
  TooLarge,     // the answer went past its size limit
  Unreadable,   // an answer arrived but is not the service's document
};

// "[failure:unreachable]", "[failure:timed-out]", ...
std::string failure_token(ServiceFailure kind);
ServiceFailure http_failure_kind(const HttpError& error);

// The token for a request that brought no whole answer.
std::string http_failure_text(const HttpError& error);

// The token, after logging "<log_prefix><the library's text>" to `log`.
std::string report_http_failure(const HttpError& error, std::string_view log_prefix, const LogSink& log = stderr_log());
std::string report_unreadable_answer(std::string_view library_text, std::string_view log_prefix,
                                     const LogSink& log = stderr_log());

}  // namespace palox::utils
