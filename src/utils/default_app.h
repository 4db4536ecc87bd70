#pragma once
// Opening a file with the desktop's default application (xdg-open), never waiting for it.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "utils/result.h"

namespace palox::utils {

// Starts `xdg-open FILE` detached; nothing under tests (PALOX_TEST=1) or without a display.
// Fails with the system's error number only when the launcher cannot be started; a later
// failure of the launcher is logged with `log_tag`.
std::expected<void, int> open_with_default_app(const std::filesystem::path& file, const std::string& log_tag);

// As open_with_default_app, but a launcher that fails within a short wait is a failure:
// "command 'xdg-open \"FILE\"' did not execute successfully; exit status: N", then
// "\ncommand stderr:\n" and its trimmed error output when it wrote any. One still running
// after the wait counts as opened.
Status open_with_default_app_checked(const std::filesystem::path& file, const std::string& log_tag);

// The check itself, for any launcher command line.
Status launch_checked(const std::vector<std::string>& argv, std::chrono::milliseconds wait, const std::string& log_tag);

}  // namespace palox::utils
