/*
 * One mutex covers both check and store, so of several racing setters at most one gets true.
 */
#include "utils/write_once_text.h"

namespace palox::utils {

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

}  // namespace palox::utils
