/*
 * Takes the screenshot from command to saved file. The command body asks the main thread for the
 * window's rectangle, opens a screen connection and hands both to take_screenshot, which picks a
 * monitor, grabs and crops its picture, copies it, writes the PNG and opens it. Window geometry
 * and clipboard work go through on_main, which blocks until the main thread answers or the time is
 * up, so the body must not run on the main thread. Each step ends the call on failure, and the
 * order decides what is left behind.
 */
#include "shell/screenshot/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "platform/paths.h"
#include "utils/default_app.h"
#include "utils/atomic_write.h"
#include "utils/file_name.h"
#include "utils/log.h"
#include "utils/result.h"
#include "utils/unique_fd.h"

namespace palox::screenshot {

using commands::Json;
namespace {

namespace fs = std::filesystem;
using Text = utils::Result<std::string>;

// Bounds the search for a free name, so a folder where all of them are taken ends in an error.
constexpr int kMaxNames = 1000;

// Write callback for stb: context is the vector that encode_png passes in, and the bytes go to its
// end.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Creates the file only when the name is free (O_EXCL), so nothing already there is touched;
// a failed write removes the half-written file again.
Text write_new_file(const fs::path& folder, const std::string& file_name, const std::vector<std::uint8_t>& png) {
  // Creating the file is itself the test for a free name; checking first would let another process
  // take the name in between.
  for (int attempt = 1; attempt <= kMaxNames; ++attempt) {
    const std::string name = utils::numbered_file_name(file_name, attempt);
    const fs::path target = folder / name;
    utils::UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (file.get() < 0) {
      // Only a taken name is worth another try. A missing permission or a full disk would fail the
      // next name too, so it is reported at once.
      if (errno == EEXIST) continue;
      return std::unexpected("Failed to save screenshot: " + std::string(std::strerror(errno)));
    }
    if (auto written = utils::write_all_synced(file.get(), png); !written) {
      ::unlink(target.c_str());
      return std::unexpected("Failed to save screenshot: " + written.error());
    }
    // The bare name, which may be a numbered one; the caller joins it to the folder again.
    return name;
  }
  return std::unexpected("Failed to save screenshot: every name for " + file_name + " is taken");
}

// Without a window: the primary monitor, else the first.
std::optional<std::size_t> whole_screen_monitor(const std::vector<platform::Monitor>& monitors) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return i;
  }
  if (monitors.empty()) return std::nullopt;
  return 0;
}

class XdgFileOpener : public FileOpener {
 public:
  utils::Status open(const fs::path& file) override {
    // The error is an errno number, hence strerror.
    if (auto started = utils::open_with_default_app(file, "[Screenshot]"); !started)
      return std::unexpected("cannot start xdg-open: " + std::string(std::strerror(started.error())));
    return {};
  }
};

