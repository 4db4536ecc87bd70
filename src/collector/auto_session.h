#pragma once
// Automatic sessions: while the control record asks for them and no manual session is set,
// one session per terminal and local calendar day, closed with its sample count when the
// day or the terminal changes.
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "collector/collector_state.h"
#include "collector/ports.h"
#include "store/database/sessions.h"
#include "utils/log.h"

namespace palox::collector {

struct LocalDate {
  int year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  auto operator<=>(const LocalDate&) const = default;
};

// The local calendar date of an instant (ms since the epoch).
using LocalCalendar = std::function<LocalDate(std::int64_t epoch_ms)>;
LocalDate system_local_date(std::int64_t epoch_ms);

// "auto_2026-03-05_<device>".
std::string auto_session_id(const LocalDate& date, std::string_view device_id);
// "5 March 2026".
std::string auto_session_name(const LocalDate& date);

// The store operations of the automatic sessions; every one takes the database lock itself.
class AutoSessionStore {
 public:
  virtual ~AutoSessionStore() = default;
  virtual bool ready() = 0;
  virtual Result<bool> session_exists(std::string_view id) = 0;
  virtual Status insert_session(const database::SessionRow& row) = 0;
  virtual Status update_session(std::string_view id, const database::SessionUpdate& update) = 0;
  virtual Result<std::int64_t> count_samples(std::string_view session_id) = 0;
};

// The process-wide database.
class DatabaseAutoSessionStore final : public AutoSessionStore {
 public:
  bool ready() override;
  Result<bool> session_exists(std::string_view id) override;
  Status insert_session(const database::SessionRow& row) override;
  Status update_session(std::string_view id, const database::SessionUpdate& update) override;
  Result<std::int64_t> count_samples(std::string_view session_id) override;
};

struct AutoSessionDeps {
  CollectorState& state;
  const Clock& clock;
  std::shared_ptr<AutoSessionStore> store;  // default: the process-wide database
  LocalCalendar calendar;                   // default: the system's local time
  // Runs the job once every sample buffered so far is stored, so a closing count includes the
  // session's last samples; none: at once.
  std::function<void(std::function<void()> job)> after_writes;
  utils::LogSink log = utils::stderr_log();
};

class AutoSessions {
 public:
  static constexpr auto kRetry = std::chrono::seconds(5);

  explicit AutoSessions(AutoSessionDeps deps);
  // One step of a tick; does nothing unless the control record's flag is set.
  void step(Instant tick_start);

 private:
  void close(const std::string& id);
  bool open(const std::string& id, const LocalDate& today, const std::string& device);

  AutoSessionDeps deps_;
  std::optional<LocalDate> day_;
  std::string device_;
  std::optional<Instant> retry_at_;
};

}  // namespace palox::collector
