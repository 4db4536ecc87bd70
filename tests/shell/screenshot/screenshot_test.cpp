/*
 * Checks the path of a screenshot from choosing a monitor to the saved PNG, with a fake screen in
 * place of the real one. The first part saves whole monitors and covers naming, existing files,
 * failures and the registered command. The second part cuts a window's region out of its monitor,
 * then copies, saves and opens it. File names depend on the local time zone, so the fixtures set
 * TZ before each test and pass a fixed time. The last test starts a real child process and changes
 * the process environment while it does so.
 */
#include "shell/screenshot/screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <fstream>

#include "shell/commands/command_table.h"
#include "screenshot_fixture.h"

namespace palox::screenshot {
using namespace palox::commands;
namespace {

namespace fs = std::filesystem;
using platform::FakeScreenCapture;
using platform::Monitor;
using platform::RgbaImage;
using test::TempFolder;

// 2025-03-14 09:30:05 UTC.
const auto kNow = std::chrono::system_clock::from_time_t(1741944605);

class ScreenshotTest : public ::testing::Test {
 protected:
  // Runs before each test, which also undoes the zone change made by the file name test.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Only the name is formed here. The folder does not exist yet, so a successful save has to
    // create it.
    downloads = folder.root() / "Downloads";
  }

  // Two monitors; the second is primary and has a 3 × 2 image of distinct pixels.
  static FakeScreenCapture two_monitors() {
    FakeScreenCapture screen;
    // Monitors and images pair up by index, so images[1] belongs to the primary monitor.
    screen.monitors = {Monitor{-4, 0, 4, 1, false}, Monitor{0, 0, 3, 2, true}};
    // 4 x 1 pixels of 4 bytes each make 16 bytes. The width of 4 tells this picture from the
    // primary one, which is 3 wide.
    RgbaImage side{4, 1, std::vector<std::uint8_t>(16, 7)};
    RgbaImage primary{3, 2, {}};
    // 3 x 2 x 4 = 24 bytes with the values 1, 11, 21 up to 231. They all differ and fit a byte, so
    // swapped channels or rows would show.
    for (std::uint8_t i = 0; i < 24; ++i) primary.pixels.push_back(static_cast<std::uint8_t>(i * 10 + 1));
    screen.images = {side, primary};
    return screen;
  }

  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // With an error code the iterator does not throw for a missing folder but is empty, so the
    // result is an empty list both when the folder is absent and when it holds nothing.
    for (const auto& e : fs::directory_iterator(downloads, ec)) out.push_back(e.path().filename());
    return out;
  }

  TempFolder folder;
  fs::path downloads;
};

TEST_F(ScreenshotTest, FileNameIsLocalTimeStamp) {
  EXPECT_EQ(screenshot_file_name(kNow), "palox-screenshot-20250314_093005.png");
  ::setenv("TZ", "UTC-2", 1);  // two hours east
  ::tzset();
  EXPECT_EQ(screenshot_file_name(kNow), "palox-screenshot-20250314_113005.png");
}

TEST_F(ScreenshotTest, SavesPrimaryMonitorAsPng) {
  auto screen = two_monitors();
  auto name = save_screenshot(screen, downloads, kNow);
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(*name, "palox-screenshot-20250314_093005.png");
  const RgbaImage decoded = test::decode_png_file(downloads / *name);
  EXPECT_EQ(decoded.width, 3u);
  EXPECT_EQ(decoded.height, 2u);
  EXPECT_EQ(decoded.pixels, screen.images[1].pixels);
}

// Without a primary monitor the first in the list is taken, recognised here by its width of 4.
TEST_F(ScreenshotTest, FirstMonitorWhenNoneIsPrimary) {
  auto screen = two_monitors();
  screen.monitors[1].primary = false;
  auto name = save_screenshot(screen, downloads, kNow);
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(test::decode_png_file(downloads / *name).width, 4u);
}

// The time is the same for each save, so the names collide on purpose. The existing file counts as
// the first, and the next two get the suffixes -2 and -3 while its content stays as it was.
TEST_F(ScreenshotTest, NeverReplacesAnExistingFile) {
  fs::create_directories(downloads);
  const std::string first = screenshot_file_name(kNow);
  std::ofstream(downloads / first) << "keep me";
  auto screen = two_monitors();

  auto second = save_screenshot(screen, downloads, kNow);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, "palox-screenshot-20250314_093005-2.png");
  auto third = save_screenshot(screen, downloads, kNow);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(*third, "palox-screenshot-20250314_093005-3.png");

  const auto kept = test::read_bytes(downloads / first);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
  EXPECT_EQ(test::decode_png_file(downloads / *second).pixels, screen.images[1].pixels);
}

