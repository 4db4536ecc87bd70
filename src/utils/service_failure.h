#pragma once
// The one place where a failed exchange with a web service becomes words a user can act on.
// The library's own text (curl's, the JSON parser's) never reaches the user: it goes to the
// log line written beside the user's text.
#include <string>
#include <string_view>

#include "utils/http_client.h"
#include "utils/log.h"

namespace palox::utils {

// The user's sentence for a request that brought no whole answer; `service` names the other
// side as a user knows it ("weather service", "satellite-data service").
std::string http_failure_text(std::string_view service, const HttpError& error);
// The user's sentence for an answer that arrived but is not the service's document.
std::string unreadable_answer_text(std::string_view service);

// The user's sentence, after logging "<log_prefix><the library's text>" to `log`.
std::string report_http_failure(std::string_view service, const HttpError& error, std::string_view log_prefix,
                                const LogSink& log = stderr_log());
std::string report_unreadable_answer(std::string_view service, std::string_view library_text,
                                     std::string_view log_prefix, const LogSink& log = stderr_log());

}  // namespace palox::utils
