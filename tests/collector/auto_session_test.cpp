// Automatic sessions over a fake clock and a UTC calendar: creation, resume, the day's end,
// a terminal change, a manual session and the retry after a failed create.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "collector/auto_session.h"
#include "store/database/database.h"
#include "store/database/sessions.h"

namespace palox::collector {
namespace {

using namespace std::chrono_literals;

// 2026-03-05 00:00:00 UTC.
constexpr std::int64_t kMarch5 = 1'772'668'800'000;
constexpr std::int64_t kHour = 3'600'000;

// Uses gmtime_r, so the day boundaries don't depend on the machine's time zone. tm counts years
// from 1900 and months from 0: kMarch5 gives tm_year 126 and tm_mon 2, hence {2026, 3, 5}.
LocalDate utc_date(std::int64_t ms) {
  std::time_t s = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&s, &tm);
  return {tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)};
}

// Monotonic and wall time moved by hand together.
class FakeClock final : public Clock {
 public:
  Instant now() const override { return mono_; }
  std::int64_t now_ms() const override { return wall_; }
  void advance(std::chrono::milliseconds d) {
    mono_ += d;
    wall_ += d.count();
  }
  // Moves only the calendar time; the monotonic instant stays, so anything timed by now() sees no
  // time pass.
  void set_wall(std::int64_t ms) { wall_ = ms; }

 private:
  Instant mono_{std::chrono::hours(1000)};
  std::int64_t wall_ = 0;
};

// Sessions and stored sample counts in memory; `fail_inserts` makes every create fail.
class MemorySessions final : public AutoSessionStore {
 public:
  std::map<std::string, database::SessionRow> sessions;
  std::map<std::string, std::int64_t> stored;
  bool fail_inserts = false;
  int inserts = 0;

  bool ready() override { return true; }
  Result<bool> session_exists(std::string_view id) override { return sessions.contains(std::string(id)); }
  // Counts the attempt before it can fail, so `inserts` includes failed creates. A row with an id
  // already present replaces the old one.
  Status insert_session(const database::SessionRow& row) override {
    ++inserts;
    if (fail_inserts) return std::unexpected("disk full");
    sessions[row.id] = row;
    return {};
  }
  // Only the fields set in the update are written; an unknown id changes nothing and still answers
  // success.
  Status update_session(std::string_view id, const database::SessionUpdate& u) override {
    auto it = sessions.find(std::string(id));
    if (it == sessions.end()) return {};
    if (u.status) it->second.status = *u.status;
    if (u.end_time) it->second.end_time = u.end_time;
    if (u.summary_json) it->second.summary_json = u.summary_json;
    return {};
  }
  Result<std::int64_t> count_samples(std::string_view id) override { return stored[std::string(id)]; }
};

// `sessions` is declared last and so destroyed first, while the clock, state and store it was
// built with still exist. Its callbacks capture `this`, so a Rig must stay at the address where it
// was built.
struct Rig {
  FakeClock clock;
  CollectorState state;
  std::shared_ptr<MemorySessions> store = std::make_shared<MemorySessions>();
  std::vector<std::string> buffered;  // session ids of samples not yet written
  std::vector<std::string> log;
  std::unique_ptr<AutoSessions> sessions;

  explicit Rig(std::int64_t wall) {
    clock.set_wall(wall);
    state.auto_session = true;
    state.device_id.set("T");
    sessions = std::make_unique<AutoSessions>(AutoSessionDeps{
        state, clock, store, utc_date,
        [this](std::function<void()> job) {
          // Writes the buffered samples before running the job, so a count taken inside the job
          // includes them. Each sample goes to the session id it was taken under, and the exchange
          // empties the buffer so none is counted twice.
          for (const auto& id : std::exchange(buffered, {})) ++store->stored[id];
          job();
        },
        [this](std::string_view line) { log.emplace_back(line); }});
  }
  void step() { sessions->step(clock.now()); }
  void sample(int n = 1) {
    // The session id is fixed when the sample is taken, not when it is flushed; with no session it
    // is an empty string.
    for (int i = 0; i < n; ++i) buffered.push_back(state.session_id.get().value_or(""));
  }
  void advance(std::int64_t ms) { clock.advance(std::chrono::milliseconds(ms)); }
};

