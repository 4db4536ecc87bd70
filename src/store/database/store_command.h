#pragma once
// The frame of a store command body: the handle's error is the command's error, and a list
// query is answered as its JSON text.
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/database/database.h"
#include "shell/commands/command_registry.h"

namespace palox::database {

// What a command's error calls the session ID it was given.
inline constexpr std::string_view kSessionIdLabel = "session ID";

using StoreBody = std::function<commands::CommandResult(Database&, const commands::CommandArgs&)>;

inline void set_store_body(commands::CommandRegistry& registry, std::string_view name, std::filesystem::path app_data,
                           StoreBody body) {
  registry.set_body(name,
                    [app_data = std::move(app_data), body = std::move(body)](
                        const commands::CommandArgs& args, const commands::CallContext& context) -> commands::CommandResult {
                      PALOX_TRY_ASSIGN(auto db, get_database(app_data));
                      // A write queued behind a lock has waited for it since the call.
                      const LockWait wait(context.called);
                      return body(*db, args);
                    });
}

template <class Row, class Writer>
commands::CommandResult json_text(const Result<std::vector<Row>>& rows, Writer write) {
  if (!rows) return std::unexpected(rows.error());
  std::string out;
  write(out, std::span<const Row>(*rows));
  return commands::Json(std::move(out));
}

}  // namespace palox::database
