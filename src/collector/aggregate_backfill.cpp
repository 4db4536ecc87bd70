#include "collector/aggregate_backfill.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "collector/database_store.h"
#include "collector/text_format.h"
#include "store/database/database.h"
#include "store/database/sqlite_statement.h"

namespace palox::collector {

namespace {

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kFive = 300'000;
constexpr const char* kFloorKey = "aggregate_backfill_floor";

struct Span {
  std::string device;
  std::int64_t first, last;
};

struct Failed {
  std::string text;
};

// Where the backfill reads: a read-only connection of its own to the store's file, so that its
// reads of hours of raw rows never hold the store's lock and the loop's writes go between them;
// only its inserts of the rows it read take the lock, for a short transaction each. A store
// without a file (or whose second connection fails to open) is read under its lock, statement
// by statement.
class ReadLane {
 public:
  ReadLane(database::Database& db, const utils::LogSink& log) : db_(db) {
    auto opened = db.open_reader();
    if (opened) reader_ = std::move(*opened);
    else log(fmt("[Collector] Aggregate backfill reads under the store's lock: {}", opened.error()));
  }
  template <class F>
  auto read(F&& work) {
    if (reader_) return work(*reader_);
    auto done = db_.with_connection(std::forward<F>(work));
    db_.let_waiters_in();
    return done;
  }

