/*
 * Takes a picture of one monitor and stores it as a PNG in the Downloads folder. save_screenshot
 * drives the steps in order: prepare the folder, pick a monitor, capture it, encode the pixels in
 * memory, then claim a free file name and write. Because encoding is finished before a file is
 * created, a capture or encoding failure leaves no file behind. Errors travel as text with a
 * prefix that tells which step failed, and the command answers with the bare file name, not the
 * path.
 */
#include "screenshot/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "utils/unique_fd.h"
#include "utils/file_name.h"
#include "utils/result.h"

namespace palox::screenshot {

using commands::Json;
namespace {

namespace fs = std::filesystem;
using Text = std::expected<std::string, std::string>;

// Bounds the search for a free name, so a folder full of clashes ends in an error instead of an
// endless loop.
constexpr int kMaxNames = 1000;

// Callback for the PNG encoder: context is the output vector passed to stbi_write_png_to_func, and
// each call appends its chunk, so the order of calls is the order of the bytes.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Writes the whole buffer or reports the errno text. A write may accept fewer bytes than asked, so
// the loop goes on from the count already written; one interrupted by a signal is simply tried
// again.
std::expected<void, std::string> write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    written += static_cast<std::size_t>(n);
  }
  // Flushing here brings out disk errors that write itself may not report, while the caller can
  // still remove the file.
  if (::fsync(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

// Creates the file only when the name is free (O_EXCL), so nothing already there is touched;
// a failed write removes the half-written file again.
Text write_new_file(const fs::path& folder, const std::string& file_name, const std::vector<std::uint8_t>& png) {
  for (int attempt = 1; attempt <= kMaxNames; ++attempt) {
    const std::string name = utils::numbered_file_name(file_name, attempt);
    const fs::path target = folder / name;
    utils::UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (file.get() < 0) {
      // Only a taken name leads to another attempt; other errors, such as a missing permission,
      // would fail for the next name too. Two captures within one second want the same name, so
      // the second ends up with "-2".
      if (errno == EEXIST) continue;
      return std::unexpected("Failed to save screenshot: " + std::string(std::strerror(errno)));
    }
    if (auto written = write_all(file.get(), png); !written) {
      ::unlink(target.c_str());
      return std::unexpected("Failed to save screenshot: " + written.error());
    }
    return name;
  }
  return std::unexpected("Failed to save screenshot: every name for " + file_name + " is taken");
}

// The result points into the given vector, which must stay alive and unchanged while it is used.
// Null means the list was empty.
const platform::Monitor* choose_monitor(const std::vector<platform::Monitor>& monitors) {
  for (const auto& m : monitors) {
    if (m.primary) return &m;
  }
  return monitors.empty() ? nullptr : &monitors.front();
}

}  // namespace

// The name is only exact to the second and local time can repeat when clocks go back, so it is not
// unique by itself; write_new_file settles clashes.
std::string screenshot_file_name(std::chrono::system_clock::time_point when) {
  return "palox-screenshot-" + utils::local_time_text(when, "%Y%m%d_%H%M%S") + ".png";
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const platform::RgbaImage& image) {
  // Widening the width first keeps the product out of 32-bit arithmetic: 40000 x 40000 x 4 is
  // 6,400,000,000 bytes, more than 32 bits hold. A 1920 x 1080 image needs exactly 8,294,400
  // bytes.
  const std::size_t expected_bytes = std::size_t{image.width} * image.height * 4;
  // The encoder reads height rows of width * 4 bytes without knowing the buffer's size, so a short
  // buffer must be caught here. The encoder also takes int sizes: the widest row allowed is
  // 536,870,911 pixels, whose stride of 2,147,483,644 still fits.
  if (image.width == 0 || image.height == 0 || image.pixels.size() != expected_bytes ||
      image.width > static_cast<std::uint32_t>(INT32_MAX / 4) || image.height > static_cast<std::uint32_t>(INT32_MAX)) {
    return std::unexpected(std::string("Failed to create image buffer"));
  }
  std::vector<std::uint8_t> png;
  const int ok = stbi_write_png_to_func(append_bytes, &png, static_cast<int>(image.width),
                                        static_cast<int>(image.height), 4, image.pixels.data(),
                                        static_cast<int>(image.width * 4));
  if (ok == 0) return std::unexpected(std::string("Failed to save screenshot: PNG encoding failed"));
  return png;
}

Text save_screenshot(platform::ScreenCapture& screen, const fs::path& downloads,
                     std::chrono::system_clock::time_point now) {
  if (downloads.empty()) return std::unexpected(std::string("Failed to get Downloads directory: no Downloads folder"));
  std::error_code ec;
  // The folder comes first, so no screen is captured when there is nowhere to put the picture.
  fs::create_directories(downloads, ec);
  if (ec) return std::unexpected("Failed to get Downloads directory: " + ec.message());

  auto monitors = screen.list_monitors();
  if (!monitors) return std::unexpected("Failed to list monitors: " + monitors.error());
  // Points into monitors, which therefore has to live until the capture below is done.
  const platform::Monitor* monitor = choose_monitor(*monitors);
  if (monitor == nullptr) return std::unexpected(std::string("No suitable monitor found"));

  auto image = screen.capture(*monitor);
  if (!image) return std::unexpected("Monitor capture failed: " + image.error());
  PALOX_TRY_ASSIGN(const auto png, encode_png(*image));
  return write_new_file(downloads, screenshot_file_name(now), png);
}

void register_screenshot_commands(commands::CommandRegistry& registry, const commands::Services& services) {
  // The dispatcher already runs this body on the blocking pool.
  std::shared_ptr<platform::ScreenCapture> screen = platform::make_x11_screen_capture();
  registry.set_body("capture_screenshot", [screen, downloads = services.paths.downloads, shell = services.shell](
                                              const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult {
    // Without a shell (command-line tools) there is no window to look for.
    bool main_found = true;
    shell->with([&](shell::Shell& s) { main_found = s.window_exists("main"); });
    if (!main_found) return std::unexpected(std::string("Main window not found"));
    // The clock is read on each call, so the name carries the time of the capture and not of the
    // registration.
    PALOX_TRY_ASSIGN(auto name, save_screenshot(*screen, downloads, std::chrono::system_clock::now()));
    return Json(std::move(name));
  });
}

}  // namespace palox::screenshot