// From 10:00 the 14 hours lead exactly to midnight. All seven samples, 5 and then 2, are still in
// the buffer when the closing step runs, so the summary shows 7 only if the count is taken after
// the flush.
TEST(AutoSessionTest, DayEndClosesWithTheCountAfterTheLastFlush) {
  Rig rig(kMarch5 + 10 * kHour);
  rig.step();
  ASSERT_EQ(rig.state.session_id.get(), "auto_2026-03-05_T");
  const auto& created = rig.store->sessions.at("auto_2026-03-05_T");
  EXPECT_EQ(created.name, "5 March 2026");
  EXPECT_EQ(created.type, "auto");
  EXPECT_EQ(created.status, "recording");
  EXPECT_EQ(created.settings_json, R"({"weatherEnabled":false,"gpsEnabled":false})");

  rig.sample(5);
  rig.step();  // established: nothing
  rig.advance(14 * kHour);  // 2026-03-06 00:00
  rig.sample(2);            // still buffered with yesterday's id
  rig.step();

  const auto& closed = rig.store->sessions.at("auto_2026-03-05_T");
  EXPECT_EQ(closed.status, "complete");
  EXPECT_EQ(closed.end_time, kMarch5 + 24 * kHour);
  EXPECT_EQ(closed.summary_json, R"({"dataPoints":7})");
  EXPECT_EQ(rig.state.session_id.get(), "auto_2026-03-06_T");
  EXPECT_EQ(rig.store->sessions.at("auto_2026-03-06_T").name, "6 March 2026");
  EXPECT_NE(std::find(rig.log.begin(), rig.log.end(), "[Collector] Auto-session closed: auto_2026-03-05_T (7 samples)"),
            rig.log.end());
}

TEST(AutoSessionTest, OpeningCases) {
  struct Case {
    std::string name;
    std::optional<std::string> session;  // the collector's session before the step
    bool exists_today;
    std::string device;
    std::optional<std::string> want_session;
    // Counts attempted creates, so 0 tells a resumed session from one that was created again.
    int want_inserts;
  };
  const std::vector<Case> cases = {
      {"created", std::nullopt, false, "T", "auto_2026-03-05_T", 1},
      {"resumed after a restart", std::nullopt, true, "T", "auto_2026-03-05_T", 0},
      {"a manual session wins", "sess_1_abc", false, "T", "sess_1_abc", 0},
      {"no terminal yet", std::nullopt, false, "", std::nullopt, 0},
      {"another terminal", "auto_2026-03-05_U", false, "T", "auto_2026-03-05_T", 1},
  };
  for (const auto& c : cases) {
    Rig rig(kMarch5 + 15 * kHour);
    rig.state.device_id.set(c.device);
    rig.state.session_id.set(c.session);
    // Today's row starts as complete, so the check for "recording" below passes only if resuming
    // reopens it without an insert.
    if (c.exists_today) rig.store->sessions["auto_2026-03-05_T"] = {.id = "auto_2026-03-05_T", .status = "complete"};
    if (c.session) rig.store->sessions[*c.session] = {.id = *c.session, .status = "recording"};
    rig.step();
    EXPECT_EQ(rig.state.session_id.get(), c.want_session) << c.name;
    EXPECT_EQ(rig.store->inserts, c.want_inserts) << c.name;
    if (c.want_session && c.want_session->starts_with("auto_")) {
      EXPECT_EQ(rig.store->sessions.at(*c.want_session).status, "recording") << c.name;
    }
    // The one case that starts from an automatic session belongs to terminal U while the rig's is
    // T, so the step must close it as well as open T's own.
    if (c.session && c.session->starts_with("auto_")) {
      EXPECT_EQ(rig.store->sessions.at(*c.session).status, "complete") << c.name;
    }
  }
}

