/*
 * Drives one small popup window from a toggle to its destruction. A first toggle builds the window
 * hidden and starts a timed wait; whichever comes first, the page's height or the end of the wait,
 * shows the card, and later toggles hide or show it. Showing, fitting and placing share the
 * state's last fitted height, while its time stamps decide which blurs and clicks to ignore. Work
 * that starts on another thread is posted to the main thread before it touches the window.
 */
#include "shell/glance/glance_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace palox::glance {

namespace {

using shell::Shell;

void log_to(const CardEnv& env, const std::string& line) {
  if (env.log) env.log(line);
  else utils::log_line(line);
}

Instant now_of(const CardEnv& env) { return env.now ? env.now() : std::chrono::steady_clock::now(); }

int to_pixel(double v) {
  const double r = std::round(v);
  return static_cast<int>(std::clamp(r, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

// After the wait: shows the card when its page has not reported its height by then.
void height_wait(GlanceState& g, const CardEnv& env) {
  // The exchange lets just one side win: if fit_glance_card has already cleared the flag, the card
  // was shown there and this wait has nothing to do.
  if (!g.awaiting_height.exchange(false)) return;
  std::string line = "[Glance] Page did not report its height; showing anyway";
  if (auto asked = g.build_requested_at.get()) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_of(env) - *asked).count();
    line += " " + std::to_string(ms) + " ms after the click";
  }
  log_to(env, line);
  if (!env.app) return;
  env.app->with([&](Shell& s) {
    // The environment is copied because this task can run after height_wait has returned; the
    // state is held by reference and must outlive it. The window is looked up again there, as it
    // may be gone by then.
    s.run_on_main([&g, env] {
      env.app->with([&](Shell& main) {
        if (main.window_exists(kGlanceLabel)) show_glance_card(main, g, env);
      });
    });
  });
}

}  // namespace

CardEnv default_card_env(AppHandle app) {
  CardEnv env;
  env.app = std::move(app);
  env.now = [] { return std::chrono::steady_clock::now(); };
  env.after = [](std::chrono::milliseconds delay, std::function<void()> fn) {
    try {
      // Exceptions are caught inside the thread, since one leaving a thread's function would end
      // the process. The outer catch covers only a thread that could not start.
      std::thread([delay, fn = std::move(fn)] {
        try {
          std::this_thread::sleep_for(delay);
          fn();
        } catch (const std::exception& e) {
          utils::log_line(std::string("[Glance] The height wait failed: ") + e.what());
        } catch (...) {
          utils::log_line("[Glance] The height wait failed");
        }
      }).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };
  env.log = utils::stderr_log();
  return env;
}

shell::WindowSpec glance_window_spec() {
  shell::WindowSpec spec;
  spec.label = std::string(kGlanceLabel);
  spec.page = "glance.html";
  spec.title = "Palox Vozedudoz";
  spec.width = kCardWidth;
  spec.height = kCardMinHeight;
  spec.resizable = false;
  // Built hidden at the minimum height, so the user does not see the card jump to its real height.
  spec.visible = false;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.shadow = true;
  spec.init_script = "window.__PALOX_GLANCE__ = { material: false, quit: false }";
  return spec;
}

// The finite check comes first because clamp would let a NaN through. 200 gives 380 and 900 gives
// 720, but infinity gives 380, not 720.
double limit_card_height(double height) {
  if (!std::isfinite(height)) return kCardMinHeight;
  return std::clamp(height, kCardMinHeight, kCardMaxHeight);
}

void show_glance_popover(Shell& shell, GlanceState& g, const CardEnv& env) {
  const Instant now = now_of(env);
  // Without this, the click that blurred the card would reopen it at once. The mark is used up by
  // one click: after a hide at 0 ms, a toggle at 200 ms is ignored and another at 300 ms shows the
  // card.
  if (auto auto_hidden = g.auto_hidden_at.get(); auto_hidden && now - *auto_hidden < kTrayClickGuard) {
    g.auto_hidden_at.set(std::nullopt);
    return;
  }
  if (!shell.window_exists(kGlanceLabel)) {
    g.build_requested_at.set(now);
    if (auto built = shell.create_window(glance_window_spec()); !built) {
      log_to(env, "[Glance] Could not build the popover: " + built.error());
      return;
    }
    // Its page reads the theme from its first snapshot, before the card is first shown.
    if (auto themed = shell.follow_main_theme(kGlanceLabel); !themed)
      log_to(env, "[Glance] Could not take the main window's theme: " + themed.error());
    Shell* s = &shell;
    // The handler keeps the shell and the state by address, so both must outlive the window; the
    // environment is copied.
    shell.on_window_event(kGlanceLabel, [s, &g, env](const shell::WindowEvent& e) { on_glance_window_event(*s, g, env, e); });
    // Set before the wait starts, so that the wait cannot find the flag still false. A card height
    // of 0 means that nothing has been fitted yet.
    g.awaiting_height = true;
    g.card_height = 0;
    const bool waiting = env.after && env.after(kHeightWait, [&g, env] { height_wait(g, env); });
    if (!waiting) log_to(env, "[Glance] Could not start the height wait; the card shows when its page reports its height");
    return;
  }
  if (shell.window_visible(kGlanceLabel)) hide_glance(shell, g, env, false);
  else show_glance_card(shell, g, env);
}

void show_glance_card(Shell& shell, GlanceState& g, const CardEnv& env) {
  g.auto_hidden_at.set(std::nullopt);
  g.hidden_at.set(std::nullopt);
  // Starts the grace period in which on_glance_window_event ignores a blur.
  g.shown_at.set(now_of(env));
  std::optional<double> fitted;
  // The stored height is logical and placing needs physical pixels: 500 at scale 2 is 1000. With
  // nothing fitted, placing uses the window's own height.
  if (const double height = g.card_height.load(); height > 0) {
    const auto scale = shell.scale_factor(kGlanceLabel);
    fitted = height * (scale ? *scale : 1.0);
  }
  // Placed before it is shown, so that it does not appear elsewhere and then move; a failure here
  // is tried once more after showing.
  const bool placed = place_glance_card(shell, g, env, fitted);
  if (!placed) {
    if (auto moved = shell.move_below_tray(kGlanceLabel); !moved)
      log_to(env, "[Glance] Could not anchor the card: " + moved.error());
  }
  if (auto themed = shell.follow_main_theme(kGlanceLabel); !themed)
    log_to(env, "[Glance] Could not take the main window's theme: " + themed.error());
  if (auto shown = shell.show_window(kGlanceLabel); !shown) log_to(env, "[Glance] Show failed: " + shown.error());
  if (!placed) place_glance_card(shell, g, env, fitted);  // the size is known once shown
  if (auto focused = shell.focus_window(kGlanceLabel); !focused) log_to(env, "[Glance] Focus failed: " + focused.error());
  if (auto dark = shell.window_dark(kGlanceLabel)) shell.emit_to(kGlanceLabel, "glance:theme", *dark);
  shell.emit_to(kGlanceLabel, "glance:shown", nullptr);
}

// Returns false when the card was not moved, which makes show_glance_card fall back on the tray
// anchor.
bool place_glance_card(Shell& shell, GlanceState& g, const CardEnv& env, std::optional<double> height) {
  const auto tray = g.tray_rect.get();
  // The card's own size: its outer rectangle carries an invisible frame that is not on screen.
  const auto size = shell.inner_size(kGlanceLabel);
  if (!size) {
    log_to(env, "[Glance] No window size; cannot place the card");
    return false;
  }
  // A height passed in wins over the window's, which may not have followed a resize yet.
  const double w = size->width, h = height.value_or(size->height);
  const auto monitor = shell.window_monitor(kGlanceLabel);
  if (!monitor) {
    log_to(env, "[Glance] No monitor reported; cannot place the card");
    return false;
  }
  const shell::TrayRect& work = monitor->work;
  const double margin = kPlacementMargin * monitor->scale;
  // Right-aligned, but never left of the work area's margin. At scale 1, a 320 wide card in a 1920
  // wide area starting at 0 gets 1920 - 320 - 12 = 1588; in a 300 wide area it gets 12, not -32.
  const double x = std::max(work.x + work.width - w - margin, work.x + margin);
  // Compares the icon's centre with the monitor's middle; an unknown tray position counts as the
  // bottom.
  const bool tray_on_top =
      tray && tray->y + tray->height / 2 <= monitor->area.y + monitor->area.height / 2;
  double y = tray_on_top ? work.y : work.y + work.height - h;
  // A card taller than the work area keeps its top edge on screen: 720 in a 600 high area starting
  // at 0 gives -120, raised to 0. The inner max also keeps the clamp's bounds in order.
  y = std::clamp(y, work.y, std::max(work.y + work.height - h, work.y));
  if (auto moved = shell.set_position(kGlanceLabel, to_pixel(x), to_pixel(y)); !moved) {
    log_to(env, "[Glance] Could not place the card: " + moved.error());
    return false;
  }
  return true;
}

void hide_glance(Shell& shell, GlanceState& g, const CardEnv& env, bool by_focus_loss) {
  if (shell.window_exists(kGlanceLabel) && shell.window_visible(kGlanceLabel)) (void)shell.hide_window(kGlanceLabel);
  g.glance_events_enabled = false;
  const Instant now = now_of(env);
  g.hidden_at.set(now);
  // Only a focus loss arms the click guard, so a card hidden by a toggle can be reopened by the
  // very next click.
  if (by_focus_loss) g.auto_hidden_at.set(now);
}

void fit_glance_card(Shell& shell, GlanceState& g, const CardEnv& env, double height) {
  if (!shell.window_exists(kGlanceLabel)) return;
  const bool first = g.awaiting_height.exchange(false);
  const auto scale = shell.scale_factor(kGlanceLabel);
  const auto inner = shell.inner_size(kGlanceLabel);
  // The height last fitted, where there is one: the window's own may still be the one before.
  const double current = g.card_height.load() > 0 ? g.card_height.load()
                         : scale && inner && *scale > 0 ? inner->height / *scale
                                                        : 0;
  // Differences under one logical pixel are skipped, such as 500.4 after 500. The first report
  // goes on regardless, because it must still show the card.
  if (!first && std::abs(current - height) < 1) return;
  (void)shell.set_inner_size(kGlanceLabel, kCardWidth, height);
  // Stored before show_glance_card runs, which reads it to place the card.
  g.card_height = height;
  // A card at the bottom edge must move when its height changes: growing from 380 to 500 at scale
  // 1 raises its top by 120.
  place_glance_card(shell, g, env, height * (scale ? *scale : 1.0));
  if (first) show_glance_card(shell, g, env);
}

// Does not measure the idle time itself: the caller decides when, and the log line just quotes the
// constant.
void tear_down_glance(Shell& shell, GlanceState& g, const CardEnv& env) {
  if (!shell.window_exists(kGlanceLabel) || shell.window_visible(kGlanceLabel)) return;
  (void)shell.destroy_window(kGlanceLabel);
  g.card_height = 0;
  log_to(env, "[Glance] Popover torn down after " + std::to_string(kIdleTearDown.count()) + "s idle");
}

void on_glance_window_event(Shell& shell, GlanceState& g, const CardEnv& env, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::Blurred) return;
  // Hiding the focused card blurs it: that is no second hide, nor the start of a new idle spell.
  if (!shell.window_visible(kGlanceLabel)) return;
  // A blur 300 ms after showing leaves the card open; from 500 ms on it hides it.
  if (auto shown = g.shown_at.get(); shown && now_of(env) - *shown < kFocusGrace) return;
  hide_glance(shell, g, env, true);
}

std::function<void(const AppHandle&)> tear_down_hook(CardEnv env) {
  return [env](const AppHandle& handle) {
    if (!handle) return;
    // The shell is taken from the handle again inside the posted task, instead of keeping a
    // reference from this call until then.
    handle->with([&](Shell& s) {
      s.run_on_main([handle, env] {
        handle->with([&](Shell& main) { tear_down_glance(main, glance_state(), env); });
      });
    });
  };
}

}  // namespace palox::glance
