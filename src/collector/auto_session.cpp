/*
 * Keeps one recording session per local day and device while the auto-session switch is on. Each
 * step compares the day, device and shared session id with what was last established; on a change
 * it closes the old automatic session and creates or resumes the one for today. The shared session
 * id is also where a manual session shows up, and step then stands back. Store and calendar can be
 * passed in, with the database and the system's local time as defaults.
 */
#include "collector/auto_session.h"

#include <ctime>

#include "collector/text_format.h"
#include "store/database/database.h"

namespace palox::collector {
namespace {

constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};

// Asked for anew by each store method, so a database that opens later is picked up without
// rebuilding the store.
Result<std::shared_ptr<database::Database>> database_handle() { return database::current_database(); }

}  // namespace

LocalDate system_local_date(std::int64_t epoch_ms) {
  // Division truncates toward zero, so a negative time with a remainder is moved down one second:
  // -1 ms becomes second -1, while -1000 ms stays at -1.
  const std::time_t seconds = static_cast<std::time_t>(epoch_ms / 1000 - (epoch_ms % 1000 < 0 ? 1 : 0));
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  return {local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday)};
}

// The same day and device give the same id, which lets a restarted program find its session again.
// Month 3, day 7 is padded to 03-07. step knows automatic sessions by the "auto_" prefix, so the
// two must change together.
std::string auto_session_id(const LocalDate& d, std::string_view device_id) {
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02u-%02u", d.year, d.month, d.day);
  return "auto_" + std::string(date) + "_" + std::string(device_id);
}

std::string auto_session_name(const LocalDate& d) {
  const std::string_view month = d.month >= 1 && d.month <= 12 ? kMonths[d.month - 1] : std::string_view("?");
  return std::to_string(d.day) + " " + std::string(month) + " " + std::to_string(d.year);
}

bool DatabaseAutoSessionStore::ready() { return database_handle().has_value(); }

Result<bool> DatabaseAutoSessionStore::session_exists(std::string_view id) {
  PALOX_TRY_ASSIGN(const auto db, database_handle());
  PALOX_TRY_ASSIGN(const auto row, database::get_session(*db, id));
  return row.has_value();
}

Status DatabaseAutoSessionStore::insert_session(const database::SessionRow& row) {
  PALOX_TRY_ASSIGN(const auto db, database_handle());
  return database::insert_session(*db, row);
}

Status DatabaseAutoSessionStore::update_session(std::string_view id, const database::SessionUpdate& update) {
  PALOX_TRY_ASSIGN(const auto db, database_handle());
  return database::update_session_fields(*db, id, update);
}

Result<std::int64_t> DatabaseAutoSessionStore::count_samples(std::string_view session_id) {
  PALOX_TRY_ASSIGN(const auto db, database_handle());
  return db->with_connection([&](database::Connection& conn) -> Result<std::int64_t> {
    PALOX_TRY_ASSIGN(auto stmt, conn.cached("SELECT COUNT(*) FROM vozedudoz_samples WHERE session_id = ?1"));
    PALOX_TRY(stmt->bind_text(1, session_id));
    PALOX_TRY_ASSIGN(const bool row, stmt->step());
    if (!row) return 0;
    return stmt->integer(0);
  });
}

AutoSessions::AutoSessions(AutoSessionDeps deps) : deps_(std::move(deps)) {
  if (!deps_.store) deps_.store = std::make_shared<DatabaseAutoSessionStore>();
  if (!deps_.calendar) deps_.calendar = system_local_date;
}

void AutoSessions::step(Instant tick_start) {
  // Switching off only stops this work; a session already open is not closed here.
  if (!deps_.state.auto_session.load()) return;
  const LocalDate today = deps_.calendar(deps_.clock.now_ms());
  const std::string device = deps_.state.device_id.get();
  const std::optional<std::string> current = deps_.state.session_id.get();
  // Established, and still the collector's session (a manual session that ended clears it).
  if (!device.empty() && day_ == today && device_ == device && current == auto_session_id(today, device)) return;
  // Set only after a failed open. The wait also holds back a new day or device, so the store is
  // not tried on every tick.
  if (retry_at_ && tick_start < *retry_at_) return;
  if (device.empty()) {
    retry_at_.reset();
    return;
  }
  const std::string id = auto_session_id(today, device);
  // When the shared id already fits, nothing is opened and only the day and device are remembered
  // below.
  if (current != id) {
    if (current && !current->starts_with("auto_")) {  // a manual session wins
      retry_at_.reset();
      return;
    }
    // Checked before close, so the old session is not ended while its successor cannot be stored.
    // No retry time is set, so the next tick asks again.
    if (!deps_.store->ready()) {
      retry_at_.reset();
      return;
    }
    if (current) close(*current);
    if (!open(id, today, device)) {
      retry_at_ = tick_start + kRetry;
      return;
    }
  }
  day_ = today;
  device_ = device;
  retry_at_.reset();
}

void AutoSessions::close(const std::string& id) {
  // Samples still buffered or being written carry this id; the count waits for them.
  auto job = [store = deps_.store, log = deps_.log, id, ended = deps_.clock.now_ms()] {
    auto counted = store->count_samples(id);
    if (!counted) log(fmt("[Collector] Auto-session sample count failed for {}: {}", id, counted.error()));
    // A failed count does not stop the close; the summary then says 0. With 42 samples it reads
    // {"dataPoints":42}.
    const std::int64_t samples = counted.value_or(0);
    database::SessionUpdate update;
    update.status = "complete";
    update.end_time = ended;
    update.summary_json = R"({"dataPoints":)" + std::to_string(samples) + "}";
    if (auto done = store->update_session(id, update); done) {
      log(fmt("[Collector] Auto-session closed: {} ({} samples)", id, samples));
    } else {
      log(fmt("[Collector] Auto-session close failed for {}: {}", id, done.error()));
    }
  };
  // Without this hook the job runs at once, on the calling thread.
  if (deps_.after_writes) deps_.after_writes(std::move(job));
  else job();
}

// On false the shared session id is unchanged, and step sets the retry time.
bool AutoSessions::open(const std::string& id, const LocalDate& today, const std::string& device) {
  auto exists = deps_.store->session_exists(id);
  if (!exists) {
    deps_.log(fmt("[Collector] Auto-session lookup failed: {}", exists.error()));
    return false;
  }
  // The row is there already after a restart, or after a manual session ended, on the same day. It
  // goes back to recording, as a second insert would reuse the id.
  if (*exists) {
    database::SessionUpdate update;
    update.status = "recording";
    if (auto done = deps_.store->update_session(id, update); !done) {
      deps_.log(fmt("[Collector] Auto-session resume failed: {}", done.error()));
      return false;
    }
    deps_.log(fmt("[Collector] Auto-session resumed: {}", id));
  } else {
    database::SessionRow row;
    row.id = id;
    row.device_id = device;
    row.name = auto_session_name(today);
    row.start_time = deps_.clock.now_ms();
    row.status = "recording";
    row.type = "auto";
    row.polling_interval_ms = static_cast<std::int64_t>(deps_.state.poll_interval_ms.load());
    row.settings_json = R"({"weatherEnabled":false,"gpsEnabled":false})";
    if (auto done = deps_.store->insert_session(row); !done) {
      deps_.log(fmt("[Collector] Auto-session create failed: {}", done.error()));
      return false;
    }
    deps_.log(fmt("[Collector] Auto-session created: {}", id));
  }
  // Published only once the row is stored as recording, so samples do not get the id of a session
  // that failed to open.
  deps_.state.session_id.set(id);
  return true;
}

}  // namespace palox::collector
