// Keys typed into the page's text fields in the program's own GTK window under Xvfb: the dish
// address and then the router address are typed in Settings → Network with real key presses
// (xdotool on this X screen), the first one saved as focus moves on. The router address is typed
// in two halves around the dish's first answer at the saved address (the page filling in its
// figures and views while the user types), then saved. Every key must land in its field: no view
// switch, no privacy mode, both addresses stored. Keys typed after the page hid the section under
// the field are no rail shortcuts either. Last, every text field of every view is clicked and
// typed into at once, at full speed.
//   gtk_checks typing      (under xvfb-run and dbus-run-session); prints "typing gtk check: ok"
#include "test_paths.h"
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtk_check_support.h"
#include "gtk_checks.h"

using namespace palox;
using namespace std::chrono_literals;

namespace typing_check {

using gtk_check::fail;
using gtk_check::page;
using gtk_check::eventually;
using gtk_check::kMainTitle;

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) fail("the command failed: " + command);
}

// A real click in the middle of the page element the selector finds.
void click(const std::string& selector) {
  const auto rect = page("const r = document.querySelector(`" + selector + "`).getBoundingClientRect(); "
                         "return `${Math.round(r.left + r.width / 2)} ${Math.round(r.top + r.height / 2)}`;");
  int ox = 0;
  int oy = 0;
  gtk_check::on_main([&] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gdk_window_get_origin(gtk_widget_get_window(w), &ox, &oy);
  });
  int x = 0;
  int y = 0;
  if (!rect || std::sscanf(rect->c_str(), "%d %d", &x, &y) != 2) return fail("no place for " + selector);
  run("xdotool mousemove " + std::to_string(ox + x) + " " + std::to_string(oy + y) + " click 1");
}

// Where the focus went, for a failure's message: every focus change of the page, in order.
const char* kFocusTrail =
    "window.focusTrail = [];"
    "const name = (el) => el ? (el.id || el.tagName) : 'none';"
    "document.addEventListener('focusout', (e) => focusTrail.push(`${name(e.target)} -> ${name(e.relatedTarget)}`), true);"
    "return '';";

void expect_value(const std::string& id, const std::string& text) {
  if (!eventually("document.getElementById('" + id + "').value === '" + text + "'", 60s)) {
    const auto seen = page("return JSON.stringify({ value: document.getElementById('" + id + "').value, "
                           "focus: document.activeElement?.id || document.activeElement?.tagName, "
                           "rail: document.querySelector('rail-nav')?.getActive?.(), "
                           "privacy: document.documentElement.classList.contains('privacy-mode'), trail: window.focusTrail });");
    fail(id + " does not hold what was typed: " + seen.value_or("no answer"));
  }
}

// Types the text key by key into the field (reached by a click, or by Tab from the field before),
// then waits until the page has it. With `split`, that many characters are typed first, and the
// rest once the page meets the condition `until`.
void type_into(const std::string& id, const std::string& text, bool by_tab = false, std::size_t split = 0,
               const std::string& until = "") {
  if (by_tab) run("xdotool key Tab");
  else click("#" + id);
  if (!eventually("document.activeElement?.id === '" + id + "'", 60s)) return fail(id + " did not take the focus");
  run("xdotool key --clearmodifiers ctrl+a BackSpace");
  if (split > 0) {
    run("xdotool type --delay 120 '" + text.substr(0, split) + "'");
    if (!eventually(until, 180s)) fail("the page never met " + until);
    run("xdotool type --delay 120 '" + text.substr(split) + "'");
  } else {
    run("xdotool type --delay 120 '" + text + "'");
  }
  expect_value(id, text);
}

// The page's text fields shown now (inside `root`), each tagged for a selector: "tag kind" lines,
// kind "n" for a number field and "t" for any other.
std::vector<std::pair<std::string, char>> shown_fields(const std::string& root, const std::string& prefix) {
  const auto listed = page("const editable = (el) => el.matches('textarea, input:not([type]), input[type=text], input[type=search], "
                           "input[type=number], input[type=url], input[type=email], input[type=password], input[type=tel]') "
                           "&& !el.disabled && !el.readOnly && el.checkVisibility(); "
                           "const fields = [...document.querySelectorAll(`" + root + " input, " + root + " textarea`)].filter(editable); "
                           "fields.forEach((f, i) => { f.dataset.typingCheck = `" + prefix + "-${i}`; }); "
                           "return fields.map((f) => `${f.dataset.typingCheck} ${f.type === 'number' ? 'n' : 't'}`).join('\\n');");
  std::vector<std::pair<std::string, char>> fields;
  std::string line;
  for (std::istringstream in(listed.value_or("")); std::getline(in, line);) {
    const auto space = line.find(' ');
    if (space != std::string::npos) fields.emplace_back(line.substr(0, space), line[space + 1]);
  }
  return fields;
}

