// The glance card's window through the fake shell: build, height report or wait, placement,
// focus rules, hide, tear-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "shell/glance/glance_window.h"
#include "shell/core/fake_shell.h"

namespace palox::glance {
namespace {

using namespace std::chrono_literals;
using shell::FakeShell;
using shell::Monitor;
using shell::TrayRect;

// Drives the card with a clock and delayed calls that the test controls: nothing happens with time
// unless the test moves now or runs an entry of waits. Log lines, shell calls and events are
// recorded for checking.
class CardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app->set(&shell);
    env.app = app;
    // Reads the member at each call, so adding to now moves the time the card code sees.
    env.now = [this] { return now; };
    // The function is kept with its delay; running it by hand stands for the wait running out, and
    // does not move the clock.
    env.after = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
      waits.emplace_back(delay, std::move(fn));
      return true;
    };
    env.log = [this](std::string_view line) { log.emplace_back(line); };
  }
  void TearDown() override { app->set(nullptr); }

  void toggle() { show_glance_popover(shell, g, env); }
  bool logged(std::string_view line) const { return std::ranges::find(log, line) != log.end(); }
  // Matches the whole recorded text, so "show glance" does not count "show main".
  int count_calls(std::string_view call) const {
    return static_cast<int>(std::ranges::count(shell.calls(), std::string(call)));
  }
  std::vector<std::string> glance_events() const {
    std::vector<std::string> out;
    for (const auto& e : shell.events()) {
      EXPECT_EQ(e.window, "glance");
      out.push_back(e.event + " " + e.payload.dump());
    }
    return out;
  }
  // The card built and shown by its page's first height report.
  void open_card(double height = 420) {
    // The toggle only builds a hidden card that waits for its height; the report that follows
    // shows it.
    toggle();
    fit_glance_card(shell, g, env, height);
  }

  FakeShell shell{{"main"}};
  std::shared_ptr<shell::ShellRef> app = std::make_shared<shell::ShellRef>();
  GlanceState g;
  CardEnv env;
  Instant now = Instant(100h);
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waits;
  std::vector<std::string> log;
};

TEST_F(CardTest, FirstToggleBuildsTheCardHiddenAndItsHeightReportShowsItOnce) {
  toggle();
  const auto spec = shell.window_spec("glance");
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->page, "glance.html");
  EXPECT_EQ(spec->title, "Palox Vozedudoz");
  EXPECT_EQ(spec->width, 320);
  EXPECT_EQ(spec->height, 380);
  EXPECT_FALSE(spec->visible || spec->resizable || spec->decorations);
  EXPECT_TRUE(spec->always_on_top && spec->skip_taskbar && spec->shadow);
  EXPECT_EQ(spec->init_script, "window.__PALOX_GLANCE__ = { material: false, quit: false }");
  EXPECT_FALSE(shell.window_visible("glance"));
  EXPECT_TRUE(g.awaiting_height.load());
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].first, 1500ms);

  fit_glance_card(shell, g, env, 420);
  EXPECT_TRUE(shell.window_visible("glance"));
  EXPECT_EQ(shell.logical_size("glance").height, 420);
  EXPECT_EQ(count_calls("show glance"), 1);
  EXPECT_EQ(glance_events(), (std::vector<std::string>{"glance:shown null"}));

  waits[0].second();  // the wait runs out after the report: nothing more
  EXPECT_EQ(count_calls("show glance"), 1);
  // The clock has not moved since the toggle, so the line would say 0 ms if the late wait had
  // shown the card again.
  EXPECT_FALSE(logged("[Glance] Page did not report its height; showing anyway 0 ms after the click"));
}

TEST_F(CardTest, WithoutAHeightReportTheWaitShowsTheCardAtItsFirstSize) {
  toggle();
  // Moved by hand to match the delay, as the logged time is taken from the clock.
  now += 1500ms;
  waits.at(0).second();
  EXPECT_TRUE(logged("[Glance] Page did not report its height; showing anyway 1500 ms after the click"));
  EXPECT_TRUE(shell.window_visible("glance"));
  EXPECT_EQ(shell.logical_size("glance").height, 380);
  fit_glance_card(shell, g, env, 420);  // a late report resizes without showing again
  EXPECT_EQ(shell.logical_size("glance").height, 420);
  EXPECT_EQ(count_calls("show glance"), 1);
}

