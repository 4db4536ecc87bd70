#pragma once
// The common frame of the store's read queries: cached statement, bound parameters,
// all rows read into a list under one hold of the lock; no partial list on failure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database/database.h"

namespace palox::database {

// The three failure prefixes of one query ("Prepare … failed: ", …).
struct QueryTexts {
  std::string_view prepare;
  std::string_view bind;
  std::string_view rows;
};

// Binds ?1 text then each integer in order (?2, ?3, …).
Status bind_text_and_integers(Statement& stmt, std::string_view text, std::initializer_list<std::int64_t> integers);

// On a connection already held: `bind(stmt)` sets the parameters, `read_row(stmt)` reads one row.
template <class Row, class Bind, class ReadRow>
Result<std::vector<Row>> collect_rows_on(Connection& conn, std::string_view sql, const QueryTexts& texts, Bind bind,
                                         ReadRow read_row) {
  auto stmt = conn.cached(sql);
  if (!stmt) return std::unexpected(std::string(texts.prepare) + stmt.error());
  if (Status bound = bind(**stmt); !bound) return std::unexpected(std::string(texts.bind) + bound.error());
  std::vector<Row> rows;
  while (true) {
    auto more = (*stmt)->step();
    if (!more) return std::unexpected(std::string(texts.rows) + more.error());
    if (!*more) break;
    Result<Row> row = read_row(**stmt);
    if (!row) return std::unexpected(std::string(texts.rows) + row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

template <class Row, class ReadRow>
Result<std::vector<Row>> collect_rows(Database& db, std::string_view sql, const QueryTexts& texts,
                                      std::string_view device_id, std::initializer_list<std::int64_t> params,
                                      ReadRow read_row) {
  return db.with_connection([&](Connection& conn) {
    return collect_rows_on<Row>(
        conn, sql, texts, [&](Statement& stmt) { return bind_text_and_integers(stmt, device_id, params); }, read_row);
  });
}

// Reads cells in order into targets, stopping at the first that breaks its rule.
class CellReader {
 public:
  explicit CellReader(const Statement& stmt) : stmt_(stmt) {}
  CellReader& integer(std::int64_t& target) { return take(stmt_.integer(next_), target); }
  CellReader& opt_integer(std::optional<std::int64_t>& target) { return take(stmt_.opt_integer(next_), target); }
  CellReader& opt_float(std::optional<double>& target) { return take(stmt_.opt_float(next_), target); }
  CellReader& text(std::string& target) { return take(stmt_.text(next_), target); }
  CellReader& opt_text(std::optional<std::string>& target) { return take(stmt_.opt_text(next_), target); }
  Status status() const { return status_; }

 private:
  template <class T, class U>
  CellReader& take(Result<T> value, U& target) {
    if (status_) {
      if (value) target = std::move(*value);
      else status_ = std::unexpected(value.error());
    }
    ++next_;
    return *this;
  }
  const Statement& stmt_;
  int next_ = 0;
  Status status_;
};

// Binds values in order to ?1, ?2 …; the status is the first failure.
class Binder {
 public:
  explicit Binder(Statement& stmt) : stmt_(stmt) {}
  Binder& integer(std::int64_t v) { return add(stmt_.bind_integer(next_, v)); }
  Binder& opt_integer(std::optional<std::int64_t> v) { return add(stmt_.bind_opt_integer(next_, v)); }
  Binder& opt_float(std::optional<double> v) { return add(stmt_.bind_opt_float(next_, v)); }
  Binder& text(std::string_view v) { return add(stmt_.bind_text(next_, v)); }
  Binder& opt_text(const std::optional<std::string>& v) { return add(stmt_.bind_opt_text(next_, v)); }
  Binder& null() { return opt_float(std::nullopt); }
  Status status() const { return status_; }

 private:
  Binder& add(Status s) {
    if (status_ && !s) status_ = s;
    ++next_;
    return *this;
  }
  Statement& stmt_;
  int next_ = 1;
  Status status_;
};

// Wraps a filled row as a Result, or the cell reader's error.
template <class Row>
Result<Row> row_or_error(Row row, const CellReader& cells) {
  PALOX_TRY(cells.status());
  return row;
}

}  // namespace palox::database