// Starts at 23:00, so two hours later it is 01:00 on 6 March. While the manual session is set, the
// step neither replaces it nor closes yesterday's automatic one; once it is cleared, the next step
// opens the session of the new day.
TEST(AutoSessionTest, ManualSessionAcrossMidnightThenBackToAutomatic) {
  Rig rig(kMarch5 + 23 * kHour);
  rig.step();
  rig.state.session_id.set("sess_manual");
  rig.advance(2 * kHour);  // past midnight
  rig.step();
  EXPECT_EQ(rig.state.session_id.get(), "sess_manual");
  EXPECT_EQ(rig.store->sessions.at("auto_2026-03-05_T").status, "recording");
  rig.state.session_id.set(std::nullopt);  // the manual session ended
  rig.step();
  EXPECT_EQ(rig.state.session_id.get(), "auto_2026-03-06_T");
}

// Attempts fall at 0 ms and 5,000 ms, with none at 4,900 ms. The second failure starts a new wait
// of five seconds, after which the third attempt succeeds. Each failure logs one line and leaves
// the session id unset.
TEST(AutoSessionTest, FailedCreateIsRetriedAfterFiveSeconds) {
  Rig rig(kMarch5 + kHour);
  rig.store->fail_inserts = true;
  rig.step();
  rig.advance(4'900);
  rig.step();  // too early
  EXPECT_EQ(rig.store->inserts, 1);
  rig.advance(100);
  rig.step();
  EXPECT_EQ(rig.store->inserts, 2);
  EXPECT_EQ(rig.state.session_id.get(), std::nullopt);
  EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "[Collector] Auto-session create failed: disk full"), 2);
  rig.store->fail_inserts = false;
  rig.advance(5'000);
  rig.step();
  EXPECT_EQ(rig.state.session_id.get(), "auto_2026-03-05_T");
}

// The same day's end against the real store: the closing count is read from the table.
TEST(AutoSessionTest, RealStoreCountsTheFlushedRows) {
  // mkdtemp replaces the X's in place, so the pattern has to be a writable string and not a
  // literal.
  std::string pattern = (std::filesystem::temp_directory_path() / "palox-auto-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(pattern.data());
  ASSERT_TRUE(database::open_database(dir, [](std::string_view) {}));
  auto db = *database::current_database();

  FakeClock clock;
  clock.set_wall(kMarch5 + 20 * kHour);
  CollectorState state;
  state.auto_session = true;
  state.device_id.set("T");
  int buffered = 0;
  // Takes the session id at the time of writing, unlike Rig::sample, so the rows must be written
  // before the state moves to the next session. All rows share timestamp 1 and device T; only
  // session_id separates them.
  auto write_buffered = [&] {
    for (; buffered > 0; --buffered) {
      db->with_connection([&](database::Connection& conn) {
        return conn.exec("INSERT INTO vozedudoz_samples (timestamp, device_id, session_id) VALUES (1, 'T', '" +
                         state.session_id.get().value_or("") + "')");
      });
    }
  };
  auto after_writes = [&](std::function<void()> job) {
    write_buffered();
    job();
  };
  // No store is passed here, and the sessions end up in the database opened above, where
  // get_session finds them.
  AutoSessions sessions({state, clock, nullptr, utc_date, after_writes, [](std::string_view) {}});
  sessions.step(clock.now());
  buffered = 4;
  write_buffered();
  buffered = 3;
  // 20:00 plus five hours is 01:00 on 6 March. Four rows are already in the table and three still
  // buffered; after_writes inserts those under the old id before the count, which gives 4 + 3 = 7.
  clock.advance(std::chrono::milliseconds(5 * kHour));
  sessions.step(clock.now());

  auto closed = database::get_session(*db, "auto_2026-03-05_T");
  // The outer check is for a query that worked, the inner one for a row that was found; both must
  // hold before the row is read.
  ASSERT_TRUE(closed && *closed);
  EXPECT_EQ((*closed)->status, "complete");
  EXPECT_EQ((*closed)->summary_json, R"({"dataPoints":7})");
  auto opened = database::get_session(*db, "auto_2026-03-06_T");
  ASSERT_TRUE(opened && *opened);
  EXPECT_EQ((*opened)->status, "recording");
  EXPECT_EQ((*opened)->polling_interval_ms, 1000);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace palox::collector