TEST_F(CardTest, AReportWithinOnePixelOfTheCurrentHeightDoesNothing) {
  open_card(500);
  const auto calls = shell.calls().size();
  // 0.6 from the current 500 is under one pixel and makes no shell call at all; 501 is a full
  // pixel away and is applied.
  fit_glance_card(shell, g, env, 500.6);
  EXPECT_EQ(shell.calls().size(), calls);
  fit_glance_card(shell, g, env, 501);
  EXPECT_EQ(shell.logical_size("glance").height, 501);
}

// A window system that reports a resized window's old size for a while (GTK until the
// resize is configured, and for a hidden window until it is shown): the card is placed by the
// height it was given, never hangs below the work area, and ends as tall as the last report.
TEST_F(CardTest, PlacementGoesByTheFittedHeightWhileTheWindowReportsItsOldSize) {
  shell.sizes_lag = true;
  open_card(523);
  // The top is 1040 - 523 = 517. Going by the old reported height of 380 would give 660, and the
  // card would end at 1183, 143 pixels below the work area.
  EXPECT_EQ(shell.position("glance"), std::make_pair(1920 - 320 - 12, 1040 - 523));
  shell.settle_sizes();

  toggle();  // hidden
  // A hidden card takes the new height but stays hidden; showing it next must place it by 560, at
  // 1040 - 560 = 480.
  fit_glance_card(shell, g, env, 560);  // the content grew while hidden
  toggle();
  EXPECT_TRUE(shell.window_visible("glance"));
  EXPECT_EQ(shell.position("glance"), std::make_pair(1920 - 320 - 12, 1040 - 560));

  // The window still reports 523 here. Comparing the new height with that, and not with the 560
  // last given, would find no difference and leave the card too tall.
  fit_glance_card(shell, g, env, 523);  // and shrank back before the window reported 560
  EXPECT_EQ(shell.logical_size("glance").height, 523);
  EXPECT_EQ(shell.position("glance"), std::make_pair(1920 - 320 - 12, 1040 - 523));
}

// Finite heights are held between 380 and 720. Any that is not finite gives 380, so positive
// infinity does not become the upper limit.
TEST_F(CardTest, HeightLimits) {
  const std::pair<double, double> cases[] = {
      {200, 380}, {900, 720}, {500, 500}, {std::nan(""), 380}, {INFINITY, 380}, {-INFINITY, 380}};
  for (const auto& [given, want] : cases) EXPECT_EQ(limit_card_height(given), want) << given;
}

// The card's size is logical but the wanted position is in physical pixels, so the two differ on a
// scaled monitor.
struct PlaceCase {
  const char* name;
  std::optional<TrayRect> tray;
  Monitor monitor;
  double width, height;  // the card, logical
  int want_x, want_y;
};