TEST_F(ScreenshotTest, FailuresLeaveNoFile) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing. Each one
    // spoils a single aspect of a fresh fake screen, so cases do not affect each other.
    void (*arrange)(FakeScreenCapture&);
    const char* error;
  };
  // The short buffer has 23 bytes where 3 x 2 pixels need 24; the empty image has no size at all.
  // Both must be refused before a file appears.
  const Case cases[] = {
      {"list fails", [](FakeScreenCapture& s) { s.list_error = "no server"; }, "Failed to list monitors: no server"},
      {"no monitors", [](FakeScreenCapture& s) { s.monitors.clear(); }, "No suitable monitor found"},
      {"capture fails", [](FakeScreenCapture& s) { s.capture_error = "denied"; }, "Monitor capture failed: denied"},
      {"short buffer", [](FakeScreenCapture& s) { s.images[1].pixels.pop_back(); }, "Failed to create image buffer"},
      {"empty image", [](FakeScreenCapture& s) { s.images[1] = RgbaImage{}; }, "Failed to create image buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto screen = two_monitors();
    c.arrange(screen);
    auto name = save_screenshot(screen, downloads, kNow);
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error(), c.error);
    EXPECT_TRUE(files().empty());
  }
}

TEST_F(ScreenshotTest, DownloadsFolderProblems) {
  auto screen = two_monitors();
  auto none = save_screenshot(screen, fs::path(), kNow);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Failed to get Downloads directory: no Downloads folder");

  // A regular file stands where a parent folder would be needed, so creating the Downloads folder
  // below it must fail.
  std::ofstream(folder.root() / "blocker") << "x";
  auto blocked = save_screenshot(screen, folder.root() / "blocker" / "Downloads", kNow);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Failed to get Downloads directory: ")) << blocked.error();

  fs::create_directories(downloads);
  // The folder can still be listed and entered but not written to, so the failure moves from
  // preparing the folder to saving the file.
  fs::permissions(downloads, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(downloads.c_str(), W_OK) != 0) {  // root writes anyway
    auto read_only = save_screenshot(screen, downloads, kNow);
    ASSERT_FALSE(read_only);
    EXPECT_TRUE(read_only.error().starts_with("Failed to save screenshot: ")) << read_only.error();
  }
  // Gives write access back before TempFolder deletes the tree, since removing entries from a
  // folder needs write permission on it.
  fs::permissions(downloads, fs::perms::owner_all);
}

TEST_F(ScreenshotTest, CommandWithoutDisplayFails) {
  ::unsetenv("DISPLAY");
  // Answers for two variables only and reports the others as unset, so the resolved paths come
  // from the temporary folder and not from the user's own environment.
  const auto env = [this](const std::string& key) -> std::optional<std::string> {
    if (key == "HOME") return folder.root().string();
    if (key == "XDG_DOWNLOAD_DIR") return downloads.string();
    return std::nullopt;
  };
  commands::Services services;
  services.paths = platform::resolve_paths("palox-test", env);
  CommandRegistry registry;
  register_screenshot_commands(registry, services);
  // The body is fetched by name and called directly. No fake screen is passed in, so with DISPLAY
  // unset the capture fails while listing monitors and nothing is saved.
  const CommandBody* body = registry.body("capture_screenshot");
  ASSERT_NE(body, nullptr);
  const CommandArgs args(*find_command("capture_screenshot"), {});
  auto result = (*body)(args, CallContext{"main"});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to list monitors: cannot open the X display")) << result.error();
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace palox::screenshot

namespace palox::screenshot {
namespace {

using platform::FakeScreenCapture;
using platform::Monitor;
using platform::RgbaImage;

// A W x H picture whose pixel (col, row) holds col in red and row in green.
RgbaImage coordinates_picture(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, {}};
  for (std::uint32_t row = 0; row < h; ++row) {
    for (std::uint32_t col = 0; col < w; ++col) {
      // Pixels are appended row by row. The casts keep only the low 8 bits, so coordinates are
      // unique up to 255; the largest picture used here is 64 x 48.
      image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row), 7, 255});
    }
  }
  return image;
}

