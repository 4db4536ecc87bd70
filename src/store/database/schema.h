#pragma once
// The store's connection settings, tables, indexes, migrations and the one-time
// repair of weather rows written before they carried a device.
#include "store/database/database.h"

namespace palox::database {

inline constexpr int kSchemaVersion = 3;

// auto_vacuum INCREMENTAL, journal_mode WAL, synchronous NORMAL, foreign_keys ON, busy_timeout 5000.
Status apply_pragmas(Connection& conn);
// Tables and indexes (each IF NOT EXISTS), migrations, user_version, weather repair.
Status prepare_schema(Connection& conn, const LogSink& log);

// The statements of the table batch, in order; tests compare the created schema with them.
const std::string& table_batch_sql();

}  // namespace palox::database