TEST_F(CardTest, PlacementAtTheWorkAreasCornerNextToTheTray) {
  // The tray's centre decides the edge: 528 + 12 = 540 is exactly half of 1080 and still counts as
  // top, so y is 0. A card of 1100 would start at 1040 - 1100 = -60 and is held at the work area's
  // top, also 0.
  const Monitor bottom_bar{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1};
  // The work area starts at 40, which is the y for a tray at the top. With no tray known the card
  // goes to the bottom: 40 + 1040 - 420 = 660.
  const Monitor top_bar{{0, 0, 1920, 1080}, {0, 40, 1920, 1040}, 1};
  // Size and margin are both doubled: x is 3840 - 640 - 24 = 3176 and y is 2080 - 840 = 1240.
  const Monitor scaled{{0, 0, 3840, 2160}, {0, 0, 3840, 2080}, 2};
  // The monitor's own offset must be added: x is 1920 + 1280 - 320 - 12 = 2868.
  const Monitor second{{1920, 0, 1280, 1024}, {1920, 0, 1280, 984}, 1};
  // Right alignment would give 300 - 320 - 12 = -32; the card is held 12 from the left edge
  // instead, and runs over the right one.
  const Monitor narrow{{0, 0, 300, 1080}, {0, 0, 300, 1040}, 1};
  const PlaceCase cases[] = {
      {"tray at the bottom", TrayRect{1800, 1050, 24, 24}, bottom_bar, 320, 420, 1920 - 320 - 12, 1040 - 420},
      {"tray at the top", TrayRect{1800, 5, 24, 24}, top_bar, 320, 420, 1920 - 320 - 12, 40},
      {"no tray known", std::nullopt, top_bar, 320, 420, 1920 - 320 - 12, 40 + 1040 - 420},
      {"centre counts as top", TrayRect{1800, 528, 24, 24}, bottom_bar, 320, 420, 1588, 0},
      {"scale 2", TrayRect{3700, 2100, 48, 48}, scaled, 320, 420, 3840 - 640 - 24, 2080 - 840},
      {"second monitor", std::nullopt, second, 320, 420, 1920 + 1280 - 320 - 12, 984 - 420},
      {"wider than the work area", std::nullopt, narrow, 320, 420, 12, 1040 - 420},
      {"taller than the work area", std::nullopt, bottom_bar, 320, 1100, 1588, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell s{{"main"}};
    s.monitor = c.monitor;
    GlanceState state;
    state.tray_rect.set(c.tray);
    auto spec = glance_window_spec();
    spec.width = c.width;
    spec.height = c.height;
    ASSERT_TRUE(s.create_window(spec));
    // No height is passed and the state is new, so the size comes from the window just created.
    EXPECT_TRUE(place_glance_card(s, state, env, std::nullopt));
    EXPECT_EQ(s.position("glance"), std::make_pair(c.want_x, c.want_y));
  }
}

TEST_F(CardTest, UnplacedCardIsAnchoredBelowTheTrayAndLogged) {
  // Without a monitor there is no work area to compute from, yet the card must still be shown.
  shell.monitor.reset();
  open_card();
  EXPECT_TRUE(logged("[Glance] No monitor reported; cannot place the card"));
  EXPECT_EQ(count_calls("below-tray glance"), 1);
  EXPECT_TRUE(shell.window_visible("glance"));

  shell.monitor = Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1};
  shell.fail_move = std::unexpected(std::string("no such window"));
  EXPECT_FALSE(place_glance_card(shell, g, env, std::nullopt));
  EXPECT_TRUE(logged("[Glance] Could not place the card: no such window"));
}

TEST_F(CardTest, ShowingTakesTheMainWindowsThemeAndReportsIt) {
  shell.dark = true;
  open_card();
  const auto calls = shell.calls();
  // Gives the position of the first matching call, or the list's length when there is none.
  const auto at = [&](std::string_view c) { return std::ranges::find(calls, std::string(c)) - calls.begin(); };
  EXPECT_LT(at("create glance"), at("main-theme glance"));  // from the build on, for its page's first snapshot
  // Once at the build and once at the showing, since the main window's theme can change while the
  // card is hidden.
  EXPECT_EQ(std::ranges::count(calls, std::string("main-theme glance")), 2);
  EXPECT_LT(at("main-theme glance"), at("show glance"));
  EXPECT_LT(at("show glance"), at("focus glance"));
  // Only the showing sends the theme event, and it comes before the shown event.
  EXPECT_EQ(glance_events(), (std::vector<std::string>{"glance:theme true", "glance:shown null"}));
}

