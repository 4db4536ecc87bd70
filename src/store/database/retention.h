#pragma once
// Deletes old rows that belong to no session, keeps the retention settings in two
// pseudo-rows of `sessions`, and runs the pass at start and once a day.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "store/database/database.h"

namespace palox::database {

inline constexpr std::string_view kRetentionConfigId = "__retention_config";
inline constexpr std::string_view kSessionRetentionConfigId = "__session_retention_config";
inline constexpr std::int32_t kDefaultRetentionDays = 14;
inline constexpr std::int32_t kDefaultSessionRetentionDays = 0;
inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr std::int64_t kRouterMetricsRetentionMs = 172'800'000;  // 48 hours, whatever the setting
inline constexpr std::chrono::seconds kDailyRetentionPeriod{86'400};

// The stored day counts; the default when the row is absent, unreadable or out of 32-bit range.
std::int32_t read_retention_days(Database& db);
std::int32_t read_retention_days(Connection& conn);  // the lock already held
std::int32_t read_session_retention_days(Database& db);

// Any count is stored; 0 or less switches the deletion off (session retention: keep all).
Status store_retention_days(Database& db, std::int32_t days);
Status store_session_retention_days(Database& db, std::int32_t days);

// One pass at `now_ms`: router metrics older than 48 h always go; with days >= 1 the
// unsessioned telemetry, ping and router rows and the `auto` sessions older than the
// cut-off go too. Answers the rows deleted (router metrics not counted).
Result<std::int64_t> apply_retention_at(Database& db, std::int32_t days, std::int64_t now_ms);
Result<std::int64_t> apply_retention(Database& db, std::int32_t days);

struct RetentionCleanup {
  std::int64_t deleted_rows = 0;
  std::uint64_t before_bytes = 0;
  std::uint64_t after_bytes = 0;
};
// A pass with the stored days, measuring the file before and after (sizes 0 without a file path).
Result<RetentionCleanup> run_retention_cleanup(Database& db, const std::optional<std::filesystem::path>& db_file);
std::string retention_cleanup_json(const RetentionCleanup& cleanup);

// Where the thread bodies get the handle from (get_database in the program).
using DatabaseSource = std::function<Result<std::shared_ptr<Database>>()>;

// A wait that another thread can cut short.
class StopSignal {
 public:
  // True when the whole period passed; false once stop() was called.
  bool wait_for(std::chrono::milliseconds period);
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopped_ = false;
};

// One pass now; a failure is one line on the log. No handle: nothing happens.
void run_startup_retention(const DatabaseSource& source, const LogSink& log);
// Waits one period, runs a pass, and again, until `wait_period` answers false.
void run_daily_retention(const DatabaseSource& source, const std::function<bool()>& wait_period, const LogSink& log);

}  // namespace palox::database
