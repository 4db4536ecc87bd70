/*
 * Keeps one JSON-named text file per router and guards the way to it. Saving and loading both go
 * through file_for, which needs a known data folder and an id that passes the name check, so
 * neither touches the disk before the id is vetted. Saving replaces the whole file; loading treats
 * a missing file as an empty history.
 */
#include "reports/router_history/router_history_store.h"

#include <cstdint>
#include <span>
#include <system_error>

#include "utils/atomic_write.h"
#include "utils/console_runner.h"
#include "utils/file_name.h"
#include "utils/read_file.h"

namespace palox::router_history {
namespace fs = std::filesystem;

namespace {

// Valid exactly when decoding changes nothing: every bad sequence would become U+FFFD.
bool is_valid_utf8(std::string_view bytes) { return utils::utf8_lossy(bytes) == bytes; }

// Text that is not valid UTF-8 is refused rather than repaired, so the caller gets the saved bytes
// unchanged or an error.
utils::Result<std::string> read_whole(const fs::path& path) {
  auto text = utils::read_own_file(path);
  if (!text) return std::unexpected("Failed to read router history: " + text.error());
  if (!is_valid_utf8(*text)) return std::unexpected(std::string("Failed to read router history: stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

utils::Result<fs::path> RouterHistoryStore::folder() const {
  if (app_data_.empty()) return std::unexpected(std::string("Failed to get app data dir: no per-user data folder"));
  return app_data_ / kFolderName;
}

utils::Result<fs::path> RouterHistoryStore::file_for(std::string_view router_id) const {
  PALOX_TRY_ASSIGN(const auto dir, folder());
  PALOX_TRY(utils::check_safe_id(router_id, kIdLabel));
  // An id "a/b" would give the parent dir/a instead of dir, which the comparison below refuses.
  fs::path file = dir / (std::string(router_id) + ".json");
  // The check above already refuses separators; this keeps the promise even if it changes.
  if (file.parent_path() != dir) return std::unexpected("Invalid " + std::string(kIdLabel));
  return file;
}

utils::Status RouterHistoryStore::save(std::string_view router_id, std::string_view data) const {
  PALOX_TRY_ASSIGN(const auto file, file_for(router_id));
  std::error_code ec;
  // A folder that already exists is not an error here, so each save can make this call.
  fs::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected("Failed to create router history dir: " + ec.message());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  return utils::write_file_atomic(file, std::span<const std::uint8_t>(bytes, data.size()));
}

utils::Result<std::string> RouterHistoryStore::load(std::string_view router_id) const {
  PALOX_TRY_ASSIGN(const auto file, file_for(router_id));
  std::error_code ec;
  const auto status = fs::status(file, ec);
  // A failed status query also answers "[]"; errors are reported only once the file is known to
  // exist and reading it fails.
  if (ec || !fs::exists(status)) return std::string("[]");
  return read_whole(file);
}

}  // namespace palox::router_history
