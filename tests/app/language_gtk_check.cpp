// A change of language in the program's own GTK window under Xvfb: every view and settings
// section opened once in English, then Settings → General → Deutsch chosen with the picker as a
// user would, and from there English again; each view, settings section and the reboot,
// obstruction, location, chart and iPerf server dialogs then show the same visible texts, titles,
// accessible names and placeholders as the window's page loaded again in that language (figures
// by their form: digits aside). Pictures of each view and dialog in English, switched and loaded
// again go to test-output/gtk-language-*.png.
//   gtk_checks language      (under xvfb-run and dbus-run-session); prints "language gtk check: ok"
#include "test_paths.h"
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "gtk_check_support.h"
#include "gtk_checks.h"

using namespace palox;
using namespace std::chrono_literals;

namespace language_check {

using gtk_check::fail;
using gtk_check::page;
using gtk_check::eventually;
using gtk_check::kMainTitle;

void screenshot(const std::string& name) {
  if (!gtk_check::save_window_picture(kMainTitle, name)) std::cout << "no picture of the window for " << name << std::endl;
}

const std::vector<std::string> kViews = {"live", "session", "network", "tools", "devices", "router", "starlink", "alerts", "debug"};

// The visible texts under a selector once they have held still (figures aside) for 700 ms, as
// [path, text] pairs: text nodes, and the titles, accessible names and placeholders.
const char* kCollect = R"JS(
const pathOf = (element) => {
  const steps = [];
  for (let at = element; at && at !== document.documentElement; at = at.parentElement) {
    if (at.id) { steps.unshift(`#${at.id}`); break; }
    const tag = at.tagName.toLowerCase();
    if (at.dataset.ref) { steps.unshift(`${tag}[${at.dataset.ref}]`); continue; }
    const same = [...(at.parentElement?.children ?? [])].filter((c) => c.tagName === at.tagName);
    steps.unshift(same.length > 1 ? `${tag}:${same.indexOf(at) + 1}` : tag);
  }
  return steps.join(' > ');
};
const shown = (el) => el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) && !el.closest('[aria-hidden="true"], script, style, template');
// The activity log, the toasts and the raw answers write as things happen, each in the language of its moment.
const history = (el) => el.closest('#action-banner, pre.debug-panel, [class*="debug-log-"]');
const texts = () => {
  const root = document.querySelector(selector);
  if (!root) return [];
  const seen = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.replace(/\s+/g, ' ').trim();
    const el = node.parentElement;
    if (text && el && shown(el) && !history(el)) seen.push([pathOf(el), text]);
  }
  for (const el of root.querySelectorAll('[aria-label], [title], [placeholder]')) {
    if (!shown(el) || history(el)) continue;
    for (const name of ['aria-label', 'title', 'placeholder']) {
      const text = el.getAttribute(name)?.replace(/\s+/g, ' ').trim();
      if (text) seen.push([`${pathOf(el)}[${name}]`, text]);
    }
  }
  return seen;
};
let last = null;
let since = Date.now();
const end = Date.now() + 20000;
for (;;) {
  const now = texts();
  const form = JSON.stringify(now.map(([p, t]) => [p, t.replace(/\d+/g, '#')]));
  if (form !== last) { last = form; since = Date.now(); } else if (Date.now() - since >= 700) return JSON.stringify(now);
  if (Date.now() > end) return JSON.stringify(now);
  await new Promise((ok) => setTimeout(ok, 100));
}
)JS";

std::string collect_script(const std::string& selector) { return "const selector = " + nlohmann::json(selector).dump() + ";\n" + kCollect; }

using Texts = std::map<std::string, std::vector<std::string>>;  // "place: path" → texts in order

void add(Texts& into, const std::string& place, const std::string& selector) {
  const auto answer = page(collect_script(selector));
  if (!answer) return fail("no texts from " + place);
  try {
    for (const auto& pair : nlohmann::json::parse(*answer)) into[place + ": " + pair[0].get<std::string>()].push_back(pair[1]);
  } catch (const std::exception& e) {
    fail("unreadable texts from " + place + ": " + e.what());
  }
}

bool click(const std::string& selector) {
  return page("const el = document.querySelector(" + nlohmann::json(selector).dump() + "); if (!el) return 'no'; el.click(); return 'yes';") ==
         std::string("yes");
}

bool show_view(const std::string& view) {
  if (!click("#tab-" + view)) return false;
  return eventually("document.querySelector('#panel-" + view + ":not(.hidden)')", 60s);
}

// The walk under way, named in its pictures.
std::string g_label;

// A dialog opened by a click and closed with Escape, its texts read while open. `closed`: the
// condition that it is closed, by default that it is no longer shown.
void dialog(Texts& into, const std::string& place, const std::string& opener, const std::string& open, const std::string& selector,
            std::string closed = {}) {
  if (!click(opener) || !eventually(open, 30s)) return fail(place + " did not open");
  add(into, place, selector);
  std::string name = place.substr(0, place.find(' '));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  screenshot("gtk-language-" + g_label + "-" + name + ".png");
  page("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return '';");
  if (closed.empty()) closed = "!document.querySelector(" + nlohmann::json(selector).dump() + ")?.checkVisibility()";
  if (!eventually(closed, 30s)) fail(place + " did not close");
}

