/*
 * Writes one text to a file in a given folder and reads it back, reporting failures as values.
 * Saving creates the folder and replaces the file through the atomic write helper, while loading
 * tells a missing file apart from one that cannot be read or decoded.
 */
#include "network_tools/route/ping_target_file.h"

#include <cstdint>
#include <span>
#include <system_error>

#include "utils/atomic_write.h"
#include "utils/console_runner.h"
#include "utils/read_file.h"

namespace palox::route {
namespace fs = std::filesystem;

namespace {

// An empty folder would make file_path() a bare file name, relative to the working directory, so
// save and load both stop here first.
utils::Status check_folder_known(const fs::path& folder) {
  if (folder.empty()) return std::unexpected(std::string("Failed to get app data dir: no per-user data folder"));
  return {};
}

// Valid exactly when decoding changes nothing: every bad sequence would become U+FFFD.
bool is_valid_utf8(std::string_view bytes) { return utils::utf8_lossy(bytes) == bytes; }

}  // namespace

utils::Status PingTargetFile::save(std::string_view data) const {
  PALOX_TRY(check_folder_known(folder_));
  std::error_code ec;
  // A folder that already exists is no error here.
  fs::create_directories(folder_, ec);
  if (ec) return std::unexpected("Failed to create app data dir: " + ec.message());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  return utils::write_file_atomic(file_path(), std::span<const std::uint8_t>(bytes, data.size()));
}

utils::Result<std::string> PingTargetFile::load() const {
  PALOX_TRY(check_folder_known(folder_));
  const auto path = file_path();
  std::error_code ec;
  // A status that cannot be read is answered like a missing file.
  if (!fs::exists(fs::status(path, ec)) || ec) return std::unexpected(std::string("Ping targets cache not found"));

  PALOX_TRY_ASSIGN(auto text, utils::read_own_file(path, "Failed to open cache file: ", "Failed to read cache file: "));
  if (!is_valid_utf8(text))
    return std::unexpected(std::string("Failed to read cache file: stream did not contain valid UTF-8"));
  return text;
}

}  // namespace palox::route