TEST(WindowRegion, MonitorAndPartOfTheWindow) {
  // A secondary monitor left of the primary one, both 200 x 100.
  const std::vector<Monitor> monitors = {Monitor{-200, 0, 200, 100, false}, Monitor{0, 0, 200, 100, true}};
  struct Case {
    const char* what;
    WindowRect window;
    std::size_t monitor;
    // True when the window's top-left corner lies on the chosen monitor, false when the primary
    // one was taken as a substitute.
    bool holds_corner;
    Region region;
  };
  // The region starts 10 right of and 2 below the window's corner, relative to the monitor, and is
  // 20 narrower and 12 lower than the window. On the left monitor x is -170 + 200 + 10 = 40. Past
  // the edges, x = 160 leaves 200 - 160 = 40 columns and y = 62 leaves 38 rows. A 15 x 5 window
  // would go negative and is held at 1 x 1. For a corner at y = -5 the start -3 becomes 0, while
  // the height stays 38.
  const Case cases[] = {
      {"inside the primary", {30, 20, 100, 50}, 1, true, {40, 22, 80, 38}},
      {"on the monitor left of the primary", {-170, 10, 100, 50}, 0, true, {40, 12, 80, 38}},
      {"past the right and bottom edges", {150, 60, 120, 80}, 1, true, {160, 62, 40, 38}},
      {"narrower than 22 pixels", {50, 50, 15, 5}, 1, true, {60, 52, 1, 1}},
      {"corner above every monitor", {20, -5, 100, 50}, 1, false, {30, 0, 80, 38}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto choice = choose_monitor(monitors, c.window);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->index, c.monitor);
    EXPECT_EQ(choice->holds_corner, c.holds_corner);
    EXPECT_EQ(window_region(monitors[choice->index], 200, 100, c.window), c.region);
  }
  // The corner is on no monitor and none is primary, so there is nothing to fall back on.
  EXPECT_FALSE(choose_monitor({Monitor{0, 0, 200, 100, false}}, WindowRect{300, 300, 10, 10}));
}

TEST(WindowRegion, CropKeepsTheRegionsPixels) {
  const RgbaImage picture = coordinates_picture(8, 6);
  const RgbaImage part = crop(picture, Region{2, 1, 3, 2});
  ASSERT_EQ(part.width, 3u);
  ASSERT_EQ(part.height, 2u);
  // Columns 2 to 4 of row 1, then the same columns of row 2: red counts the column and green the
  // row.
  const std::vector<std::uint8_t> want = {2, 1, 7, 255, 3, 1, 7, 255, 4, 1, 7, 255, 2, 2, 7, 255, 3, 2, 7, 255, 4, 2, 7, 255};
  EXPECT_EQ(part.pixels, want);
}

// Stands in for the viewer. It notes the file before it reports the error set by the test, so
// failed attempts are recorded too.
class RecordingOpener : public FileOpener {
 public:
  utils::Status open(const std::filesystem::path& file) override {
    opened.push_back(file);
    if (!error.empty()) return std::unexpected(error);
    return {};
  }
  std::vector<std::filesystem::path> opened;
  std::string error;
};

class WindowScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    downloads = folder.root() / "Downloads";
    screen.monitors = {Monitor{-64, 0, 64, 48, false}, Monitor{0, 0, 64, 48, true}};
    screen.images = {coordinates_picture(64, 48), coordinates_picture(64, 48)};
    capture.window = WindowRect{-50, 4, 40, 30};  // on the left monitor
    // Capture holds a pointer to the fixture's opener, and the copy function below captures the
    // fixture itself, so capture must not be used after the fixture is gone.
    capture.opener = &opener;
    // Keeps the image handed to the clipboard, then fails if copy_error is set.
    capture.copy = [this](const RgbaImage& image) -> utils::Status {
      copied.push_back(image);
      if (!copy_error.empty()) return std::unexpected(copy_error);
      return {};
    };
  }

  std::vector<std::filesystem::path> files() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(downloads, ec)) out.push_back(e.path().filename());
    return out;
  }

  test::TempFolder folder;
  std::filesystem::path downloads;
  FakeScreenCapture screen;
  RecordingOpener opener;
  Capture capture;
  std::vector<RgbaImage> copied;
  std::string copy_error;
};