TEST_F(CardTest, FocusLossHidesAfterTheGraceAndTheTrayClickThatCausedItIsIgnored) {
  open_card();
  g.glance_events_enabled = true;
  // The card was shown 400 ms ago, inside the grace, so this loss of focus is ignored; the next
  // comes at 600 ms and hides it.
  now += 400ms;
  shell.send_window_event("glance", shell::WindowEventKind::Blurred);
  EXPECT_TRUE(shell.window_visible("glance"));  // within 500 ms of showing

  now += 200ms;
  shell.send_window_event("glance", shell::WindowEventKind::Blurred);
  EXPECT_FALSE(shell.window_visible("glance"));
  EXPECT_FALSE(g.glance_events_enabled.load());
  EXPECT_EQ(g.hidden_at.get(), now);
  // This second time marks a hide caused by focus loss; a hide by toggle sets hidden_at alone.
  EXPECT_EQ(g.auto_hidden_at.get(), now);

  now += 300ms;  // the click on the tray icon that took the focus
  toggle();
  EXPECT_FALSE(shell.window_visible("glance"));
  // The ignored click uses up the mark, so the next toggle opens the card although only 100 ms
  // have passed.
  EXPECT_FALSE(g.auto_hidden_at.get());
  now += 100ms;  // the next click opens it again, in the same window
  toggle();
  EXPECT_TRUE(shell.window_visible("glance"));
  EXPECT_EQ(count_calls("create glance"), 1);
  EXPECT_FALSE(g.hidden_at.get());
}

TEST_F(CardTest, ToggleHidesAVisibleCardWithoutTheClickGuard) {
  open_card();
  now += 1s;
  toggle();
  EXPECT_FALSE(shell.window_visible("glance"));
  const auto hidden = g.hidden_at.get();
  EXPECT_EQ(hidden, now);
  EXPECT_FALSE(g.auto_hidden_at.get());
  // A blur that arrives after the hide must change neither time. If it set auto_hidden_at, the
  // toggle below would be taken for the click that caused it and ignored.
  now += 10ms;
  shell.send_window_event("glance", shell::WindowEventKind::Blurred);  // the hide took the focus
  EXPECT_EQ(g.hidden_at.get(), hidden);
  EXPECT_FALSE(g.auto_hidden_at.get());
  toggle();
  EXPECT_TRUE(shell.window_visible("glance"));
}

TEST_F(CardTest, TearDownDestroysOnlyAHiddenCardAndTheNextToggleBuildsAgain) {
  open_card();
  // A visible card is left alone, whatever made the caller ask.
  tear_down_glance(shell, g, env);
  EXPECT_TRUE(shell.window_exists("glance"));
  hide_glance(shell, g, env, false);
  tear_down_glance(shell, g, env);
  EXPECT_FALSE(shell.window_exists("glance"));
  // The clock has not moved in this test: the tear-down checks only that the card is hidden, and
  // the idle time is left to its caller.
  EXPECT_TRUE(logged("[Glance] Popover torn down after 600s idle"));
  toggle();
  EXPECT_TRUE(shell.window_exists("glance"));
  EXPECT_FALSE(shell.window_visible("glance"));
  EXPECT_TRUE(g.awaiting_height.load());
  // Each build starts a wait of its own, so the rebuilt card has a second one.
  EXPECT_EQ(waits.size(), 2u);
}

TEST_F(CardTest, AFailedBuildIsLoggedAndLeavesOnlyTheBuildTime) {
  shell.fail_create = std::unexpected(std::string("no display"));
  toggle();
  EXPECT_TRUE(logged("[Glance] Could not build the popover: no display"));
  EXPECT_FALSE(shell.window_exists("glance"));
  EXPECT_FALSE(g.awaiting_height.load());
  // The time of the attempt stays, but the height flag is cleared and no wait is started, so
  // nothing later tries to show a card that does not exist.
  EXPECT_EQ(g.build_requested_at.get(), now);
  EXPECT_TRUE(waits.empty());
}

TEST_F(CardTest, TheCollectorsHookTearsDownOnTheMainThread) {
  ASSERT_TRUE(shell.create_window(glance_window_spec()));
  // The hook is called from another thread, and the window must be gone once that thread has
  // ended.
  std::thread([&] { tear_down_hook(env)(app); }).join();
  EXPECT_FALSE(shell.window_exists("glance"));
  EXPECT_TRUE(shell.thread_breaches().empty());
}

}  // namespace
}  // namespace palox::glance