// Runs fn on the main thread and waits for its answer; the main thread never waits for this one.
template <typename T>
utils::Result<T> on_main(const std::shared_ptr<shell::ShellRef>& shell, std::chrono::milliseconds wait,
                         std::function<utils::Result<T>(shell::Shell&)> fn) {
  // Shared with the posted task, because that task may run after this function has given up
  // waiting and returned.
  auto promise = std::make_shared<std::promise<utils::Result<T>>>();
  auto answer = promise->get_future();
  const bool posted = shell->with([&](shell::Shell& s) {
    s.run_on_main([promise, fn, shell] {
      // The shell is looked up again, since it may have gone between posting and running. Just one
      // of the two branches sets the promise; a second set_value would throw.
      bool ran = shell->with([&](shell::Shell& main) { promise->set_value(fn(main)); });
      if (!ran) promise->set_value(std::unexpected(std::string("the window is gone")));
    });
  });
  if (!posted) return std::unexpected(std::string("the window is gone"));
  // Giving up does not cancel the task. It can still run later, so fn must own whatever it uses
  // and not refer to the caller's locals.
  if (answer.wait_for(wait) != std::future_status::ready) {
    return std::unexpected(std::string("the window did not answer in time"));
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {  // the shell dropped the call when it went
    return std::unexpected(std::string("the window is gone"));
  }
}

// The main window's outer rectangle; none when the shell has no window geometry (the loopback
// shell of a headless run), so the whole primary monitor is taken.
utils::Result<std::optional<WindowRect>> main_window_rect(const std::shared_ptr<shell::ShellRef>& shell,
                                                          std::chrono::milliseconds wait) {
  using Answer = std::optional<WindowRect>;
  return on_main<Answer>(shell, wait, [](shell::Shell& s) -> utils::Result<Answer> {
    auto position = s.outer_position("main");
    if (!position) {
      // Matched by its exact text: if the shell's wording changes, a headless capture fails here
      // instead of taking the whole monitor. Other errors are passed on.
      if (position.error() == "outer_position is not supported by this shell") return Answer{};
      return std::unexpected(position.error());
    }
    PALOX_TRY_ASSIGN(auto size, s.outer_size("main"));
    // Rounded to whole pixels. The position may be negative, for a monitor left of or above the
    // origin, but a negative size is raised to 0, as the unsigned cast would make it huge.
    return Answer{WindowRect{static_cast<std::int32_t>(std::lround(position->x)),
                             static_cast<std::int32_t>(std::lround(position->y)),
                             static_cast<std::uint32_t>(std::max(0L, std::lround(size.width))),
                             static_cast<std::uint32_t>(std::max(0L, std::lround(size.height)))}};
  });
}

}  // namespace

std::shared_ptr<FileOpener> make_xdg_file_opener() { return std::make_shared<XdgFileOpener>(); }

// Exact to the second only, so two captures within one second ask for the same name and
// write_new_file numbers the later one.
std::string screenshot_file_name(std::chrono::system_clock::time_point when) {
  return "palox-screenshot-" + utils::local_time_text(when, "%Y%m%d_%H%M%S") + ".png";
}

