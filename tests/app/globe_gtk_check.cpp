// The constellation view in the program's own GTK window under Xvfb (software drawing), with the
// shipped element sets as the cached dataset: while the globe draws its moving satellites, the
// pointer brought from the globe to the rail and clicked there (xdotool) switches to the live view
// within a second, and so it does the next time; the globe's frames leave the page free about as
// long as they take, which is what lets the click through.
// The program and its web processes run on two processors, as on the machine where clicks waited
// behind frame after frame for many seconds.
//   gtk_checks globe   (under xvfb-run and dbus-run-session); prints "globe gtk check: ok"
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "gtk_check_support.h"
#include "gtk_checks.h"

using namespace palox;
using namespace std::chrono_literals;

namespace globe_check {

using gtk_check::fail;
using gtk_check::page;
using gtk_check::eventually;
using gtk_check::kMainTitle;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The TLE exponent form " 48021-4" as a number.
double tle_exponent(std::string text) {
  std::erase(text, ' ');
  if (text.size() < 3) return 0;
  const std::string mantissa = text.substr(0, text.size() - 2);
  const std::string exponent = text.substr(text.size() - 2);
  const bool negative = mantissa.starts_with('-');
  const std::string digits = negative || mantissa.starts_with('+') ? mantissa.substr(1) : mantissa;
  return (negative ? -1 : 1) * std::stod("0." + digits + "e" + exponent);
}

// The shipped three-line element sets as the service's OMM records (catalogue numbers from 99500
// stand for objects not yet catalogued, 799500 and above).
nlohmann::json shipped_records() {
  std::ifstream in(std::string(PALOX_SOURCE_DIR) + "/frontend/data/starlink.tle");
  nlohmann::json records = nlohmann::json::array();
  std::string name;
  std::string l1;
  std::string l2;
  auto field = [](const std::string& line, std::size_t from, std::size_t to) {
    std::string s = line.substr(from - 1, to - from + 1);
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  };
  while (std::getline(in, name) && std::getline(in, l1) && std::getline(in, l2)) {
    if (!l1.starts_with("1 ") || !l2.starts_with("2 ") || l1.size() < 69 || l2.size() < 68) continue;
    const int catalogue = std::stoi(field(l1, 3, 7));
    const int year = 2000 + std::stoi(field(l1, 19, 20));
    const double day = std::stod(field(l1, 21, 32));
    const auto epoch_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::sys_days{std::chrono::year{year} / 1 / 1}.time_since_epoch())
                              .count() +
                          static_cast<std::int64_t>((day - 1) * 86400000.0);
    const std::time_t seconds = epoch_ms / 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char iso[96];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(epoch_ms % 1000));
    const std::string intl = field(l1, 10, 17);
    records.push_back({
        {"OBJECT_NAME", field(name, 1, name.size())},
        {"OBJECT_ID", "20" + intl.substr(0, 2) + "-" + intl.substr(2)},
        {"EPOCH", iso},
        {"MEAN_MOTION", std::stod(field(l2, 53, 63))},
        {"ECCENTRICITY", std::stod("0." + field(l2, 27, 33))},
        {"INCLINATION", std::stod(field(l2, 9, 16))},
        {"RA_OF_ASC_NODE", std::stod(field(l2, 18, 25))},
        {"ARG_OF_PERICENTER", std::stod(field(l2, 35, 42))},
        {"MEAN_ANOMALY", std::stod(field(l2, 44, 51))},
        {"EPHEMERIS_TYPE", 0},
        {"CLASSIFICATION_TYPE", field(l1, 8, 8)},
        {"NORAD_CAT_ID", catalogue >= 99500 ? catalogue + 700000 : catalogue},
        {"ELEMENT_SET_NO", std::stoi(field(l1, 65, 68))},
        {"REV_AT_EPOCH", std::stoi(field(l2, 64, 68))},
        {"BSTAR", tle_exponent(l1.substr(53, 8))},
        {"MEAN_MOTION_DOT", std::stod(field(l1, 34, 43))},
        {"MEAN_MOTION_DDOT", tle_exponent(l1.substr(44, 8))},
    });
  }
  return records;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) fail("the command failed: " + command);
}

// The screen point in the middle of the page element the selector finds.
std::optional<std::pair<int, int>> screen_point(const std::string& selector) {
  const auto rect = page("const r = document.querySelector(`" + selector + "`).getBoundingClientRect(); "
                         "return `${Math.round(r.left + r.width / 2)} ${Math.round(r.top + r.height / 2)}`;");
  int ox = 0;
  int oy = 0;
  gtk_check::on_main([&] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gdk_window_get_origin(gtk_widget_get_window(w), &ox, &oy);
  });
  int x = 0;
  int y = 0;
  if (!rect || std::sscanf(rect->c_str(), "%d %d", &x, &y) != 2) return std::nullopt;
  return std::pair{ox + x, oy + y};
}

