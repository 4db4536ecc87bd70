#pragma once
// The store's single SQLite connection: opened with the store's pragmas and schema,
// guarded by one mutex that every user takes for one batch of statements.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "store/database/sqlite_statement.h"
#include "utils/log.h"

namespace palox::database {

// Where the open reports its progress lines ("[Database] …").
using utils::LogSink;
using utils::stderr_log;

class Connection;

// How long a statement waits for another program's lock on the file (the connection's own
// setting; a caller may change it with "PRAGMA busy_timeout").
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};
using SteadyClock = std::chrono::steady_clock;

// How the writes of the current thread wait for another program's lock: counted from `from`
// (a write queued behind others has waited since it was asked for, so queued writes do not
// each wait their whole time-out in turn) and at most `at_most`, never longer than the
// connection's time-out. Without one a write waits the connection's time-out from its start.
class LockWait {
 public:
  static constexpr std::chrono::milliseconds kNoLimit = std::chrono::milliseconds::max();
  explicit LockWait(SteadyClock::time_point from, std::chrono::milliseconds at_most = kNoLimit);
  ~LockWait();
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;
  // The last moment a write begun now waits until, given the connection's time-out.
  static SteadyClock::time_point deadline(std::chrono::milliseconds timeout);

 private:
  struct Wait {
    SteadyClock::time_point from;
    std::chrono::milliseconds at_most;
  };
  std::optional<Wait> previous_;
  friend struct LockWaitAccess;
};

// A statement borrowed from the connection's cache; reset and handed back on destruction.
class CachedStatement {
 public:
  CachedStatement(Connection& owner, std::unique_ptr<Statement> stmt) : owner_(&owner), stmt_(std::move(stmt)) {}
  CachedStatement(CachedStatement&&) = default;
  CachedStatement& operator=(CachedStatement&&) = default;
  ~CachedStatement();
  Statement& operator*() { return *stmt_; }
  Statement* operator->() { return stmt_.get(); }

 private:
  Connection* owner_;
  std::unique_ptr<Statement> stmt_;
};

// The open connection. Only reachable through Database::with_connection and Database::write,
// so the lock is held.
class Connection {
 public:
  static constexpr std::size_t kCacheCapacity = 16;

  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* raw() const { return db_; }
  std::string last_error() const { return error_message(db_); }

  // Runs one or more statements that return no rows.
  Status exec(const std::string& sql);
  // A statement from the cache, keyed by its SQL text (prepared on first use).
  Result<CachedStatement> cached(std::string_view sql);
  // A statement prepared for this use only.
  Result<Statement> prepare(std::string_view sql) { return Statement::prepare(db_, sql); }
  std::size_t cached_count() const { return cache_.size(); }

  // A statement that finds the file locked by another program fails at once instead of
  // waiting, and the lock is remembered; answers the connection's own time-out, put back by
  // `wait_again`, which answers whether a lock was met in between.
  std::chrono::milliseconds give_way();
  bool wait_again();

 private:
  friend class CachedStatement;
  void give_back(std::unique_ptr<Statement> stmt);
  static int on_busy(void* self, int tries);
  bool met_lock_ = false;
  int own_timeout_ms_ = 0;

  sqlite3* db_;
  // Least recently used first.
  std::list<std::unique_ptr<Statement>> cache_;
};

// "BEGIN DEFERRED" … "COMMIT"; rolled back when left without a commit.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction(const Transaction&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
};

// While it lives, the connection's statements give way to another program's lock.
class GiveWay {
 public:
  explicit GiveWay(Connection& conn) : conn_(conn), timeout_(conn.give_way()) {}
  ~GiveWay() {
    if (!ended_) conn_.wait_again();
  }
  GiveWay(const GiveWay&) = delete;
  GiveWay& operator=(const GiveWay&) = delete;
  std::chrono::milliseconds timeout() const { return timeout_; }
  // The connection waits again; answers whether a lock was met meanwhile.
  bool end() {
    ended_ = true;
    return conn_.wait_again();
  }

 private:
  Connection& conn_;
  std::chrono::milliseconds timeout_;
  bool ended_ = false;
};

class Database {
 public:
  // Opens (creating when absent) the file, applies the pragmas, the schema, the migrations
  // and the weather repair. The folder must exist.
  static Result<std::shared_ptr<Database>> open_file(const std::filesystem::path& file,
                                                     const LogSink& log = stderr_log());

  explicit Database(std::unique_ptr<Connection> conn) : conn_(std::move(conn)) {}

  // Runs `work` with the connection to itself; the lock is released when it returns.
  template <class F>
  auto with_connection(F&& work) {
    Held lock(*this);
    return work(*conn_);
  }

  // A read-only connection of its own to the same file, for long reads (hours of raw rows)
  // that must not hold the lock while the loop writes; the file's WAL lets it read beside the
  // writer. Answers null for a database without a file or without the WAL. The caller owns it and
  // uses it from one thread at a time.
  Result<std::unique_ptr<Connection>> open_reader() const;

  // Whether another thread is waiting for the lock: a long run of short batches pauses
  // between them only then (a released mutex is no queue: its holder may take it again first).
  bool contended() const { return waiting_.load(std::memory_order_relaxed) > 0; }

  // Between two batches of a long run: while other threads wait for the lock, waits until they
  // have taken it (at most 100 ms, should they follow each other without end). A fixed pause may
  // end before a woken waiter runs on a busy machine, and the run would take the lock again first.
  void let_waiters_in() const {
    const auto until = SteadyClock::now() + std::chrono::milliseconds(100);
    while (contended() && SteadyClock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

  // Runs `work`, one transaction or one statement (a try that fails writes nothing), with the
  // connection to itself. While another program holds the file's lock the connection is let
  // go between tries, so that readers and other writers are not held up by the wait; the
  // answer is the first try that meets no lock, or the last one at the deadline (LockWait).
  template <class F>
  auto write(F&& work) {
    std::optional<SteadyClock::time_point> until;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
      {
        Held lock(*this);
        GiveWay given(*conn_);
        if (!until) until = LockWait::deadline(given.timeout());
        auto result = work(*conn_);
        if (!given.end() || SteadyClock::now() >= *until) return result;
      }
      std::this_thread::sleep_for(std::min<SteadyClock::duration>(pause, *until - SteadyClock::now()));
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }

 private:
  // The lock, counted among the waiters until it is taken.
  class Held {
   public:
    explicit Held(Database& db) : db_(db) {
      db_.waiting_.fetch_add(1, std::memory_order_relaxed);
      db_.mutex_.lock();
      db_.waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
    ~Held() { db_.mutex_.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    Database& db_;
  };

  std::mutex mutex_;
  std::atomic<int> waiting_{0};
  std::unique_ptr<Connection> conn_;
  std::filesystem::path file_;  // empty without a file
};

// SQLite's temporary files (a VACUUM's copy of the whole database, large sorts) go into
// `folder` (created with its parents) instead of the system's temporary folder, which may be
// small. Call once at start-up, before any connection is open.
Status use_temp_folder(const std::filesystem::path& folder);

// The process-wide handle. `open_database` opens `palox.db` in the folder (created with its
// parents) once; later calls answer success. `get_database` opens on first use.
Status open_database(const std::filesystem::path& app_data, const LogSink& log = stderr_log());
Result<std::shared_ptr<Database>> get_database(const std::filesystem::path& app_data);
// The handle once set, or "Database not initialised".
Result<std::shared_ptr<Database>> current_database();

inline constexpr std::string_view kDatabaseFileName = "palox.db";

}  // namespace palox::database
