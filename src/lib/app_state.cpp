/*
 * Implements the write-once text, whose mutex lets threads set and read it concurrently, and the
 * state record, built on first use.
 */
#include "lib/app_state.h"

namespace palox::lib {

bool WriteOnceText::set(std::string value) {
  std::lock_guard lock(mutex_);
  if (value_) return false;
  value_ = std::move(value);
  return true;
}

std::optional<std::string> WriteOnceText::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

AppState& app_state() {
  static AppState state;
  return state;
}

}  // namespace palox::lib
