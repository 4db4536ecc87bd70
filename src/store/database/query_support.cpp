/*
 * Fills a read query's placeholders, the text first and then the integers, stopping at the first
 * bind that fails.
 */
#include "store/database/query_support.h"

namespace palox::database {

Status bind_text_and_integers(Statement& stmt, std::string_view text, std::initializer_list<std::int64_t> integers) {
  PALOX_TRY(stmt.bind_text(1, text));
  int index = 2;
  for (const std::int64_t value : integers) {
    PALOX_TRY(stmt.bind_integer(index++, value));
  }
  return {};
}

}  // namespace palox::database