// A real click on the field once it stands still under the pointer (a panel sliding in moves it),
// then, as soon as the page has taken the click, Ctrl+A and the text at full speed. WebKitGTK sends
// a mouse event to the page only once the previous one is acknowledged, and keys on a queue of
// their own: keys sent in the click's own burst can reach the page before the click does.
void click_and_type(const std::string& tag, const std::string& text) {
  const std::string selector = "[data-typing-check=\"" + tag + "\"]";
  // Emptied first, so that a field that held the text already does not read as typed before its keys came.
  page("const el = document.querySelector('" + selector + "'); if (el) el.value = ''; return '';");
  const std::string focused = "document.querySelector('" + selector + "')?.matches(':focus')";
  int x = 0;
  int y = 0;
  // A page still filling in moves the field under a click already sent: measured again, clicked again.
  for (int attempt = 0; attempt < 3 && !(attempt > 0 && eventually(focused, 5s)); ++attempt) {
    const auto rect = page("const el = document.querySelector('" + selector + "'); el.scrollIntoView({ block: 'center' }); "
                           "const root = el.getRootNode().elementFromPoint ? el.getRootNode() : document; let last = ''; "
                           "for (let i = 0; i < 60; i++) { "
                           "  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))); "
                           "  const r = el.getBoundingClientRect(); "
                           "  const x = Math.round(r.left + Math.min(r.width / 2, 40)), y = Math.round(r.top + r.height / 2); "
                           "  const hit = root.elementFromPoint(x, y); const now = `${x} ${y}`; "
                           "  if (now === last && (hit === el || el.contains(hit))) return now; "
                           "  last = now; "
                           "} "
                           "return last;");
    int ox = 0;
    int oy = 0;
    gtk_check::on_main([&] {
      if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gdk_window_get_origin(gtk_widget_get_window(w), &ox, &oy);
    });
    if (!rect || std::sscanf(rect->c_str(), "%d %d", &x, &y) != 2) return fail("no place for " + tag);
    run("xdotool mousemove " + std::to_string(ox + x) + " " + std::to_string(oy + y) + " click 1");
  }
  if (!eventually(focused, 10s)) {
    const auto seen = page("const el = document.querySelector('" + selector + "'); return JSON.stringify({ there: Boolean(el), "
                           "id: el?.id, focus: document.activeElement?.id || document.activeElement?.tagName, "
                           "at: (el?.getRootNode().elementFromPoint ? el.getRootNode() : document).elementFromPoint(" + std::to_string(x) + ", " + std::to_string(y) + ")?.outerHTML?.slice(0, 120), "
                           "keys: window.keyTrail?.slice(-6), trail: window.focusTrail?.slice(-6) });");
    return fail("the click on " + tag + " did not give it the focus: " + seen.value_or("no answer"));
  }
  run("xdotool key --clearmodifiers ctrl+a type --delay 0 '" + text + "'");
}

