/*
 * Checks how a screenshot is taken and stored: a monitor is chosen, its image is captured, and the
 * pixels are written as a PNG under a name made from the local time. Most tests call
 * save_screenshot with a fake screen, a temporary Downloads folder and a fixed time, then decode
 * the file to compare pixels. The last one runs the registered command without a display. Time
 * zone and DISPLAY belong to the whole process, so the fixture sets the zone to UTC again before
 * each test.
 */
#include "screenshot/screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <fstream>

#include "commands/command_table.h"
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

// Downloads is only named here, not created, so tests that save into it also rely on
// save_screenshot to make the folder.
class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    downloads = folder.root() / "Downloads";
  }

  // Two monitors; the second is primary and has a 3 × 2 image of distinct pixels.
  static FakeScreenCapture two_monitors() {
    FakeScreenCapture screen;
    // The primary monitor is second in the list and the two differ in width, 4 against 3, so the
    // decoded width tells which one was captured.
    screen.monitors = {Monitor{-4, 0, 4, 1, false}, Monitor{0, 0, 3, 2, true}};
    RgbaImage side{4, 1, std::vector<std::uint8_t>(16, 7)};
    RgbaImage primary{3, 2, {}};
    // 3 × 2 pixels of 4 bytes make 24 values: 1, 11, 21 and so on up to 231. They all fit in a
    // byte and differ, so swapped channels or rows would be noticed.
    for (std::uint8_t i = 0; i < 24; ++i) primary.pixels.push_back(static_cast<std::uint8_t>(i * 10 + 1));
    screen.images = {side, primary};
    return screen;
  }

  // Passing an error code makes a missing folder yield an empty list where the plain iterator
  // would throw.
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    std::error_code ec;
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
  // In a POSIX TZ value the offset is what is added to local time to reach UTC, so "UTC-2" is
  // ahead of UTC and 09:30 becomes 11:30. The tzset call makes the C library take up the new zone.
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
  // PNG is lossless, so the decoded bytes must equal the captured ones exactly.
  EXPECT_EQ(decoded.pixels, screen.images[1].pixels);
}

// With both flags off, the choice falls back to the first entry, the one 4 pixels wide.
TEST_F(ScreenshotTest, FirstMonitorWhenNoneIsPrimary) {
  auto screen = two_monitors();
  screen.monitors[1].primary = false;
  auto name = save_screenshot(screen, downloads, kNow);
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(test::decode_png_file(downloads / *name).width, 4u);
}

// The time is the same for the three names, so they collide on purpose: the existing file keeps
// the plain name and the two screenshots get "-2" and "-3".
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

  // The old file's content is compared too, since its name alone would not show that it had been
  // overwritten.
  const auto kept = test::read_bytes(downloads / first);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
  EXPECT_EQ(test::decode_png_file(downloads / *second).pixels, screen.images[1].pixels);
}

TEST_F(ScreenshotTest, FailuresLeaveNoFile) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*arrange)(FakeScreenCapture&);
    const char* error;
  };
  const Case cases[] = {
      {"list fails", [](FakeScreenCapture& s) { s.list_error = "no server"; }, "Failed to list monitors: no server"},
      {"no monitors", [](FakeScreenCapture& s) { s.monitors.clear(); }, "No suitable monitor found"},
      {"capture fails", [](FakeScreenCapture& s) { s.capture_error = "denied"; }, "Monitor capture failed: denied"},
      {"short buffer", [](FakeScreenCapture& s) { s.images[1].pixels.pop_back(); }, "Failed to create image buffer"},
      {"empty image", [](FakeScreenCapture& s) { s.images[1] = RgbaImage{}; }, "Failed to create image buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so that one case's broken screen does not carry over to the next.
    auto screen = two_monitors();
    c.arrange(screen);
    auto name = save_screenshot(screen, downloads, kNow);
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error(), c.error);
    // Holds both when Downloads is empty and when it was not created at all.
    EXPECT_TRUE(files().empty());
  }
}

TEST_F(ScreenshotTest, DownloadsFolderProblems) {
  auto screen = two_monitors();
  // An empty path means that no Downloads folder is known, which has its own error text.
  auto none = save_screenshot(screen, fs::path(), kNow);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Failed to get Downloads directory: no Downloads folder");

  std::ofstream(folder.root() / "blocker") << "x";
  // The parent of this path is a plain file, so creating the folder fails; the rest of the message
  // comes from the system and is left out of the comparison.
  auto blocked = save_screenshot(screen, folder.root() / "blocker" / "Downloads", kNow);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Failed to get Downloads directory: ")) << blocked.error();

  fs::create_directories(downloads);
  // The folder can still be listed and entered but not written to, so the failure moves from
  // finding the folder to saving the file.
  fs::permissions(downloads, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(downloads.c_str(), W_OK) != 0) {  // root writes anyway
    auto read_only = save_screenshot(screen, downloads, kNow);
    ASSERT_FALSE(read_only);
    EXPECT_TRUE(read_only.error().starts_with("Failed to save screenshot: ")) << read_only.error();
  }
  // Gives the owner full rights again, so the folder is not left read-only for the clean-up.
  fs::permissions(downloads, fs::perms::owner_all);
}

TEST_F(ScreenshotTest, CommandWithoutDisplayFails) {
  ::unsetenv("DISPLAY");
  // Answers two keys and reports the others as unset, so the Downloads path resolves inside the
  // temporary folder and not to that of the user running the test.
  const auto env = [this](const std::string& key) -> std::optional<std::string> {
    if (key == "HOME") return folder.root().string();
    if (key == "XDG_DOWNLOAD_DIR") return downloads.string();
    return std::nullopt;
  };
  commands::Services services;
  services.paths = platform::resolve_paths("palox-test", env);
  CommandRegistry registry;
  register_screenshot_commands(registry, services);
  const CommandBody* body = registry.body("capture_screenshot");
  ASSERT_NE(body, nullptr);
  const CommandArgs args(*find_command("capture_screenshot"), {});
  // No fake screen is handed over here: the registered body does its own capture, and without a
  // display it must return an error.
  auto result = (*body)(args, CallContext{"main"});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to list monitors: cannot open the X display")) << result.error();
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace palox::screenshot