TEST_F(WindowScreenshotTest, CopiesSavesAndOpensTheWindowsPart) {
  auto name = take_screenshot(screen, capture, downloads, kNow);
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(*name, "palox-screenshot-20250314_093005.png");
  const RgbaImage saved = test::decode_png_file(downloads / *name);
  ASSERT_EQ(saved.width, 20u);   // 40 - 20
  ASSERT_EQ(saved.height, 18u);  // 30 - 12
  // The top-left kept pixel is (-50 + 64 + 10, 4 + 2) of the left monitor.
  EXPECT_EQ(saved.pixels[0], 24);
  EXPECT_EQ(saved.pixels[1], 6);
  ASSERT_EQ(copied.size(), 1u);
  // Clipboard and file must hold the same cropped pixels, not the whole monitor.
  EXPECT_EQ(copied[0].pixels, saved.pixels);
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0], downloads / *name);
}

// The two cases pin the order copy, save, open. A refused copy ends the run before a file is
// written, whereas a viewer that fails leaves the saved file in place.
TEST_F(WindowScreenshotTest, FailuresAfterTheCapture) {
  struct Case {
    const char* what;
    std::string copy_error, open_error;
    std::string error;
    bool file_kept;
  };
  const Case cases[] = {
      {"clipboard refuses", "held by another program", "", "Failed to copy to clipboard: held by another program", false},
      {"viewer fails", "", "no viewer", "Failed to open screenshot: no viewer", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what an earlier case saved, so the file count belongs to this case alone.
    std::filesystem::remove_all(downloads);
    copy_error = c.copy_error;
    opener.error = c.open_error;
    auto name = take_screenshot(screen, capture, downloads, kNow);
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error(), c.error);
    EXPECT_EQ(files().size(), c.file_kept ? 1u : 0u);
  }
}

// The corner (500, 500) lies outside both monitors and neither is primary, so the call must fail
// before anything is copied.
TEST_F(WindowScreenshotTest, WindowOffEveryMonitorWithoutAPrimary) {
  screen.monitors[1].primary = false;
  capture.window = WindowRect{500, 500, 40, 30};
  auto name = take_screenshot(screen, capture, downloads, kNow);
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error(), "No suitable monitor found");
  EXPECT_TRUE(copied.empty());
}

// The viewer's launcher is never waited for: a launcher that stays until the test lets it go
// (as one that lives with its viewer does) still lets the open return, and a later failure of
// it is only logged. A launcher that cannot be started is the open's error.
TEST(ScreenshotOpener, TheLauncherIsNotWaitedFor) {
  TempFolder folder;
  const fs::path bin = folder.root() / "bin";
  fs::create_directories(bin);
  const fs::path release = folder.root() / "release", opened = folder.root() / "opened";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nwhile [ ! -e '" << release.string() << "' ]; do sleep 0.02; done\necho \"$1\" > '"
           << opened.string() << "'\nexit 3\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // Copies the value, because a pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* old_test = std::getenv("PALOX_TEST");
  const std::string saved_test = old_test ? old_test : "";
  const bool had_display = std::getenv("DISPLAY") != nullptr;
  const std::string saved_display = had_display ? std::getenv("DISPLAY") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  ::setenv("DISPLAY", ":99", 1);
  ::unsetenv("PALOX_TEST");
  auto opener = make_xdg_file_opener();
  auto started = opener->open(folder.root() / "shot.png");
  // Written only after open has returned. Had open waited for the launcher, the test would hang on
  // the line before, as nothing else releases the script.
  std::ofstream(release.string()) << "go";
  ::setenv("PATH", "/nonexistent-bin", 1);
  // PATH now names a folder without xdg-open, so the start itself fails and the error must come
  // back from open.
  auto missing = opener->open(folder.root() / "shot.png");
  ::setenv("PATH", old_path.c_str(), 1);
  // The environment is restored before the assertions, so one that ends the test early cannot
  // leave later tests with a changed PATH or DISPLAY.
  if (old_test) ::setenv("PALOX_TEST", saved_test.c_str(), 1);
  if (had_display) ::setenv("DISPLAY", saved_display.c_str(), 1);
  else ::unsetenv("DISPLAY");
  EXPECT_TRUE(started) << started.error();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot start xdg-open: ")) << missing.error();
  while (!fs::exists(opened)) ::usleep(20000);
  std::ifstream in(opened);
  std::string line;
  std::getline(in, line);
  // The launcher received the full path as its first argument, unchanged.
  EXPECT_EQ(line, (folder.root() / "shot.png").string());
}

}  // namespace
}  // namespace palox::screenshot
