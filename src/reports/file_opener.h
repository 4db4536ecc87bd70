#pragma once
// Opening a written file with the user's default application.
#include <expected>
#include <filesystem>
#include <string>

#include "utils/result.h"

namespace palox::reports {

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  virtual utils::Status open(const std::filesystem::path& file) = 0;
};

// Starts `xdg-open FILE` without waiting for it; nothing under tests (PALOX_TEST=1) or without
// a display.
class XdgFileOpener : public FileOpener {
 public:
  utils::Status open(const std::filesystem::path& file) override;
};

// As XdgFileOpener, but a launcher that fails within a short wait is a failure with its exit
// status and error output; one still running after the wait counts as opened.
class CheckedXdgFileOpener : public FileOpener {
 public:
  utils::Status open(const std::filesystem::path& file) override;
};

}  // namespace palox::reports