utils::Result<std::vector<std::uint8_t>> encode_png(const platform::RgbaImage& image) {
  // Starting from size_t keeps the product from wrapping at 32 bits.
  const std::size_t expected_bytes = std::size_t{image.width} * image.height * 4;
  // stb takes int sizes and a row length in bytes, so width * 4 must fit too: at most 536870911
  // pixels, which makes 2147483644 bytes.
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

Text take_screenshot(platform::ScreenCapture& screen, const Capture& capture, const fs::path& downloads,
                     std::chrono::system_clock::time_point now) {
  // The folder is checked before the screen and the clipboard are touched, so a missing one has no
  // side effects.
  if (downloads.empty()) return std::unexpected(std::string("Failed to get Downloads directory: no Downloads folder"));
  if (auto ready = platform::ready_downloads(downloads); !ready)
    return std::unexpected("Failed to get Downloads directory: " + ready.error());

  auto monitors = screen.list_monitors();
  if (!monitors) return std::unexpected("Failed to list monitors: " + monitors.error());
  std::optional<std::size_t> index;
  if (capture.window) {
    // Falls back to the primary monitor when none holds the window's corner; with no primary
    // either, index stays empty and the capture fails below.
    if (auto choice = choose_monitor(*monitors, *capture.window)) index = choice->index;
  } else {
    index = whole_screen_monitor(*monitors);
  }
  if (!index) return std::unexpected(std::string("No suitable monitor found"));
  // Refers into monitors, which has to stay unchanged until the crop is done.
  const platform::Monitor& monitor = (*monitors)[*index];

  auto picture = screen.capture(monitor);
  if (!picture) return std::unexpected("Monitor capture failed: " + picture.error());
  // encode_png checks this again, but too late for crop, which copies rows without looking at the
  // buffer's size.
  const std::size_t picture_bytes = std::size_t{picture->width} * picture->height * 4;
  if (picture->width == 0 || picture->height == 0 || picture->pixels.size() != picture_bytes) {
    return std::unexpected(std::string("Failed to create image buffer"));
  }
  // The region is measured against the picture's real size, not the size listed for the monitor.
  // Without a window the picture is moved, so it must not be used afterwards.
  platform::RgbaImage image = capture.window
                                  ? crop(*picture, window_region(monitor, picture->width, picture->height, *capture.window))
                                  : std::move(*picture);

  // Comes before saving: if the clipboard fails, no file is written.
  if (capture.copy) {
    if (auto copied = capture.copy(image); !copied) return std::unexpected("Failed to copy to clipboard: " + copied.error());
  }
  // Encoded in full before the file is created, so an encoding error leaves nothing in the folder.
  PALOX_TRY_ASSIGN(const auto png, encode_png(image));
  PALOX_TRY_ASSIGN(std::string name, write_new_file(downloads, screenshot_file_name(now), png));
  if (capture.opener != nullptr) {
    // The file stays when opening fails, but the caller then gets the error and not the name.
    if (auto opened = capture.opener->open(downloads / name); !opened) {
      return std::unexpected("Failed to open screenshot: " + opened.error());
    }
  }
  return name;
}

Text save_screenshot(platform::ScreenCapture& screen, const fs::path& downloads, std::chrono::system_clock::time_point now) {
  return take_screenshot(screen, Capture{}, downloads, now);
}

ScreenshotDeps default_screenshot_deps() {
  ScreenshotDeps deps;
  deps.open_capture = platform::make_x11_screen_capture;
  deps.opener = make_xdg_file_opener();
  return deps;
}

void register_screenshot_commands(commands::CommandRegistry& registry, const commands::Services& services,
                                  ScreenshotDeps deps) {
  // Shared by the registered body and by clipboard tasks on the main thread, which may still run
  // after their capture has timed out.
  auto shared = std::make_shared<const ScreenshotDeps>(std::move(deps));
  // The dispatcher already runs this body on the blocking pool.
  registry.set_body("capture_screenshot", [shared, downloads = services.paths.downloads, shell = services.shell](
                                              const commands::CommandArgs&, const commands::CallContext&) -> commands::CommandResult {
    // Starts as true because the lambda does not run when the shell is gone; the capture then goes
    // on without a window and takes the whole monitor.
    bool main_found = true;
    shell->with([&](shell::Shell& s) { main_found = s.window_exists("main"); });
    if (!main_found) return std::unexpected(std::string("Main window not found"));
    std::optional<WindowRect> window;
    if (shell->present()) {
      PALOX_TRY_ASSIGN(window, main_window_rect(shell, shared->main_thread_wait));
    }
    Capture capture;
    capture.window = window;
    // Borrowed; shared keeps the opener alive for the whole call.
    capture.opener = shared->opener.get();
    if (shared->copy_on_main) {
      capture.copy = [shared, shell](const platform::RgbaImage& image) -> utils::Status {
        // A copy of its own for the main thread, which may still be reading it after the wait has
        // ended and image is gone.
        auto copy = std::make_shared<const platform::RgbaImage>(image);
        // The bool carries nothing; only the error matters.
        PALOX_TRY(on_main<bool>(shell, shared->main_thread_wait, [shared, copy](shell::Shell&) -> utils::Result<bool> {
          PALOX_TRY(shared->copy_on_main(*copy));
          return true;
        }));
        return {};
      };
    } else {
      utils::log_line("[Screenshot] This shell has no clipboard; the picture is only saved");
    }
    // A missing factory and one that returns null end in the same error. The session lasts until
    // the body returns.
    auto screen = shared->open_capture ? shared->open_capture() : nullptr;
    if (!screen) return std::unexpected(std::string("Failed to list monitors: no screen capture"));
    PALOX_TRY_ASSIGN(auto name, take_screenshot(*screen, capture, downloads, std::chrono::system_clock::now()));
    return Json(std::move(name));
  });
}

}  // namespace palox::screenshot
