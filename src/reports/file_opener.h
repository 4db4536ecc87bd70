#pragma once
// Opening a written file with the user's default application.
#include <expected>
#include <filesystem>
#include <string>

namespace palox::reports {

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  virtual std::expected<void, std::string> open(const std::filesystem::path& file) = 0;
};

// Starts `xdg-open FILE` without waiting for it; nothing under tests (PALOX_TEST=1) or without
// a display.
class XdgFileOpener : public FileOpener {
 public:
  std::expected<void, std::string> open(const std::filesystem::path& file) override;
};

}  // namespace palox::reports
