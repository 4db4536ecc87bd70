// The page's form controls in the program's own GTK window under Xvfb, in the dark and the light
// theme: Settings → Network and the session view are opened as a user would, and the computed
// colours of a drop-down list (its text and its options) and of a check box are read back from
// the page and held to readable contrasts against what lies behind them. The lists and boxes
// must be drawn by the page, not by the desktop theme. First, Settings → About must name the fake
// dish and router with their firmware, the router having answered while the settings stood open.
// Screen pictures of each view
// (and of an opened list, when xdotool is there) go to test-output/.
//   gtk_checks controls      (under xvfb-run and dbus-run-session); prints "controls gtk check: ok"
#include "test_paths.h"
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "gtk_check_support.h"
#include "gtk_checks.h"

using namespace palox;
using namespace std::chrono_literals;

namespace controls_check {

using gtk_check::fail;
using gtk_check::page;
using gtk_check::eventually;
using gtk_check::kMainTitle;

GtkWidget* main_window() { return gtk_check::window_titled(kMainTitle); }

void on_main(std::function<void()> fn) {
  if (!gtk_check::on_main(std::move(fn))) fail("the main thread did not answer");
}

void screenshot(const std::string& name) { gtk_check::save_window_picture(kMainTitle, name); }

// Colours as the page computes them, and their contrasts against what lies behind (WCAG
// relative luminance; semi-transparent layers are laid over what is under them).
const char* kMeasure = R"JS(
const parse = (text) => {
  const m = /rgba?\(([^)]+)\)/.exec(text || '');
  if (!m) return null;
  const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
  return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
};
const over = (top, under) => ({ r: top.r * top.a + under.r * (1 - top.a), g: top.g * top.a + under.g * (1 - top.a), b: top.b * top.a + under.b * (1 - top.a), a: 1 });
const behind = (el) => {
  const layers = [];
  for (let n = el; n; n = n.parentElement) {
    const c = parse(getComputedStyle(n).backgroundColor);
    if (c && c.a > 0) { layers.push(c); if (c.a >= 1) break; }
  }
  let colour = { r: 255, g: 255, b: 255, a: 1 };
  for (const c of layers.reverse()) colour = over(c, colour);
  return colour;
};
const lum = (c) => { const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }; return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b); };
const contrast = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return Math.round(((x + 0.05) / (y + 0.05)) * 100) / 100; };
const appearance = (el) => { const s = getComputedStyle(el); return s.appearance || s.webkitAppearance || s.getPropertyValue('-webkit-appearance'); };
const list = (id) => {
  const el = document.getElementById(id);
  const face = behind(el);
  const option = el.options[0];
  const optionFace = over(parse(getComputedStyle(option).backgroundColor) ?? { r: 0, g: 0, b: 0, a: 0 }, face);
  return { id, appearance: appearance(el), text: contrast(over(parse(getComputedStyle(el).color), face), face),
    optionText: contrast(over(parse(getComputedStyle(option).color), optionFace), optionFace), colour: getComputedStyle(el).color, face };
};
const box = (id) => {
  const el = document.getElementById(id);
  const under = behind(el.parentElement);
  const s = getComputedStyle(el);
  const sw = el.classList.contains('settings-switch');
  const track = over(parse(s.backgroundColor), under);
  const knob = parse(getComputedStyle(el, '::after').backgroundColor);
  const edge = sw ? Math.max(contrast(over(knob, track), track), contrast(over(knob, track), under)) : contrast(parse(s.borderTopColor), under);
  return { id, appearance: appearance(el), edge, switch: sw };
};
)JS";

std::string measure(const std::string& lists, const std::string& boxes) {
  return std::string(kMeasure) + "return JSON.stringify({ lists: [" + lists + "].map(list), boxes: [" + boxes + "].map(box) });";
}

void check(const std::string& where, const std::string& json) {
  nlohmann::json m;
  try {
    m = nlohmann::json::parse(json);
  } catch (const std::exception& e) {
    return fail(where + ": unreadable measurement " + json);
  }
  std::cout << where << ": " << m.dump() << std::endl;
  for (const auto& l : m["lists"]) {
    const std::string id = l["id"];
    if (l["appearance"] != "none") fail(where + " " + id + " is drawn by the desktop theme");
    if (l["text"].get<double>() < 4.5) fail(where + " " + id + " text contrast " + l["text"].dump());
    if (l["optionText"].get<double>() < 4.5) fail(where + " " + id + " option contrast " + l["optionText"].dump());
  }
  for (const auto& b : m["boxes"]) {
    const std::string id = b["id"];
    if (b["appearance"] != "none") fail(where + " " + id + " is drawn by the desktop theme");
    if (b["edge"].get<double>() < 3.0) fail(where + " " + id + " stands out only " + b["edge"].dump() + ":1");
  }
}

