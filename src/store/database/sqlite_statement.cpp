/*
 * Wraps one prepared sqlite3 statement in a move-only owner and gives typed access to its
 * parameters and columns. A caller gets a Statement from prepare, binds values, calls step until
 * it returns false, reads cells between steps and calls reset before the next use. Failures travel
 * as text, either the connection's current message or one built here for an unsuitable cell.
 */
#include "store/database/sqlite_statement.h"

#include <sqlite3.h>

namespace palox::database {

Statement::Statement(Statement&& other) noexcept : stmt_(other.stmt_), sql_(std::move(other.sql_)) {
  // The source must give up its handle, or both destructors would finalize the same statement.
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The handle held so far is released before it is overwritten, or it would leak. The
    // self-assignment test above keeps this from finalizing the handle that is about to be kept.
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    sql_ = std::move(other.sql_);
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

std::string error_message(sqlite3* db) {
  if (db == nullptr) return "out of memory";
  return sqlite3_errmsg(db);
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed explicitly, so the view needs no terminating zero. The persistent flag
  // tells SQLite that the statement will be kept and reused. With a null tail pointer, text after
  // the first statement is ignored.
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    nullptr);
  if (rc != SQLITE_OK) {
    if (stmt != nullptr) sqlite3_finalize(stmt);
    return std::unexpected(error_message(db));
  }
  // Text holding only blanks or comments prepares with SQLITE_OK but yields no handle, so it needs
  // its own error.
  if (stmt == nullptr) return std::unexpected(std::string("empty statement"));
  return Statement(stmt, std::string(sql));
}

// Must run straight after the bind call, because a later call on the same connection can replace
// the message it reads.
Status Statement::check_bind(int rc) const {
  if (rc == SQLITE_OK) return {};
  return std::unexpected(error_message(sqlite3_db_handle(stmt_)));
}

Status Statement::bind_integer(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind_opt_integer(int index, std::optional<std::int64_t> value) {
  return check_bind(value ? sqlite3_bind_int64(stmt_, index, *value) : sqlite3_bind_null(stmt_, index));
}

Status Statement::bind_opt_float(int index, std::optional<double> value) {
  return check_bind(value ? sqlite3_bind_double(stmt_, index, *value) : sqlite3_bind_null(stmt_, index));
}

Status Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
  // away before step runs.
  return check_bind(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_opt_text(int index, const std::optional<std::string>& value) {
  if (!value) return check_bind(sqlite3_bind_null(stmt_, index));
  return bind_text(index, *value);
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_message(sqlite3_db_handle(stmt_)));
}

Status Statement::execute() {
  // Only failure matters here; whether step found a row or the end is dropped.
  PALOX_TRY(step());
  return {};
}

void Statement::reset() {
  // The return code is ignored because sqlite3_reset only repeats the failure that step already
  // reported. Resetting keeps the bindings, hence the separate clear.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

std::string Statement::type_error(int column, int type) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return "Invalid column type " + std::string(type_name(type)) + " at index: " + std::to_string(column) +
         ", name: " + std::string(name != nullptr ? name : "");
}

Result<std::int64_t> Statement::integer(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_INTEGER) return std::unexpected(type_error(column, type));
  return sqlite3_column_int64(stmt_, column);
}

Result<std::optional<std::int64_t>> Statement::opt_integer(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type == SQLITE_NULL) return std::optional<std::int64_t>{};
  if (type != SQLITE_INTEGER) return std::unexpected(type_error(column, type));
  return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::optional<double>> Statement::opt_float(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type == SQLITE_NULL) return std::optional<double>{};
  // A whole number can be stored as an integer, so it is widened: 5 reads as 5.0.
  if (type == SQLITE_INTEGER) return std::optional<double>(static_cast<double>(sqlite3_column_int64(stmt_, column)));
  if (type == SQLITE_FLOAT) return std::optional<double>(sqlite3_column_double(stmt_, column));
  return std::unexpected(type_error(column, type));
}

Result<std::string> Statement::text(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_TEXT) return std::unexpected(type_error(column, type));
  // The text call comes before the byte count, so that the count is the length of the UTF-8 form.
  // Using that length keeps embedded zero bytes.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  std::string value(bytes != nullptr ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  if (!is_valid_utf8(value)) {
    return std::unexpected("Conversion error from type Text at index: " + std::to_string(column) +
                           ", invalid utf-8 sequence");
  }
  return value;
}

Result<std::optional<std::string>> Statement::opt_text(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>{};
  PALOX_TRY_ASSIGN(auto value, text(column));
  return std::optional<std::string>(std::move(value));
}

// Decodes each sequence into a code point and then checks its range. For bytes C3 A9 the lead
// gives 3, and (3 << 6) | 0x29 gives 0xE9, which two bytes may encode.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused, which also keeps the reads below in
    // bounds.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // A code point must use its shortest form: C0 80 decodes to 0 in two bytes and is refused.
    // Surrogates and values above 0x10FFFF are refused too.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace palox::database
