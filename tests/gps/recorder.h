/*
 * Stores in memory what a source publishes through its GpsHooks, so that a test can block until
 * something arrives and then inspect it. The hooks write under one mutex, on whichever thread the
 * source calls them. The fix and event hooks also wake the waiters, who test their condition again
 * under the same lock. The accessors return copies, so a test can read them while the source goes
 * on publishing.
 */
#pragma once
// Hooks that record what a source publishes, for tests that wait for it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gps/gps_hooks.h"

namespace palox::gps::testing {

struct StoredFix {
  double lat, lon;
  std::optional<double> alt;
};

class Recorder {
 public:
  // The closures keep a bare this, so the recorder must outlive each copy of the hooks. The active
  // flag and the reset counter wake nobody: a wait on them sees a change at the next fix or event,
  // or at the timeout.
  GpsHooks hooks() {
    GpsHooks h;
    h.store_external_fix = [this](double lat, double lon, std::optional<double> alt) {
      std::lock_guard lock(mutex_);
      fixes_.push_back({lat, lon, alt});
      cv_.notify_all();
    };
    h.set_external_active = [this](bool active) {
      std::lock_guard lock(mutex_);
      active_ = active;
    };
    h.reset_gps_failures = [this] {
      std::lock_guard lock(mutex_);
      ++failure_resets_;
    };
    h.emit = [this](std::string_view event, const nlohmann::json& payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), payload);
      cv_.notify_all();
    };
    return h;
  }

  // Waits until pred (called under the lock) holds; false after the timeout.
  bool wait(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, pred);
  }
  bool wait_event(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait([&] { return count_locked(name) > 0; }, timeout);
  }
  std::vector<nlohmann::json> events(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& [n, p] : events_)
      if (n == name) out.push_back(p);
    return out;
  }
  std::vector<StoredFix> fixes() {
    std::lock_guard lock(mutex_);
    return fixes_;
  }
  std::optional<bool> active() {
    std::lock_guard lock(mutex_);
    return active_;
  }
  int failure_resets() {
    std::lock_guard lock(mutex_);
    return failure_resets_;
  }
  // Takes no lock, because wait() calls its predicate with the mutex held. The mutex is not
  // recursive, so a predicate must not use events() or another locking accessor.
  std::size_t count_locked(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& e : events_)
      if (e.first == name) ++n;
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
  std::vector<StoredFix> fixes_;
  // Empty until the hook is first called, which keeps "never set" apart from "set to false".
  std::optional<bool> active_;
  int failure_resets_ = 0;
};

// "$" + body + "*" + the right checksum.
inline std::string nmea(const std::string& body) {
  unsigned sum = 0;
  // XOR of the bytes between "$" and "*": "AB" gives 0x41 ^ 0x42 = 0x03, written "03". The cast
  // stops a byte above 0x7F from being sign-extended, which would put sum >> 4 beyond the 16
  // digits.
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  static const char* hex = "0123456789ABCDEF";
  return "$" + body + "*" + hex[sum >> 4] + hex[sum & 15];
}

}  // namespace palox::gps::testing
