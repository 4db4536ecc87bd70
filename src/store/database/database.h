#pragma once
// The store's single SQLite connection: opened with the store's pragmas and schema,
// guarded by one mutex that every user takes for one batch of statements.
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/database/sqlite_statement.h"
#include "utils/log.h"

namespace palox::database {

// Where the open reports its progress lines ("[Database] …").
using utils::LogSink;
using utils::stderr_log;

class Connection;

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

// The open connection. Only reachable through Database::with_connection, so the lock is held.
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

 private:
  friend class CachedStatement;
  void give_back(std::unique_ptr<Statement> stmt);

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
    std::lock_guard lock(mutex_);
    return work(*conn_);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<Connection> conn_;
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