 private:
  database::Database& db_;
  std::unique_ptr<database::Connection> reader_;
};

std::int64_t read_floor(ReadLane& lane) {
  return lane.read([](database::Connection& conn) -> std::int64_t {
    auto stmt = conn.cached("SELECT CAST(value AS INTEGER) FROM app_meta WHERE key = ?1");
    if (!stmt || !(*stmt)->bind_text(1, kFloorKey)) return 0;
    auto row = (*stmt)->step();
    if (!row || !*row) return 0;
    return (*stmt)->opt_integer(0).value_or(std::nullopt).value_or(0);
  });
}

Status write_floor(database::Database& db, std::int64_t value) {
  return db.write([&](database::Connection& conn) -> Status {
    PALOX_TRY_ASSIGN(auto stmt, conn.cached("INSERT INTO app_meta (key, value) VALUES (?1, ?2) "
                                            "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    PALOX_TRY(stmt->bind_text(1, kFloorKey));
    PALOX_TRY(stmt->bind_text(2, std::to_string(value)));
    return stmt->execute();
  });
}

// The spans per terminal, as "SELECT device_id, MIN(timestamp), MAX(timestamp) FROM
// vozedudoz_samples WHERE timestamp >= ?1 GROUP BY device_id" gives them, found through the
// (device_id, timestamp) index one terminal at a time: that query reads every row under one
// lock hold, seconds for a month of samples.
Result<std::vector<Span>> read_spans(ReadLane& lane, std::int64_t start) {
  std::vector<Span> spans;
  std::optional<std::string> after;
  for (;;) {
    auto next = lane.read([&](database::Connection& conn) -> Result<std::optional<std::string>> {
      PALOX_TRY_ASSIGN(auto stmt, conn.cached(after ? "SELECT device_id FROM vozedudoz_samples WHERE device_id > ?1 "
                                                      "ORDER BY device_id LIMIT 1"
                                                    : "SELECT device_id FROM vozedudoz_samples ORDER BY device_id LIMIT 1"));
      if (after) PALOX_TRY(stmt->bind_text(1, *after));
      PALOX_TRY_ASSIGN(const bool row, stmt->step());
      if (!row) return std::optional<std::string>{};
      PALOX_TRY_ASSIGN(auto device, stmt->text(0));
      return std::optional<std::string>(std::move(device));
    });
    PALOX_TRY_ASSIGN(const auto device, std::move(next));
    if (!device) return spans;
    after = *device;
    // Two index lookups: a MIN and a MAX in one statement make SQLite read the whole range.
    auto edge = [&](const char* sql) {
      return lane.read([&](database::Connection& conn) -> Result<std::optional<std::int64_t>> {
        PALOX_TRY_ASSIGN(auto stmt, conn.cached(sql));
        PALOX_TRY(stmt->bind_text(1, *after));
        PALOX_TRY(stmt->bind_integer(2, start));
        PALOX_TRY_ASSIGN(const bool row, stmt->step());
        if (!row) return std::optional<std::int64_t>{};
        return stmt->opt_integer(0);
      });
    };
    PALOX_TRY_ASSIGN(const auto first, edge("SELECT timestamp FROM vozedudoz_samples WHERE device_id = ?1 AND "
                                            "timestamp >= ?2 ORDER BY timestamp ASC LIMIT 1"));
    PALOX_TRY_ASSIGN(const auto last, edge("SELECT timestamp FROM vozedudoz_samples WHERE device_id = ?1 AND "
                                           "timestamp >= ?2 ORDER BY timestamp DESC LIMIT 1"));
    if (first && last) spans.push_back(Span{*after, *first, *last});
  }
}

struct Bucket {
  std::string device;
  std::int64_t bucket;
};

Result<std::vector<Bucket>> sweep(ReadLane& lane, std::int64_t start, std::int64_t limit) {
  return lane.read([&](database::Connection& conn) -> Result<std::vector<Bucket>> {
    PALOX_TRY_ASSIGN(auto stmt, conn.prepare("SELECT h.device_id, h.bucket_ts FROM vozedudoz_hourly h WHERE "
                                             "h.p95_latency IS NULL AND h.bucket_ts >= ?1 ORDER BY h.bucket_ts LIMIT ?2"));
    PALOX_TRY(stmt.bind_integer(1, start));
    PALOX_TRY(stmt.bind_integer(2, limit));
    std::vector<Bucket> out;
    for (;;) {
      PALOX_TRY_ASSIGN(const bool row, stmt.step());
      if (!row) break;
      PALOX_TRY_ASSIGN(auto device, stmt.text(0));
      PALOX_TRY_ASSIGN(const std::int64_t bucket, stmt.integer(1));
      out.push_back({std::move(device), bucket});
    }
    return out;
  });
}

constexpr const char* kPositiveLatency =
    " FROM vozedudoz_samples WHERE device_id = ?1 AND timestamp >= ?2 AND timestamp < ?3 AND latency IS NOT NULL "
    "AND latency > 0";

// One hour's p95, read on the lane: none when the hour has none; an error text stops the run.
std::expected<std::optional<double>, Failed> read_p95(ReadLane& lane, const Bucket& b) {
  return lane.read([&](database::Connection& conn) -> std::expected<std::optional<double>, Failed> {
    auto bind = [&](database::Statement& s) -> Status {
      PALOX_TRY(s.bind_text(1, b.device));
      PALOX_TRY(s.bind_integer(2, b.bucket));
      return s.bind_integer(3, b.bucket + kHour);
    };
    std::int64_t n = 0;
    {
      auto count = conn.cached(std::string("SELECT COUNT(*)") + kPositiveLatency);
      if (!count || !bind(**count)) return std::nullopt;  // a failed count only skips the hour
      auto row = (*count)->step();
      if (!row || !*row) return std::nullopt;
      n = (*count)->integer(0).value_or(0);
    }
    if (n == 0) return std::nullopt;
    const auto offset = static_cast<std::int64_t>(static_cast<double>(n) * 0.95);
    auto select = conn.cached(std::string("SELECT latency") + kPositiveLatency +
                              " ORDER BY latency ASC LIMIT 1 OFFSET ?4");
    if (!select) return std::unexpected(Failed{"p95 backfill query failed: " + select.error()});
    Status bound = bind(**select);
    if (bound) bound = (*select)->bind_integer(4, offset);
    if (!bound) return std::unexpected(Failed{"p95 backfill query failed: " + bound.error()});
    auto row = (*select)->step();
    if (!row) return std::unexpected(Failed{"p95 backfill query failed: " + row.error()});
    if (!*row) return std::nullopt;
    auto v = (*select)->opt_float(0);
    if (!v) return std::unexpected(Failed{"p95 backfill query failed: " + v.error()});
    if (!*v) return std::nullopt;
    return *v;
  });
}

// Written again whole when another program's lock is met: the update is of a NULL only.
Status write_p95(database::Database& db, const Bucket& b, double value) {
  return db.write([&](database::Connection& conn) -> Status {
    PALOX_TRY_ASSIGN(auto update, conn.cached("UPDATE vozedudoz_hourly SET p95_latency = ?1 WHERE device_id = ?2 AND "
                                              "bucket_ts = ?3 AND p95_latency IS NULL"));
    PALOX_TRY(update->bind_opt_float(1, value));
    PALOX_TRY(update->bind_text(2, b.device));
    PALOX_TRY(update->bind_integer(3, b.bucket));
    return update->execute();
  });
}

std::expected<BackfillOutcome, Failed> backfill(database::Database& db, std::int64_t now, std::int64_t limit,
                                                const utils::LogSink& log, const std::function<void()>& after_read) {
  BackfillOutcome out;
  ReadLane lane(db, log);
  const std::int64_t floor = read_floor(lane);
  std::int64_t start = std::min(now, floor) - kHour;
  if (start <= 0) start = 0;
  auto spans = read_spans(lane, start);
  if (!spans) return std::unexpected(Failed{"Backfill span query failed: " + spans.error()});
  const std::int64_t hour = now / kHour * kHour;
  const std::int64_t five = now / kFive * kFive;
  auto read_step = [&] {
    if (after_read) after_read();
  };
  for (const Span& span : *spans) {
    const std::int64_t from = std::max(span.first, start);
    // An hour of raw rows per read: the same rows as one statement over the span.
    const std::int64_t five_to = std::min(span.last + 1, five);
    for (std::int64_t a = from; a < five_to;) {
      const std::int64_t b = std::min(five_to, (a / kHour + 1) * kHour);
      auto rows = lane.read([&](database::Connection& conn) { return read_5min_rollup(conn, span.device, a, b); });
      read_step();
      if (!rows) return std::unexpected(Failed{"5-min aggregation failed: " + rows.error()});
      auto done = insert_5min_rollup(db, *rows);
      db.let_waiters_in();
      if (!done) return std::unexpected(Failed{"5-min aggregation failed: " + done.error()});
      out.five_minute += *done;
      a = b;
    }
    const std::int64_t hour_to = std::min(span.last + 1, hour);
    for (std::int64_t a = from; a < hour_to;) {
      const std::int64_t b = std::min(hour_to, (a / kHour + 1) * kHour);
      auto rows = lane.read([&](database::Connection& conn) { return read_hourly_rollup(conn, span.device, a, b); });
      read_step();
      if (!rows) return std::unexpected(Failed{"Hourly backfill failed: " + rows.error()});
      auto done = insert_hourly_rollup(db, *rows);
      db.let_waiters_in();
      if (!done) return std::unexpected(Failed{"Hourly backfill failed: " + done.error()});
      out.hourly += *done;
      a = b;
    }
  }
  auto buckets = sweep(lane, start, limit);
  if (!buckets) return std::unexpected(Failed{"p95 sweep query failed: " + buckets.error()});
  for (const Bucket& b : *buckets) {
    auto value = read_p95(lane, b);
    read_step();
    if (!value) return std::unexpected(std::move(value).error());
    if (!*value) continue;
    auto written = write_p95(db, b, **value);
    db.let_waiters_in();
    if (!written) return std::unexpected(Failed{"p95 backfill update failed: " + written.error()});
    ++out.p95_filled;
  }
  // A sweep that stopped at its limit moves the mark only to where it got, so that the
  // next run continues with the hours after it.
  out.p95_capped = static_cast<std::int64_t>(buckets->size()) >= limit;
  const std::int64_t mark = out.p95_capped ? std::min(hour, buckets->back().bucket + kHour) : hour;
  if (auto written = write_floor(db, mark); !written)
    return std::unexpected(Failed{"Backfill floor update failed: " + written.error()});
  return out;
}

}  // namespace

BackfillOutcome run_aggregate_backfill(database::Database& db, std::int64_t now_ms, const utils::LogSink& log,
                                       std::int64_t sweep_limit, const std::function<void()>& after_read) {
  auto done = backfill(db, now_ms, sweep_limit, log, after_read);
  if (!done) {
    log(fmt("[Collector] Aggregate backfill failed: {}", done.error().text));
    return {};
  }
  if (done->five_minute != 0 || done->hourly != 0)
    log(fmt("[Collector] Aggregate backfill: restored {} five-minute and {} hourly bucket(s) from raw history",
            done->five_minute, done->hourly));
  return *done;
}

void run_aggregate_backfill_when_open(const std::function<std::shared_ptr<database::Database>()>& database,
                                      const std::function<std::int64_t()>& now_ms, const utils::LogSink& log) {
  std::shared_ptr<database::Database> db = database();
  for (int i = 0; !db && i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    db = database();
  }
  if (db) run_aggregate_backfill(*db, now_ms(), log);
}

}  // namespace palox::collector
