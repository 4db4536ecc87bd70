// Captures a real X server's screen; run under xvfb-run so DISPLAY names a private Xvfb.
#include <gtest/gtest.h>

#include <set>

#include "shell/commands/command_table.h"
#include "shell/screenshot/screenshot.h"
#include "screenshot_fixture.h"
#include "x11_paint.h"

namespace palox::screenshot {
using namespace palox::commands;
namespace {

TEST(X11ScreenCapture, SavesTheXvfbScreen) {
  // One known colour over the whole screen, so the channel order is checked too.
  auto painted = test::PaintedRoot::paint(0xC8, 0x64, 0x1E);
  ASSERT_TRUE(painted) << painted.error();
  const test::PaintedRoot& size = **painted;

  test::TempFolder folder;
  auto screen = platform::make_x11_screen_capture();
  auto name = save_screenshot(*screen, folder.root(), std::chrono::system_clock::now());
  ASSERT_TRUE(name) << name.error();

  const auto image = test::decode_png_file(folder.root() / *name);
  ASSERT_EQ(image.width, size.width);
  ASSERT_EQ(image.height, size.height);
  for (const std::size_t pixel : {std::size_t{0}, std::size_t{image.width} * image.height - 1,
                                  std::size_t{image.height / 2} * image.width + image.width / 2}) {
    SCOPED_TRACE(pixel);
    EXPECT_EQ(image.pixels[pixel * 4], 0xC8);
    EXPECT_EQ(image.pixels[pixel * 4 + 1], 0x64);
    EXPECT_EQ(image.pixels[pixel * 4 + 2], 0x1E);
    EXPECT_EQ(image.pixels[pixel * 4 + 3], 0xFF);
  }
}

// The command, twenty times in one process: each capture keeps its one display connection for
// its whole run, so none of them fails to open the display between listing and capturing.
TEST(X11ScreenCapture, TwentyCommandCapturesInARowAllSucceed) {
  auto painted = test::PaintedRoot::paint(0x10, 0x20, 0x30);
  ASSERT_TRUE(painted) << painted.error();
  test::TempFolder folder;
  commands::Services services;
  services.paths.downloads = folder.root();
  ScreenshotDeps deps = default_screenshot_deps();
  deps.opener = nullptr;  // no viewer under test
  CommandRegistry registry;
  register_screenshot_commands(registry, services, std::move(deps));
  const CommandBody* body = registry.body("capture_screenshot");
  ASSERT_NE(body, nullptr);
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const CommandArgs args(*find_command("capture_screenshot"), {});
    auto result = (*body)(args, CallContext{"main"});
    ASSERT_TRUE(result) << result.error();
    names.insert(result->get<std::string>());
  }
  EXPECT_EQ(names.size(), 20u);
}

}  // namespace
}  // namespace palox::screenshot
