#pragma once
// capture_screenshot: the screen as a PNG file in the Downloads folder.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "commands/command_registry.h"
#include "platform/screen_capture.h"

namespace palox::screenshot {

// "palox-screenshot-" + local time (%Y%m%d_%H%M%S) + ".png".
std::string screenshot_file_name(std::chrono::system_clock::time_point when);

// 8-bit RGBA PNG; fails with "Failed to create image buffer" when the bytes do not match the size.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const platform::RgbaImage& image);

// Captures the primary monitor (else the first), saves it under a new name in `downloads` and
// answers that name. An existing file is never replaced: a taken name gets "-2", "-3", … before
// the extension.
std::expected<std::string, std::string> save_screenshot(platform::ScreenCapture& screen,
                                                        const std::filesystem::path& downloads,
                                                        std::chrono::system_clock::time_point now);

void register_screenshot_commands(commands::CommandRegistry& registry, const commands::Services& services);

}  // namespace palox::screenshot
