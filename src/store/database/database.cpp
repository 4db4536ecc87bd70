#include "store/database/database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <utility>

#include "store/database/schema.h"
#include "utils/atomic_write.h"

namespace palox::database {
namespace fs = std::filesystem;

struct LockWaitAccess {
  static std::optional<LockWait::Wait>& current() {
    thread_local std::optional<LockWait::Wait> wait;
    return wait;
  }
};

LockWait::LockWait(SteadyClock::time_point from, std::chrono::milliseconds at_most)
    : previous_(std::exchange(LockWaitAccess::current(), Wait{from, at_most})) {}
LockWait::~LockWait() { LockWaitAccess::current() = previous_; }

SteadyClock::time_point LockWait::deadline(std::chrono::milliseconds timeout) {
  const auto& wait = LockWaitAccess::current();
  if (!wait) return SteadyClock::now() + timeout;
  return wait->from + std::min(timeout, wait->at_most);
}

std::chrono::milliseconds Connection::give_way() {
  // The time-out is read back, not assumed: a caller may have set its own.
  own_timeout_ms_ = static_cast<int>(kBusyTimeout.count());
  sqlite3_exec(
      db_, "PRAGMA busy_timeout",
      [](void* out, int columns, char** values, char**) {
        if (columns > 0 && values[0] != nullptr) *static_cast<int*>(out) = std::atoi(values[0]);
        return 0;
      },
      &own_timeout_ms_, nullptr);
  met_lock_ = false;
  sqlite3_busy_handler(db_, &Connection::on_busy, this);
  return std::chrono::milliseconds(own_timeout_ms_);
}

bool Connection::wait_again() {
  sqlite3_busy_timeout(db_, own_timeout_ms_);
  return std::exchange(met_lock_, false);
}

int Connection::on_busy(void* self, int) {
  static_cast<Connection*>(self)->met_lock_ = true;
  return 0;  // fail now; the writer tries again without holding the connection
}

CachedStatement::~CachedStatement() {
  if (stmt_ && owner_ != nullptr) owner_->give_back(std::move(stmt_));
}

Connection::~Connection() {
  cache_.clear();
  sqlite3_close_v2(db_);
}

Status Connection::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : last_error();
    sqlite3_free(message);
    return std::unexpected(std::move(text));
  }
  return {};
}

Result<CachedStatement> Connection::cached(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if ((*it)->sql() == sql) {
      auto stmt = std::move(*it);
      cache_.erase(it);
      return CachedStatement(*this, std::move(stmt));
    }
  }
  PALOX_TRY_ASSIGN(auto prepared, Statement::prepare(db_, sql));
  return CachedStatement(*this, std::make_unique<Statement>(std::move(prepared)));
}

void Connection::give_back(std::unique_ptr<Statement> stmt) {
  stmt->reset();
  cache_.push_back(std::move(stmt));
  while (cache_.size() > kCacheCapacity) cache_.pop_front();
}

Result<Transaction> Transaction::begin(Connection& conn) {
  PALOX_TRY(conn.exec("BEGIN DEFERRED"));
  return Transaction(conn);
}

Transaction::~Transaction() {
  // A failed COMMIT may have ended the transaction already; then there is nothing to roll back.
  if (conn_ == nullptr || sqlite3_get_autocommit(conn_->raw()) != 0) return;
  if (auto undone = conn_->exec("ROLLBACK"); !undone) utils::log_line("[Database] Rollback failed: " + undone.error());
}

Status Transaction::commit() {
  Connection* conn = conn_;
  PALOX_TRY(conn->exec("COMMIT"));  // the destructor rolls back
  conn_ = nullptr;
  return {};
}

