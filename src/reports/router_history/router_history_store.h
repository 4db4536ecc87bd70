#pragma once
// The router view's trend history per router: one text file "<router id>.json" in the folder
// "router-history" of the data folder, written whole and read back unchanged. The text is the
// page's business; this store only vets the id so that nothing lands outside the folder.
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace palox::router_history {

inline constexpr std::string_view kFolderName = "router-history";
inline constexpr std::string_view kIdLabel = "router_id";

class RouterHistoryStore {
 public:
  explicit RouterHistoryStore(std::filesystem::path app_data) : app_data_(std::move(app_data)) {}

  // "Failed to get app data dir: …" when no per-user data folder is known; creates nothing.
  utils::Result<std::filesystem::path> folder() const;
  // The file of a router id that passes the file-name check ("Invalid router_id" otherwise).
  utils::Result<std::filesystem::path> file_for(std::string_view router_id) const;

  // Creates the folder when missing, then replaces the router's file with `data`.
  utils::Status save(std::string_view router_id, std::string_view data) const;
  // The saved text, or "[]" when nothing was saved for this router (the folder is not created).
  utils::Result<std::string> load(std::string_view router_id) const;

 private:
  std::filesystem::path app_data_;
};

}  // namespace palox::router_history
