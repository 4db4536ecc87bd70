#pragma once
// Thin RAII layer over sqlite3 statements: binding, stepping and typed column reads
// that refuse cells of the wrong kind instead of converting them silently.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace palox::database {

using utils::Result;
using utils::Status;

// Owns one prepared statement; finalised on destruction.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3_stmt* stmt, std::string sql) : stmt_(stmt), sql_(std::move(sql)) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  sqlite3_stmt* raw() const { return stmt_; }
  const std::string& sql() const { return sql_; }

  // Parameters are 1-based, as ?1, ?2 … in the SQL text.
  Status bind_integer(int index, std::int64_t value);
  Status bind_opt_integer(int index, std::optional<std::int64_t> value);
  Status bind_opt_float(int index, std::optional<double> value);
  Status bind_text(int index, std::string_view value);
  Status bind_opt_text(int index, const std::optional<std::string>& value);

  // True for a row, false when done; the database's message on failure.
  Result<bool> step();
  // Steps a statement that returns no rows (an insert, an update).
  Status execute();
  // Ready for the next use: reset and all bindings cleared.
  void reset();

  // Column reads by position (0-based).
  Result<std::int64_t> integer(int column) const;
  Result<std::optional<std::int64_t>> opt_integer(int column) const;
  Result<std::optional<double>> opt_float(int column) const;
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> opt_text(int column) const;

 private:
  Status check_bind(int rc) const;
  std::string type_error(int column, int type) const;
  sqlite3_stmt* stmt_ = nullptr;
  std::string sql_;
};

// The connection's last error text.
std::string error_message(sqlite3* db);
// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace palox::database
