/*
 * Sorts a failed HTTP exchange into one kind by its flags and turns that kind into a token, while
 * the library's own text goes only to the log.
 */
#include "utils/service_failure.h"

namespace palox::utils {

std::string failure_token(ServiceFailure kind) {
  // Stays in place for a value outside the enumerators, which no case would catch.
  const char* name = "unreachable";
  switch (kind) {
    case ServiceFailure::Unreachable: name = "unreachable"; break;
    case ServiceFailure::TimedOut: name = "timed-out"; break;
    case ServiceFailure::CutOff: name = "cut-off"; break;
    case ServiceFailure::Stalled: name = "stalled"; break;
    case ServiceFailure::TooLarge: name = "too-large"; break;
    case ServiceFailure::Unreadable: name = "unreadable"; break;
  }
  return std::string("[failure:") + name + "]";
}

ServiceFailure http_failure_kind(const HttpError& error) {
  // The order decides when several flags are set: size wins over the rest, and a broken body with
  // timed_out gives Stalled, where timed_out alone gives TimedOut.
  if (error.too_large) return ServiceFailure::TooLarge;
  if (error.body_broken) return error.timed_out ? ServiceFailure::Stalled : ServiceFailure::CutOff;
  if (error.timed_out) return ServiceFailure::TimedOut;
  return ServiceFailure::Unreachable;
}

std::string http_failure_text(const HttpError& error) { return failure_token(http_failure_kind(error)); }

std::string report_http_failure(const HttpError& error, std::string_view log_prefix, const LogSink& log) {
  // An empty sink skips the logging; the token is returned either way.
  if (log) log(std::string(log_prefix) + error.text);
  return http_failure_text(error);
}

std::string report_unreadable_answer(std::string_view library_text, std::string_view log_prefix, const LogSink& log) {
  if (log) log(std::string(log_prefix) + std::string(library_text));
  return failure_token(ServiceFailure::Unreadable);
}

}  // namespace palox::utils
