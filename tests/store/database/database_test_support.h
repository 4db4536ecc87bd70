/*
 * Gives store tests a folder that removes itself, an opened database inside it and short SQL
 * calls. TempStore ties these together: its sql and ids go through the store's own connection,
 * while raw_exec opens a second one on the file. Failures in sql, raw_exec and column_values are
 * reported to gtest right there.
 */
#pragma once
// Temporary folders and direct SQL access for the store's tests.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/database/database.h"

namespace palox::database::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "palox-db-XXXXXX").string();
    // mkdtemp writes the unique name into pattern's own buffer and returns a pointer to it, so the
    // text is copied into path_ before pattern goes away.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // A folder without owner rights could not be emptied, so they are given back first. The error
    // codes keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs SQL on a separate raw connection (fixtures of old files, inspection).
inline void raw_exec(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // The message is copied before err is freed, and the connection is closed before the assertion
  // can return.
  const std::string message = err != nullptr ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// The first column of every row of a query, as text ("NULL" for null).
inline std::vector<std::string> column_values(Database& db, const std::string& sql) {
  return db.with_connection([&](Connection& conn) {
    std::vector<std::string> out;
    auto stmt = conn.prepare(sql);
    // EXPECT is used because ASSERT expands to a bare return, which does not fit a lambda that
    // returns a vector.
    EXPECT_TRUE(stmt.has_value()) << (stmt ? "" : stmt.error());
    if (!stmt) return out;
    while (true) {
      auto row = stmt->step();
      EXPECT_TRUE(row.has_value());
      if (!row || !*row) break;
      // The pointer holds only until the next step, so the text is copied at once.
      const unsigned char* text = sqlite3_column_text(stmt->raw(), 0);
      out.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
    }
    return out;
  });
}

inline std::string single_value(Database& db, const std::string& sql) {
  auto values = column_values(db, sql);
  return values.empty() ? std::string("<no row>") : values.front();
}

inline Status exec(Database& db, const std::string& sql) {
  return db.with_connection([&](Connection& conn) { return conn.exec(sql); });
}

// A store file of its own in a temp folder, opened without progress lines.
struct TempStore {
  // dir comes before db, so it exists when the constructor opens the file and is removed only
  // after db is destroyed.
  TempDir dir;
  std::shared_ptr<Database> db;
  std::filesystem::path file() const { return dir.path() / "palox.db"; }
  TempStore() {
    auto opened = Database::open_file(file(), [](std::string_view) {});
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    if (opened) db = *opened;
  }
  void sql(const std::string& text) {
    auto done = exec(*db, text);
    ASSERT_TRUE(done) << done.error() << "\n" << text;
  }
  std::vector<std::string> ids(const std::string& table) {
    return column_values(*db, "SELECT id FROM " + table + " ORDER BY id");
  }
};

// The sink keeps a reference, so lines must outlive it.
inline LogSink collect_log(std::vector<std::string>& lines) {
  return [&lines](std::string_view line) { lines.emplace_back(line); };
}

}  // namespace palox::database::testing
