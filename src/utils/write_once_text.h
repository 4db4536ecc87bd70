#pragma once
// A text that is written once and read many times, from any thread.
#include <mutex>
#include <optional>
#include <string>

namespace palox::utils {

class WriteOnceText {
 public:
  bool set(std::string value);  // false when already set (the value stays)
  std::optional<std::string> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> value_;
};

}  // namespace palox::utils