std::vector<std::string> settings_sections() {
  const auto ids = page("return JSON.stringify([...document.querySelectorAll('.settings-nav-item')].map((b) => b.dataset.target));");
  if (!ids) return {};
  try {
    return nlohmann::json::parse(*ids).get<std::vector<std::string>>();
  } catch (const std::exception&) {
    return {};
  }
}

// The most rows the router's cards have shown: its cards come with its answers, read once they are all in.
int g_router_rows = 1;

// Every view (with a picture of each, named after `label`), the dialogs and the settings' sections.
Texts walk(const std::string& label) {
  g_label = label;
  Texts texts;
  for (const auto& view : kViews) {
    if (!show_view(view)) {
      fail("the view " + view + " did not open (" + label + ")");
      continue;
    }
    if (view == "router") {
      const std::string rows = "document.querySelectorAll('#panel-router .router-row-label').length";
      eventually(rows + " >= " + std::to_string(g_router_rows), 60s);
      if (const auto count = page("return String(" + rows + ");")) g_router_rows = std::max(g_router_rows, std::atoi(count->c_str()));
    }
    // The constellation's globe is built at its first showing, and its panel and status bar with it.
    if (view == "starlink") eventually("document.getElementById('starlink-loading')?.classList.contains('hidden')", 180s);
    // The dish panel is filled at the view's first reading.
    if (view == "devices") eventually("/\\w/.test(document.getElementById('terminal-hardware')?.textContent ?? '')", 30s);
    add(texts, view, "body");
    screenshot("gtk-language-" + label + "-" + view + ".png");
  }
  show_view("live");
  // The reboot dialog fades out: closed once it is hidden from the accessibility tree.
  dialog(texts, "reboot dialog", "#btn-reboot-live", "document.getElementById('reboot-dialog')?.style.opacity === '1'", "#reboot-dialog",
         "document.getElementById('reboot-dialog')?.getAttribute('aria-hidden') === 'true'");
  dialog(texts, "obstruction map dialog", "#strip-obstruction", "document.querySelector('.obstruction-modal:not(.hidden)')",
         ".obstruction-modal");
  dialog(texts, "location dialog", "#strip-location", "document.querySelector('#location-modal:not(.hidden)')", "#location-modal");
  dialog(texts, "chart dialog", "#live-chart-download-container [data-ref=\"chart-expand-btn\"]",
         "document.querySelector('.chart-modal:not(.hidden)')", ".chart-modal:not(.hidden)", "!document.querySelector('.chart-modal:not(.hidden)')");
  show_view("tools");
  click(".tool-tab[data-tool=\"iperf\"]");
  dialog(texts, "iPerf servers dialog", "#btn-iperf-servers", "document.querySelector('#iperf-servers-modal:not(.hidden)')", "#iperf-servers-modal");
  // Back to the first tool, as the page loaded again shows it.
  click(".tool-tab[data-tool=\"ping\"]");
  show_view("settings");
  for (const auto& id : settings_sections()) {
    click(".settings-nav-item[data-target=\"" + id + "\"]");
    if (!eventually("document.querySelector('#" + id + ":not(.hidden)')", 30s)) {
      fail("the settings section " + id + " did not open (" + label + ")");
      continue;
    }
    add(texts, "settings/" + id, "body");
  }
  screenshot("gtk-language-" + label + "-settings.png");
  return texts;
}

std::string form(const std::string& text) {
  static const std::regex digits("[0-9]+");
  return std::regex_replace(text, digits, "#");
}

// A text as two walks compare it. The store's size and counters grow between two loads: the
// size may reach its next unit ("877,4 KB" → "1,0 MB") and a count its next group ("999" →
// "1.000"), so there only the presence of a figure counts.
std::string placed_form(const std::string& key, const std::string& text) {
  static const std::regex size_from_digit("[0-9].*$");
  // Digits with the group signs between them (a no-break or narrow no-break space in UTF-8 too).
  static const std::regex grouped("[0-9](?:[0-9.,' ]|\xC2\xA0|\xE2\x80\xAF)*[0-9]|[0-9]");
  if (key.ends_with("#data-overview-db-size")) return std::regex_replace(text, size_from_digit, "# bytes");
  if (key.find("#data-overview-") != std::string::npos || key.find("uptime") != std::string::npos)
    return std::regex_replace(text, grouped, "#");
  return form(text);
}

// The moment the last ping came, in words ("vor 22 s", "Gerade eben", "Ping läuft..."): which of
// them a page shows depends on when it is read, so any of the language's own reads the same.
const std::string kMomentPlace = "network: #ping-updated";
std::vector<std::string> g_moments;

void read_moments() {
  const auto answer = page("const { t } = await import('/js/i18n/i18n.js');"
                           "return JSON.stringify(['ping.pinging', 'common.justNow', 'common.nSecondsAgo'].map((k) => t(k, { n: 0 })));");
  if (!answer) return fail("the page did not say its moment words");
  try {
    for (const auto& text : nlohmann::json::parse(*answer)) g_moments.push_back(form(text.get<std::string>()));
  } catch (const std::exception& e) {
    fail(std::string("unreadable moment words: ") + e.what());
  }
}

