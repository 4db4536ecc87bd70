#pragma once
// Reads a JSON array of sample records strictly: required keys, exact value kinds,
// no repeated key, unknown keys skipped. Errors name the fault with its line and column.
#include <string>
#include <string_view>
#include <vector>

#include "store/database/records.h"
#include "store/database/sqlite_statement.h"

namespace palox::database {

Result<std::vector<VozedudozSample>> parse_vozedudoz_samples(std::string_view json);
Result<std::vector<PingSample>> parse_ping_samples(std::string_view json);

}  // namespace palox::database