// Settings → About names the dish and the router that answer, with their firmware (cut to its first
// three parts), as the strip does. The program starts with the router marked absent; with the
// settings open, the user clears that in Settings → Network and, once the router has answered,
// opens About: its fields are those of the moment it is shown, not of the settings' first showing.
void check_about_hardware() {
  const auto footer = [](const std::string& bind) {
    return "document.querySelector('#strip-footer [data-bind=\"" + bind + "\"]')?.textContent";
  };
  if (!eventually(footer("hardware") + " === 'rev4_prod1' && " + footer("software") + " === '2026.06.12'", 240s))
    return fail("the strip never showed the dish's hardware and firmware");
  page("(await import('/js/startup/startup.js')).switchView('settings'); return '';");
  if (!eventually("document.querySelector('.settings-nav-item[data-target=\"settings-network\"]')", 60s)) return fail("no settings navigation");
  page("document.querySelector('.settings-nav-item[data-target=\"settings-network\"]').click(); return '';");
  if (!eventually("document.getElementById('setting-router-absent')?.checked === true && document.getElementById('settings-network')?.checkVisibility()", 60s))
    return fail("Settings → Network did not show the router marked absent");
  page("document.getElementById('setting-router-absent').click(); return '';");
  if (!eventually("/\\d/.test(" + footer("wan") + " ?? '')", 120s)) return fail("the router never answered once no longer marked absent");
  page("document.querySelector('.settings-nav-item[data-target=\"settings-about\"]').click(); return '';");
  if (!eventually("document.getElementById('settings-about')?.classList.contains('hidden') === false", 60s))
    return fail("Settings → About did not open");
  const std::string fields =
      "['about-terminal-model', 'about-terminal-firmware', 'about-router-model', 'about-router-firmware']"
      ".map((id) => document.getElementById(id)?.textContent).join(' | ')";
  const std::string want = "rev4_prod1 | 2026.06.12 | v3 | 2026.06.10";
  const bool named = eventually(fields + " === '" + want + "'", 10s);
  screenshot("gtk-controls-about-hardware.png");
  if (!named) fail("Settings → About reads " + page("return " + fields + ";").value_or("nothing") + ", not " + want);
  page("(await import('/js/startup/startup.js')).switchView('live'); return '';");
}

// Opens a list with a real click (xdotool on this X screen), pictures it and closes it.
void picture_open_list(const std::string& id, const std::string& name) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
    std::cout << "xdotool missing: no picture of an opened list" << std::endl;
    return;
  }
  const auto rect = page("const r = document.getElementById('" + id + "').getBoundingClientRect(); "
                         "return `${Math.round(r.left + r.width / 2)} ${Math.round(r.top + r.height / 2)}`;");
  int ox = 0;
  int oy = 0;
  on_main([&] {
    if (GtkWidget* w = main_window()) gdk_window_get_origin(gtk_widget_get_window(w), &ox, &oy);
  });
  int x = 0;
  int y = 0;
  if (!rect || std::sscanf(rect->c_str(), "%d %d", &x, &y) != 2) return;
  const std::string click = "xdotool mousemove " + std::to_string(ox + x) + " " + std::to_string(oy + y) + " click 1";
  std::system(click.c_str());
  std::this_thread::sleep_for(1500ms);
  const std::string shot = "import -window root '" + std::string(PALOX_SOURCE_DIR) + "/test-output/" + name + "' 2>/dev/null";
  std::system(shot.c_str());
  std::system("xdotool key Escape");
  std::this_thread::sleep_for(500ms);
}

// The theme's colour transition is over and no other transition still moves a colour or size.
const std::string kSettled =
    "!document.documentElement.classList.contains('theme-transition') && "
    "document.getAnimations().every((a) => !(a instanceof CSSTransition))";

void drive() {
  if (const auto failed = gtk_check::pass_splash(kMainTitle); !failed.empty()) return fail(failed);
  check_about_hardware();
  for (const std::string theme : {"dark", "light"}) {
    page("(await import('/js/ui/theme.js')).changeTheme('" + theme + "'); return '';");
    page("(await import('/js/startup/startup.js')).switchView('settings'); return '';");
    if (!eventually("document.querySelector('.settings-nav-item[data-target=\"settings-network\"]')", 60s))
      return fail("no settings navigation");
    page("document.querySelector('.settings-nav-item[data-target=\"settings-network\"]').click(); return '';");
    if (!eventually("document.getElementById('settings-network')?.classList.contains('hidden') === false", 60s))
      return fail("Settings → Network did not open");
    if (!eventually(kSettled, 60s)) return fail("the theme's colour transition did not end");
    const auto network = page(measure("'setting-connect-timeout', 'setting-request-timeout'", "'setting-router-absent', 'setting-bind-interface-enabled'"));
    if (!network) return fail("no measurement in Settings → Network");
    check(theme + " Settings → Network", *network);
    screenshot("gtk-controls-" + theme + "-network.png");
    if (theme == "dark") picture_open_list("setting-connect-timeout", "gtk-controls-dark-list-open.png");

    page("(await import('/js/startup/startup.js')).switchView('session'); return '';");
    if (!eventually("document.getElementById('session-duration-select')?.offsetParent !== null", 60s))
      return fail("the session view did not open");
    if (!eventually(kSettled, 60s)) return fail("the session view's transitions did not end");
    const auto session = page(measure("'session-duration-select', 'session-gps-interval'", "'session-speedtest-toggle'"));
    if (!session) return fail("no measurement in the session view");
    check(theme + " session view", *session);
    screenshot("gtk-controls-" + theme + "-session.png");
  }
  on_main([] {
    if (GtkWidget* w = main_window()) gtk_widget_destroy(w);
  });
}

// The router starts marked absent (check_about_hardware clears that in the page).
void mark_router_absent(const std::filesystem::path& app_data) {
  const auto file = app_data / "config.json";
  nlohmann::json stored = nlohmann::json::parse(std::ifstream(file), nullptr, false);
  if (stored.is_discarded()) return fail("unreadable config.json");
  stored["network"]["routerAbsent"] = true;
  std::ofstream(file) << stored.dump();
}

}  // namespace controls_check

int controls_check::run(int argc, char** argv) {
  gtk_check::run_program_checked("controls", 540s, drive, gtk_check::failures, nlohmann::json::object(), 0, mark_router_absent);
}
