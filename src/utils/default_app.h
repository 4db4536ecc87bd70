#pragma once
// Opening a file with the desktop's default application (xdg-open), never waiting for it.
#include <expected>
#include <filesystem>
#include <string>

namespace palox::utils {

// Starts `xdg-open FILE` detached; nothing under tests (PALOX_TEST=1) or without a display.
// Fails with the system's error number only when the launcher cannot be started; a later
// failure of the launcher is logged with `log_tag`.
std::expected<void, int> open_with_default_app(const std::filesystem::path& file, const std::string& log_tag);

}  // namespace palox::utils
