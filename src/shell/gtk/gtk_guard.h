#pragma once
// The one catch at each GTK entry that runs program code (signal handlers, idle tasks, the
// script-message and scheme handlers): an exception must not unwind into GTK's C frames.
#include <exception>
#include <string>
#include <string_view>

#include "utils/log.h"

namespace palox::shell {

// Runs fn; an exception is logged as "[Shell] <where> failed: …". The text of the exception,
// or empty when fn returned normally.
template <typename Fn>
std::string run_guarded(std::string_view where, Fn&& fn) noexcept {
  std::string failure;
  try {
    fn();
    return {};
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  try {
    utils::log_line("[Shell] " + std::string(where) + " failed: " + failure);
  } catch (...) {
  }
  return failure.empty() ? std::string("unknown exception") : failure;
}

}  // namespace palox::shell
