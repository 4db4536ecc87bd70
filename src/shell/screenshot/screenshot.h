#pragma once
// capture_screenshot: the main window's part of its monitor, put on the clipboard, saved as a
// PNG file in the Downloads folder under a new name and opened with the default viewer.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/commands/command_context.h"
#include "shell/commands/command_registry.h"
#include "platform/screen_capture.h"
#include "shell/screenshot/window_region.h"
#include "utils/result.h"

namespace palox::screenshot {

// "palox-screenshot-" + local time (%Y%m%d_%H%M%S) + ".png".
std::string screenshot_file_name(std::chrono::system_clock::time_point when);

// 8-bit RGBA PNG; fails with "Failed to create image buffer" when the bytes do not match the size.
utils::Result<std::vector<std::uint8_t>> encode_png(const platform::RgbaImage& image);

// Opening a saved file with the user's default application.
class FileOpener {
 public:
  virtual ~FileOpener() = default;
  virtual utils::Status open(const std::filesystem::path& file) = 0;
};

// Runs `xdg-open FILE`; does nothing under tests (PALOX_TEST=1) or without a display.
std::shared_ptr<FileOpener> make_xdg_file_opener();

// Puts a picture on the clipboard; any thread. Empty: the shell has no clipboard.
using ClipboardCopy = std::function<utils::Status(const platform::RgbaImage&)>;

struct Capture {
  std::optional<WindowRect> window;  // none: the whole primary monitor (a shell without windows)
  ClipboardCopy copy;                // empty: the picture is only saved
  FileOpener* opener = nullptr;      // null: the file is not opened
};

// Lists the monitors and captures the chosen one through `screen`, cuts the window out of it,
// copies it, saves it in `downloads` and opens it; answers the file name. An existing file is
// never replaced: a taken name gets "-2", "-3", … before the extension.
utils::Result<std::string> take_screenshot(platform::ScreenCapture& screen, const Capture& capture,
                                           const std::filesystem::path& downloads,
                                           std::chrono::system_clock::time_point now);

// The whole primary monitor (else the first), saved only.
utils::Result<std::string> save_screenshot(platform::ScreenCapture& screen, const std::filesystem::path& downloads,
                                           std::chrono::system_clock::time_point now);

struct ScreenshotDeps {
  // One display connection for each capture, kept for all of it.
  std::function<std::unique_ptr<platform::ScreenCapture>()> open_capture;
  // Main thread only: the desktop clipboard. Empty: none (the picture is only saved).
  std::function<utils::Status(const platform::RgbaImage&)> copy_on_main;
  std::shared_ptr<FileOpener> opener;
  // How long the capture waits for the main thread's answers (window geometry, clipboard).
  std::chrono::milliseconds main_thread_wait{5000};
};

// X11 capture sessions and xdg-open; no clipboard.
ScreenshotDeps default_screenshot_deps();

void register_screenshot_commands(commands::CommandRegistry& registry, const commands::Services& services,
                                  ScreenshotDeps deps = default_screenshot_deps());

}  // namespace palox::screenshot