// Every text field of every view and inner tab (Settings' sections too), typed into at full
// speed right after its click: the field holds the whole text, and the view and blur mode stay.
void type_everywhere() {
  const char* views[] = {"live", "session", "network", "tools", "devices", "router", "starlink", "alerts", "debug", "settings"};
  int typed = 0;
  // What the page saw, for a failure's message: each key and click, with its target and the focus.
  page("window.keyTrail = []; const name = (el) => el ? (el.id || el.dataset?.typingCheck || el.tagName) : 'none'; "
       "for (const type of ['keydown', 'mousedown']) document.addEventListener(type, (e) => "
       "keyTrail.push(`${e.key ?? 'click'} ${name(e.composedPath()[0])} ${name(document.activeElement)}`), true); return '';");
  for (const std::string view : views) {
    page("document.getElementById('tab-" + view + "').click(); return '';");
    if (!eventually("document.getElementById('panel-" + view + "')?.classList.contains('hidden') === false", 60s)) {
      fail("the view " + view + " did not open");
      continue;
    }
    // The places that show other fields: the inner tabs, or Settings' sections.
    const std::string places_js = view == "settings"
        ? "return [...document.querySelectorAll('.settings-nav-item')].map((b) => `.settings-nav-item[data-target=\"${b.dataset.target}\"]`).join('\\n');"
        : "const tabs = [...document.querySelectorAll('#panel-" + view + " [role=\"tablist\"] > button')].filter((b) => b.checkVisibility()); "
          "tabs.forEach((b, i) => { b.dataset.typingTab = `" + view + "-${i}`; }); "
          "return ['', ...tabs.map((b) => `[data-typing-tab=\"${b.dataset.typingTab}\"]`)].join('\\n');";
    std::vector<std::string> places;
    std::string line;
    for (std::istringstream in(page(places_js).value_or("")); std::getline(in, line);) places.push_back(line);
    if (places.empty()) places.emplace_back();
    for (std::size_t p = 0; p < places.size(); ++p) {
      if (!places[p].empty()) page("document.querySelector('" + places[p] + "')?.click(); return '';");
      std::this_thread::sleep_for(500ms);
      for (const auto& [tag, kind] : shown_fields("#panel-" + view, view + "-" + std::to_string(p))) {
        const std::string text = kind == 'n' ? "1230" : "127.0.0.1";
        click_and_type(tag, text);
        ++typed;
        const std::string field = "document.querySelector('[data-typing-check=\"" + tag + "\"]')";
        if (!eventually(field + "?.value === '" + text + "'", 10s)) {
          const auto seen = page("return JSON.stringify({ value: " + field + "?.value, focus: document.activeElement?.id || document.activeElement?.tagName, "
                                 "trail: window.focusTrail?.slice(-6) });");
          fail(view + " " + places[p] + " " + tag + " does not hold what was typed: " + seen.value_or("no answer"));
        }
        const auto state = page("return JSON.stringify({ view: document.querySelector('rail-nav')?.getActive?.(), "
                                "privacy: document.documentElement.classList.contains('privacy-mode'), keys: window.keyTrail.splice(0).slice(-14) });");
        nlohmann::json st = nlohmann::json::parse(state.value_or("{}"), nullptr, false);
        if (st.is_discarded() || st.value("view", "") != view) {
          fail("typing into " + tag + " (" + view + " " + places[p] + ") switched the view: " + state.value_or("no answer"));
          page("document.getElementById('tab-" + view + "').click(); return '';");
        }
        if (st.is_discarded() || st.value("privacy", true)) {
          fail("typing into " + tag + " (" + view + " " + places[p] + ") turned blur mode on");
          page("document.querySelector('rail-nav')?.setPrivacyActive?.(false); document.documentElement.classList.remove('privacy-mode'); return '';");
        }
      }
    }
  }
  std::cout << "typed into " << typed << " fields" << std::endl;
  if (typed < 10) fail("too few text fields found: " + std::to_string(typed));
}