// Clicks the rail item of `view`, the pointer first brought there from `from` (a selector) in small
// steps as a hand moves it; how long after the pointer set off the page took the view (ms), or
// nothing when it never did within the limit.
std::optional<std::int64_t> switch_by_click(const std::string& view, const std::string& from = "") {
  const auto point = screen_point("#tab-" + view);
  const auto start = from.empty() ? point : screen_point(from);
  if (!point || !start) {
    fail("no place for the rail item " + view);
    return std::nullopt;
  }
  std::string moves;
  constexpr int kSteps = 24;
  for (int i = 1; i <= kSteps; ++i)
    moves += " mousemove " + std::to_string(start->first + (point->first - start->first) * i / kSteps) + " " +
             std::to_string(start->second + (point->second - start->second) * i / kSteps);
  page("window.globeCheck.switched = null; return '';");
  const std::int64_t clicked = now_ms();
  run("xdotool" + moves + " click 1");
  if (!eventually("window.globeCheck.switched?.view === '" + view + "'", 120s)) return std::nullopt;
  const auto at = page("return String(window.globeCheck.switched.at);");
  return at ? std::optional<std::int64_t>(std::stoll(*at) - clicked) : std::nullopt;
}

void drive() {
  if (const auto failed = gtk_check::pass_splash(kMainTitle); !failed.empty()) return fail(failed);
  gtk_check::on_main([] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gtk_window_present(GTK_WINDOW(w));
  });
  // When the page takes each view: the bus's view change, stamped on the wall clock.
  page("const { eventBus } = await import('/js/core/event-bus.js'); window.globeCheck = { switched: null }; "
       "eventBus.on('view:change', ({ view }) => { window.globeCheck.switched = { view, at: Date.now() }; }); "
       "window.globeCheck.viewer = await import('/js/constellation/starlink-viewer.js'); return '';");

  for (int round = 1; round <= 2; ++round) {
    const auto opened = switch_by_click("starlink");
    if (!opened) return fail("the constellation view did not open");
    // The globe draws its satellites, and goes on drawing them as they move. Once the camera has
    // flown to the dish (2,200 km over London) only those over the south of England and its seas
    // are in view: about a dozen to thirty, by the hour.
    if (!eventually("(window.globeCheck.viewer.starlinkViewerState()?.drawn ?? 0) > 0", 180s)) {
      const auto state = page("const s = window.globeCheck.viewer.starlinkViewerState(); "
                              "return JSON.stringify(s && { ...s, screen: undefined });");
      return fail("round " + std::to_string(round) + ": the globe never drew its satellites; the viewer: " +
                  state.value_or("no answer"));
    }
    page("window.globeCheck.before = JSON.stringify(window.globeCheck.viewer.starlinkViewerState().screen); return '';");
    std::this_thread::sleep_for(5s);
    if (page("return String(JSON.stringify(window.globeCheck.viewer.starlinkViewerState().screen) !== window.globeCheck.before);") !=
        std::string("true"))
      fail("round " + std::to_string(round) + ": the satellites did not move on the globe in 5 s");
    // How much of the page's time the globe's frames take: they leave it free as long as they take.
    const auto share = page("const v = window.globeCheck.viewer; const a = v.starlinkViewerState().frames; const t = performance.now(); "
                            "await new Promise((r) => setTimeout(r, 3000)); const b = v.starlinkViewerState().frames; "
                            "return `${b.frames - a.frames} ${(b.busyMs - a.busyMs) / (performance.now() - t)}`;");
    int frames = 0;
    double busy = 1;
    if (!share || std::sscanf(share->c_str(), "%d %lf", &frames, &busy) != 2) return fail("no frame figures");
    const auto left = switch_by_click("live", "#starlink-renderer");
    if (!left) return fail("round " + std::to_string(round) + ": a click on the rail did not leave the constellation view within 120 s");
    std::cout << "round " << round << ": the rail click was taken after " << *left << " ms (opening took " << *opened
              << " ms); " << frames << " globe frames in 3 s took " << static_cast<int>(busy * 100) << " % of the page's time" << std::endl;
    if (frames == 0) fail("round " + std::to_string(round) + ": the globe drew no frame in 3 s");
    if (busy > 0.65)
      fail("round " + std::to_string(round) + ": the globe's frames took " + std::to_string(static_cast<int>(busy * 100)) +
           " % of the page's time, leaving input to wait behind them");
    if (*left > 1000)
      fail("round " + std::to_string(round) + ": a click on the rail took " + std::to_string(*left) +
           " ms to switch the view while the globe drew");
  }
  gtk_check::on_main([] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gtk_widget_destroy(w);
  });
}

}  // namespace globe_check

int globe_check::run(int, char**) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
    std::cout << "FAIL: xdotool is needed to click in the window" << std::endl;
    return 1;
  }
  // Two of the processors this process may use, inherited by the threads and processes it starts.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 2) {
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &two);
        ++taken;
      }
    if (sched_setaffinity(0, sizeof two, &two) != 0) std::cout << "note: could not keep to two processors" << std::endl;
  }
  const nlohmann::json records = shipped_records();
  // The service stays unreachable: the dataset is the one cached by an earlier run.
  const auto prepare = [&records](const std::filesystem::path& app_data) {
    std::ofstream(app_data / "tle-cache.json")
        << nlohmann::json{{"records", records}, {"fetched_at", static_cast<std::uint64_t>(now_ms())}, {"source", "palox"},
                          {"newest_epoch", "2026-12-07T12:00:00Z"}}
               .dump();
  };
  const nlohmann::json settings{
      {"starlinkPerformance", "balanced"},
      {"location", {{"lat", 51.5}, {"lon", -0.12}, {"alt", 20}, {"source", "manual"}, {"promptDismissed", true}}},
  };
  gtk_check::run_program_checked("globe", 540s, drive, gtk_check::failures, settings, 0, prepare);
}
