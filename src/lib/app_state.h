#pragma once
// Process-wide values set during start-up and read by the shell commands.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace palox::lib {

// A text that is written once and read many times.
class WriteOnceText {
 public:
  bool set(std::string value);  // false when already set (the value stays)
  std::optional<std::string> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> value_;
};

struct AppState {
  WriteOnceText secret_service_name;
  std::atomic<bool> hidden_launch{false};
  std::atomic<bool> minimise_to_tray{false};
};

// The one record of the process.
AppState& app_state();

}  // namespace palox::lib
