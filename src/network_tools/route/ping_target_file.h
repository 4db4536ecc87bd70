#pragma once
// The ping dashboard's saved target list: one file, written whole and read back unchanged.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace palox::route {

inline constexpr std::string_view kPingTargetsFileName = "ping-targets.json";

// `folder` holds the file; it is created on the first save.
class PingTargetFile {
 public:
  explicit PingTargetFile(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The text is stored as given (the page owns its format); the old file stays on failure.
  utils::Status save(std::string_view data) const;
  // "Ping targets cache not found" when nothing was saved yet.
  utils::Result<std::string> load() const;

  std::filesystem::path file_path() const { return folder_ / kPingTargetsFileName; }

 private:
  std::filesystem::path folder_;
};

}  // namespace palox::route
