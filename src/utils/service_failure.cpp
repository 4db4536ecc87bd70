#include "utils/service_failure.h"

namespace palox::utils {
namespace {

std::string with(std::string_view head, std::string_view service, std::string_view tail) {
  std::string out(head);
  out += service;
  out += tail;
  return out;
}

}  // namespace

std::string http_failure_text(std::string_view service, const HttpError& error) {
  if (error.too_large)
    return with("The ", service, " sent more data than expected, so the transfer was stopped. Try again later.");
  if (error.body_broken) {
    if (error.timed_out)
      return with("The ", service, " stopped sending before its answer was complete. Try again later.");
    return with("The connection to the ", service, " broke off before its answer was complete. Try again.");
  }
  if (error.timed_out) return with("The ", service, " did not answer in time. Try again later.");
  return with("The ", service, " could not be reached. Check the internet connection and try again.");
}

std::string unreadable_answer_text(std::string_view service) {
  return with("The ", service, " sent an answer that could not be read.");
}

std::string report_http_failure(std::string_view service, const HttpError& error, std::string_view log_prefix,
                                const LogSink& log) {
  if (log) log(std::string(log_prefix) + error.text);
  return http_failure_text(service, error);
}

std::string report_unreadable_answer(std::string_view service, std::string_view library_text,
                                     std::string_view log_prefix, const LogSink& log) {
  if (log) log(std::string(log_prefix) + std::string(library_text));
  return unreadable_answer_text(service);
}

}  // namespace palox::utils