void drive(const std::string& dish, const std::string& router) {
  // Nothing answers at the stored addresses: the splash offers to go on without the dish.
  if (!eventually("document.querySelector('app-splash [data-ref=\"continueAnywayBtn\"]')?.offsetParent", 180s))
    return fail("the splash never offered to continue without the dish");
  page("document.querySelector('app-splash [data-ref=\"continueAnywayBtn\"]').click(); return '';");
  if (!eventually("!document.querySelector('app-splash') && !document.getElementById('startup-backdrop')", 60s))
    return fail("the splash did not go");
  gtk_check::on_main([] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gtk_window_present(GTK_WINDOW(w));
  });
  click("#tab-settings");
  if (!eventually("document.querySelector('.settings-nav-item[data-target=\"settings-network\"]')?.offsetParent", 60s))
    return fail("no settings navigation");
  click(".settings-nav-item[data-target=\"settings-network\"]");
  if (!eventually("document.getElementById('settings-network')?.classList.contains('hidden') === false", 60s))
    return fail("Settings → Network did not open");

  page(kFocusTrail);
  const std::string stored = "(await import('/js/config/config.js')).getNetworkSettings()";
  // The dish answers at its address once that is saved: the page logs it and fills in its figures.
  const std::string answered =
      "(await import('/js/live/hooks.js')).liveHooks.getLogEntries?.().some((e) => e.message === 'Connected to dish')";
  type_into("setting-dish-address", dish);
  type_into("setting-router-address", router, true, router.size() / 2, answered);
  run("xdotool key Tab");
  if (!eventually("document.getElementById('settings-network')?.classList.contains('hidden') === false", 5s))
    fail("Settings → Network is no longer shown");
  const auto state = page("const n = " + stored + "; return JSON.stringify({ dish: n.dishAddress, router: n.routerAddress, "
                          "view: document.querySelector('rail-nav')?.getActive?.(), "
                          "privacy: document.documentElement.classList.contains('privacy-mode') });");
  std::cout << "after typing: " << state.value_or("no answer") << std::endl;
  nlohmann::json s = nlohmann::json::parse(state.value_or("{}"), nullptr, false);
  if (s.is_discarded() || s.value("view", "") != "settings") fail("the view changed while typing");
  if (s.is_discarded() || s.value("privacy", true)) fail("privacy mode was turned on while typing");
  if (s.is_discarded() || s.value("dish", "") != dish) fail("the dish address was not stored");
  if (s.is_discarded() || s.value("router", "") != router) fail("the router address was not stored");

  // The page hides the section under the field being typed in: the keys after it are no rail
  // shortcuts (digits switch views, "0" toggles privacy mode: three times, so on at the end).
  click("#setting-router-address");
  if (!eventually("document.activeElement?.id === 'setting-router-address'", 60s)) fail("the router field did not take the focus");
  run("xdotool key --clearmodifiers ctrl+a BackSpace");
  run("xdotool type --delay 120 '192.168.'");
  // xdotool is done once the keys are sent, not once the page has them.
  if (!eventually("document.getElementById('setting-router-address')?.value === '192.168.'", 10s))
    fail("the router field does not hold what was typed before its section was hidden");
  page("(await import('/js/startup/startup.js')).settingsView.showSettingsSection('settings-general'); return '';");
  run("xdotool type --delay 120 '1.1:9000'");
  const auto hidden_state = page("const n = " + stored + "; return JSON.stringify({ router: n.routerAddress, "
                            "view: document.querySelector('rail-nav')?.getActive?.(), "
                            "privacy: document.documentElement.classList.contains('privacy-mode'), trail: window.focusTrail });");
  std::cout << "after the section was hidden: " << hidden_state.value_or("no answer") << std::endl;
  nlohmann::json h = nlohmann::json::parse(hidden_state.value_or("{}"), nullptr, false);
  if (h.is_discarded() || h.value("view", "") != "settings") fail("keys typed after the section was hidden switched views");
  if (h.is_discarded() || h.value("privacy", true)) fail("keys typed after the section was hidden turned privacy mode on");
  if (h.is_discarded() || h.value("router", "") != router) fail("a partial router address was stored");
  type_everywhere();
  gtk_check::on_main([] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gtk_widget_destroy(w);
  });
}

}  // namespace typing_check

int typing_check::run(int argc, char** argv) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
    std::cout << "FAIL: xdotool is needed to type into the window" << std::endl;
    return 1;
  }
  // The stored addresses lead nowhere; the user types the terminal's (every digit is a view's
  // shortcut key, "0" is privacy mode), and the dish answers once the first one is saved.
  auto dish = gtk_check::start_fake(fake_terminal::Schema::Dish, "dish.json");
  auto router = gtk_check::start_fake(fake_terminal::Schema::Router, "router.json");
  const nlohmann::json nowhere{{"network", {{"dishAddress", "127.0.0.1:9"}, {"routerAddress", "127.0.0.1:9"}, {"connectTimeoutSecs", 2},
                                            {"requestTimeoutSecs", 2}, {"bindInterfaceEnabled", false}, {"bindInterface", "en0"},
                                            {"routerAbsent", false}}}};
  const std::string dish_address = dish->address();
  const std::string router_address = router->address();
  gtk_check::run_program_checked("typing", 540s, [&] { drive(dish_address, router_address); }, gtk_check::failures, nowhere);
}