namespace {

// The store holds the dish's positions and the user's places: the owner's alone. SQLite gives its
// -wal and -shm files the database file's mode, so a new file is made 0600 before it opens it, and
// files an earlier version made readable by everyone are narrowed.
void keep_store_to_owner(const fs::path& file, const LogSink& log) {
  const std::string name = file.string();
  if (name.empty() || name == ":memory:" || name.starts_with("file:")) return;
  const int fd = utils::create_new_file(file, utils::kOwnerOnly);
  if (fd >= 0) ::close(fd);  // an empty file is a new database to SQLite
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    if (auto kept = utils::keep_to_owner(name + suffix); !kept)
      log("[Database] Cannot keep " + name + suffix + " to its owner: " + kept.error());
}

}  // namespace

Result<std::shared_ptr<Database>> Database::open_file(const fs::path& file, const LogSink& log) {
  keep_store_to_owner(file, log);
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string cause = raw != nullptr ? error_message(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    return std::unexpected("Failed to open database: " + cause);
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(kBusyTimeout.count()));
  auto conn = std::make_unique<Connection>(raw);
  PALOX_TRY(apply_pragmas(*conn));
  auto db = std::make_shared<Database>(std::move(conn));
  db->file_ = file;
  // Nobody else can see the new connection yet; the lock is taken for form's sake.
  PALOX_TRY(db->with_connection([&](Connection& c) { return prepare_schema(c, log); }));
  return db;
}

Result<std::unique_ptr<Connection>> Database::open_reader() const {
  if (file_.empty()) return std::unique_ptr<Connection>{};
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    std::string cause = raw != nullptr ? error_message(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    return std::unexpected("Failed to open database for reading: " + cause);
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(kBusyTimeout.count()));
  auto reader = std::make_unique<Connection>(raw);
  // Without the WAL a reader's lock would hold up the writer's commits instead.
  auto mode = reader->prepare("PRAGMA journal_mode");
  if (!mode) return std::unexpected("Failed to open database for reading: " + mode.error());
  PALOX_TRY_ASSIGN(const bool row, mode->step());
  PALOX_TRY_ASSIGN(const std::string journal, row ? mode->text(0) : Result<std::string>(std::string()));
  if (journal != "wal") return std::unique_ptr<Connection>{};
  return reader;
}

namespace {

struct Handle {
  std::mutex mutex;
  std::shared_ptr<Database> db;
};

Handle& handle() {
  static Handle h;
  return h;
}

std::shared_ptr<Database> stored() {
  std::lock_guard lock(handle().mutex);
  return handle().db;
}

}  // namespace

Status use_temp_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("Failed to create the temporary folder " + folder.string() + ": " + ec.message());
  // SQLite reads the variable whenever it opens a temporary file, so it is set while no
  // connection is open; the text must come from SQLite's allocator.
  std::lock_guard lock(handle().mutex);
  if (handle().db) return std::unexpected(std::string("The temporary folder is set before the database is opened"));
  char* text = sqlite3_mprintf("%s", folder.c_str());
  if (text == nullptr) return std::unexpected(std::string("Failed to set the temporary folder: out of memory"));
  sqlite3_free(std::exchange(sqlite3_temp_directory, text));
  return {};
}

Status open_database(const fs::path& app_data, const LogSink& log) {
  if (stored()) return {};
  if (app_data.empty()) return std::unexpected(std::string("Failed to get app data dir: no application data folder"));
  std::error_code ec;
  fs::create_directories(app_data, ec);
  if (ec) return std::unexpected("Failed to create app data dir: " + ec.message());
  PALOX_TRY_ASSIGN(auto opened, Database::open_file(app_data / kDatabaseFileName, log));
  std::lock_guard lock(handle().mutex);
  if (!handle().db) handle().db = std::move(opened);  // a lost race drops (closes) the new one
  return {};
}

Result<std::shared_ptr<Database>> get_database(const fs::path& app_data) {
  if (auto db = stored()) return db;
  PALOX_TRY(open_database(app_data));
  return current_database();
}

Result<std::shared_ptr<Database>> current_database() {
  if (auto db = stored()) return db;
  return std::unexpected(std::string("Database not initialised"));
}

}  // namespace palox::database