bool moment(const std::string& key, const std::string& text) {
  return key == kMomentPlace && std::find(g_moments.begin(), g_moments.end(), form(text)) != g_moments.end();
}

// The differences of two walks, one line each, with the place, the element's path and both texts.
std::vector<std::string> differences(const Texts& switched, const Texts& fresh) {
  std::vector<std::string> lines;
  std::map<std::string, bool> keys;
  for (const auto& [key, _] : switched) keys[key] = true;
  for (const auto& [key, _] : fresh) keys[key] = true;
  static const std::vector<std::string> none;
  for (const auto& [key, _] : keys) {
    const auto a = switched.count(key) ? switched.at(key) : none;
    const auto b = fresh.count(key) ? fresh.at(key) : none;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      const std::string x = i < a.size() ? nlohmann::json(a[i]).dump() : "(nothing)";
      const std::string y = i < b.size() ? nlohmann::json(b[i]).dump() : "(nothing)";
      if (i < a.size() && i < b.size() && (placed_form(key, a[i]) == placed_form(key, b[i]) || (moment(key, a[i]) && moment(key, b[i])))) continue;
      lines.push_back(key + ": after the switch " + x + " — loaded again " + y);
    }
  }
  return lines;
}

// What the page shows of the splash and the readings pass_splash waits for.
std::string splash_state() {
  return page("return JSON.stringify({ splash: !!document.querySelector('app-splash'), backdrop: !!document.getElementById('startup-backdrop'), "
              "continueDisabled: document.querySelector('app-splash [data-ref=\"continueBtn\"]')?.disabled, lang: document.documentElement.lang, "
              "power: document.querySelector('power-card [data-ref=\"value\"]')?.textContent, "
              "wan: document.querySelector('#strip-footer [data-bind=\"wan\"]')?.textContent, "
              "download: document.querySelector('#strip-download [data-ref=\"value\"]')?.textContent });")
      .value_or("no answer");
}

bool pass_splash() {
  if (const auto failed = gtk_check::pass_splash(kMainTitle); !failed.empty()) {
    std::cout << failed << std::endl;
    return false;
  }
  // The dish's power (48 W in the fixture) and the router's WAN address once their readings are in
  // (beside two other GTK checks on two cores they were once not in within 90 s).
  return eventually("/[1-9]/.test(document.querySelector('power-card [data-ref=\"value\"]')?.textContent ?? '') && "
                    "/\\d/.test(document.querySelector('#strip-footer [data-bind=\"wan\"]')?.textContent ?? '')",
                    240s);
}

// Settings → General → the language `code` picked as a user would, every place walked, the page
// loaded again and walked again: the two walks must read the same. False when the walk could not go on.
bool switch_and_compare(const std::string& code, const std::string& name) {
  show_view("settings");
  click(".settings-nav-item[data-target=\"settings-general\"]");
  const std::string item = "#setting-language .lang-item[data-code=\"" + code + "\"]";
  if (!click("#setting-language .language-picker-button") || !eventually("document.querySelector('" + item + "')?.checkVisibility()", 30s)) {
    fail("the language picker did not open");
    return false;
  }
  screenshot("gtk-language-picker-" + code + ".png");
  click(item);
  const std::string in_language = "document.documentElement.lang === '" + code + "'";
  if (!eventually(in_language, 60s)) {
    fail("the page did not switch to " + name);
    return false;
  }
  const auto switched = walk(code + "-switched");
  page("location.reload(); return '';");
  if (!eventually("document.readyState === 'complete' && " + in_language, 120s) || !pass_splash()) {
    screenshot("gtk-language-" + code + "-loaded-failed.png");
    fail("the page loaded again did not come up in " + name + " with the live readings: " + splash_state());
    return false;
  }
  const auto fresh = walk(code + "-loaded");
  g_moments.clear();
  read_moments();
  const auto lines = differences(switched, fresh);
  for (const auto& line : lines) std::cout << "difference (" << code << "): " << line << std::endl;
  std::cout << name << ": " << switched.size() << " places compared, " << lines.size() << " differences" << std::endl;
  if (switched.size() < 50) fail("too few places read: " + std::to_string(switched.size()));
  if (!lines.empty()) fail(std::to_string(lines.size()) + " texts differ from the page loaded again in " + name);
  return true;
}

void drive() {
  if (!pass_splash()) {
    screenshot("gtk-language-start-failed.png");
    return fail("the splash did not let the dashboard through: " + splash_state());
  }
  walk("en");
  // To German from a page that walked in English, then back from one that walked in German.
  if (switch_and_compare("de", "German")) switch_and_compare("en", "English");
  gtk_check::on_main([] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gtk_widget_destroy(w);
  });
}

}  // namespace language_check

int language_check::run(int argc, char** argv) { gtk_check::run_program_checked("language", 900s, drive, gtk_check::failures); }
