#pragma once
// The glance card's window: built on the first toggle, shown once its page reports its height
// (or after a short wait), placed at the work area's edge next to the tray, hidden on focus
// loss, destroyed after a long idle spell. Every function here runs on the main thread
// unless it says otherwise.
#include <chrono>
#include <functional>
#include <optional>

#include "shell/glance/glance_state.h"
#include "shell/core/shell.h"
#include "utils/log.h"

namespace palox::glance {

inline constexpr std::string_view kGlanceLabel = "glance";
inline constexpr double kCardWidth = 320;
inline constexpr double kCardMinHeight = 380;
inline constexpr double kCardMaxHeight = 720;
inline constexpr double kPlacementMargin = 12;
inline constexpr auto kHeightWait = std::chrono::milliseconds(1500);
inline constexpr auto kFocusGrace = std::chrono::milliseconds(500);
inline constexpr auto kTrayClickGuard = std::chrono::milliseconds(350);
inline constexpr auto kIdleTearDown = std::chrono::seconds(600);

// What the card needs beyond the shell and the state.
struct CardEnv {
  AppHandle app;  // the height wait reaches the shell through it
  std::function<Instant()> now;
  // Runs fn on a thread of its own after the delay; false when no thread could be started.
  std::function<bool(std::chrono::milliseconds, std::function<void()>)> after;
  utils::LogSink log;
};
// The steady clock, a detached thread per wait, standard error.
CardEnv default_card_env(AppHandle app);

// The window as it is built: page, title, size, flags and the page's options.
shell::WindowSpec glance_window_spec();

// The page's content height in logical pixels, limited to 380..720 (380 when not finite).
double limit_card_height(double height);

// The tray toggle: builds the card when it does not exist, else hides or shows it. A toggle
// within 350 ms of a hide by focus loss is ignored (that click took the focus away).
void show_glance_popover(shell::Shell& shell, GlanceState& g, const CardEnv& env);
void show_glance_card(shell::Shell& shell, GlanceState& g, const CardEnv& env);
// Moves the card to the work area's corner next to the tray; height in physical pixels.
bool place_glance_card(shell::Shell& shell, GlanceState& g, const CardEnv& env, std::optional<double> height);
void hide_glance(shell::Shell& shell, GlanceState& g, const CardEnv& env, bool by_focus_loss);
// Sizes the card to the page's height (already limited) and shows it on its first report.
void fit_glance_card(shell::Shell& shell, GlanceState& g, const CardEnv& env, double height);
// Destroys a hidden card; a visible one stays.
void tear_down_glance(shell::Shell& shell, GlanceState& g, const CardEnv& env);
void on_glance_window_event(shell::Shell& shell, GlanceState& g, const CardEnv& env, const shell::WindowEvent& event);

// Any thread: the collector's tear-down hook, handed to the main thread.
std::function<void(const AppHandle&)> tear_down_hook(CardEnv env);

}  // namespace palox::glance
