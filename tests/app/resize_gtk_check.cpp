// The live view's charts follow the program's own GTK window under Xvfb: the window is narrowed
// from 1440×900 to 1100×760 and widened again, and at each size every live chart must fill its
// box, end inside the window and be drawn in device pixels at its new width, its streaming plot
// picture included; then the chart dialog's time axis draws at most ten labels, none cut at either
// end; at the narrow size the Settings map's notice stays inside its map. First a
// recording started in the window draws its start marker before any resize. Screen pictures of
// each go to test-output/.
//   gtk_checks resize      (under xvfb-run and dbus-run-session); prints "resize gtk check: ok"
#include "test_paths.h"
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "gtk_check_support.h"
#include "gtk_checks.h"

using namespace palox;
using namespace std::chrono_literals;

namespace resize_check {

using gtk_check::fail;
using gtk_check::page;
using gtk_check::eventually;
using gtk_check::kMainTitle;

GtkWidget* main_window() { return gtk_check::window_titled(kMainTitle); }

void on_main(std::function<void()> fn) {
  if (!gtk_check::on_main(std::move(fn))) fail("the main thread did not answer");
}

void screenshot(const std::string& name) {
  const std::string path = std::string(PALOX_SOURCE_DIR) + "/test-output/" + name;
  on_main([&] {
    GtkWidget* w = main_window();
    if (w == nullptr) return;
    GdkWindow* window = gtk_widget_get_window(w);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (pixels == nullptr) return;
    gdk_pixbuf_save(pixels, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixels);
  });
}

// What does not fit of the five live charts, one text each (an empty list when all do).
const char* kMisfits = R"JS((() => {
  const wrong = [];
  const dpr = window.devicePixelRatio || 1;
  for (const key of ['download', 'upload', 'latency', 'droprate', 'power']) {
    const canvas = document.getElementById(`live-chart-${key}`);
    const chart = canvas && window.Chart?.getChart(canvas);
    if (!chart) { wrong.push(`${key}: no chart`); continue; }
    const box = canvas.getBoundingClientRect();
    const wrap = canvas.parentElement;
    const style = getComputedStyle(wrap);
    const inner = wrap.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    if (Math.abs(box.width - inner) > 1.5) wrong.push(`${key}: ${box.width} px wide in a box of ${inner}`);
    if (box.right > window.innerWidth + 0.5) wrong.push(`${key}: right edge at ${box.right} past ${window.innerWidth}`);
    if (Math.abs(canvas.width - box.width * dpr) > 1) wrong.push(`${key}: ${canvas.width} device pixels for ${box.width} px`);
    const cache = chart.$plotCache;
    if (!cache?.drawn || cache.width !== canvas.width) wrong.push(`${key}: plot picture ${cache?.width} wide on ${canvas.width}`);
  }
  return wrong;
})())JS";

// The recording's start marker on the download chart: emerald (#10b981) columns at its time, once
// the axis has scrolled it into the plot.
const char* kStartLineDrawn = R"JS((() => {
  const chart = window.Chart?.getChart(document.getElementById('session-chart-download'));
  const line = chart && Object.values(chart.options.plugins.annotation?.annotations ?? {})[0];
  if (!line) return false;
  const dpr = chart.currentDevicePixelRatio || 1;
  const x = chart.scales.x.getPixelForValue(line.xMin);
  const { top, bottom, right } = chart.chartArea;
  if (!(x < right - 6)) return false;
  const y = Math.ceil(top * dpr);
  const data = chart.ctx.getImageData(Math.round((x - 2) * dpr), y, Math.round(4 * dpr), Math.floor(bottom * dpr) - y).data;
  let drawn = 0;
  for (let i = 0; i < data.length; i += 4) if (Math.abs(data[i] - 16) < 24 && Math.abs(data[i + 1] - 185) < 24 && Math.abs(data[i + 2] - 129) < 24) drawn += 1;
  return drawn > 10;
})())JS";

// The chart dialog's time axis as drawn in its last frame: what is wrong with it, one text each (an
// empty list when at most ten labels are drawn, each whole inside the plot's width).
const char* kModalAxisWrong = R"JS((() => {
  const canvas = document.querySelector('.chart-modal:not(.hidden) canvas');
  const chart = canvas && window.Chart?.getChart(canvas);
  if (!chart) return ['no chart in the dialog'];
  const { left, right } = chart.chartArea;
  const wrong = [];
  const items = chart.scales.x._labelItems ?? [];
  if (items.length < 2 || items.length > 10) wrong.push(`${items.length} time labels`);
  for (const item of items) {
    chart.ctx.save();
    chart.ctx.font = item.font.string;
    const half = chart.ctx.measureText(String(item.label)).width / 2;
    chart.ctx.restore();
    const at = item.translation[0];
    if (at - half < left - 0.5 || at + half > right + 0.5) wrong.push(`"${item.label}" cut at ${at.toFixed(1)} in ${left.toFixed(1)}..${right.toFixed(1)}`);
  }
  return wrong;
})())JS";

// The live download chart enlarged in its dialog: its time axis draws whole labels, ten at most.
void chart_dialog_axis() {
  page("document.querySelector('#live-chart-download-container [data-ref=\"chart-expand-btn\"]').click(); return '';");
  if (!eventually("document.querySelector('.chart-modal:not(.hidden) canvas')", 30s)) return fail("the chart dialog did not open");
  const bool whole = eventually(std::string(kModalAxisWrong) + ".length === 0", 10s);
  const auto seen = page("return JSON.stringify(" + std::string(kModalAxisWrong) + ");");
  std::cout << "chart dialog axis: " << seen.value_or("no answer") << std::endl;
  if (!whole) fail("the chart dialog's time axis: " + seen.value_or("no answer"));
  screenshot("gtk-resize-chart-dialog.png");
  page("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return '';");
  if (!eventually("!document.querySelector('.chart-modal:not(.hidden)')", 30s)) fail("the chart dialog did not close");
}

// A recording started in the window draws its start marker as it is, before any resize.
void start_marker() {
  page("(await import('/js/startup/startup.js')).switchView('session'); return '';");
  if (!eventually("document.getElementById('btn-session-record')?.offsetParent", 60s)) return fail("the session view did not open");
  page("document.getElementById('btn-session-record').click(); return '';");
  if (!eventually("document.getElementById('btn-session-record')?.classList.contains('btn-danger')", 60s))
    return fail("the recording did not start");
  if (!eventually(kStartLineDrawn, 60s)) fail("the recording's start marker is not drawn");
  screenshot("gtk-resize-session-start-marker.png");
  page("document.getElementById('btn-session-record').click(); return '';");
  if (!eventually("document.getElementById('dialog-confirm')?.offsetParent", 30s)) return fail("no stop confirmation");
  page("document.getElementById('dialog-confirm').click(); return '';");
  if (!eventually("document.getElementById('btn-session-record')?.classList.contains('btn-primary')", 60s))
    fail("the recording did not stop");
}

void drive() {
  if (const auto failed = gtk_check::pass_splash(kMainTitle); !failed.empty()) return fail(failed);
  start_marker();
  page("(await import('/js/startup/startup.js')).switchView('live'); return '';");
  if (!eventually("window.Chart?.getChart(document.getElementById('live-chart-download'))?.data.datasets[0].data.filter((p) => p.y !== null).length >= 4", 90s))
    return fail("the live charts drew no readings");
  if (!eventually("document.getElementById('live-chart-download-value')?.textContent !== '\u2014'", 60s))
    return fail("no reading reached the live view");
  for (const auto& [wide, high] : {std::pair{1440, 900}, std::pair{1100, 760}, std::pair{1440, 900}}) {
    const std::string size = std::to_string(wide) + "x" + std::to_string(high);
    on_main([wide, high] {
      if (GtkWidget* w = main_window()) gtk_window_resize(GTK_WINDOW(w), wide, high);
    });
    if (!eventually("window.innerWidth === " + std::to_string(wide), 60s)) {
      fail("the page never took the window's width " + std::to_string(wide));
      continue;
    }
    const bool fits = eventually(std::string(kMisfits) + ".length === 0", 30s);
    const auto seen = page("return JSON.stringify(" + std::string(kMisfits) + ");");
    std::cout << size << ": " << seen.value_or("no answer") << std::endl;
    if (!fits) fail("at " + size + " the live charts do not fit: " + seen.value_or("no answer"));
    screenshot("gtk-resize-live-" + size + ".png");
  }
  chart_dialog_axis();
  // The Settings map's notice (no tile service here) wraps inside the map at the narrow size.
  on_main([] {
    if (GtkWidget* w = main_window()) gtk_window_resize(GTK_WINDOW(w), 1100, 760);
  });
  page("(await import('/js/startup/startup.js')).switchView('settings'); return '';");
  if (!eventually("document.querySelector('.settings-nav-item[data-target=\"settings-geolocation\"]')", 60s))
    return fail("no settings navigation");
  page("document.querySelector('.settings-nav-item[data-target=\"settings-geolocation\"]').click(); return '';");
  const std::string notice = "document.querySelector('.geo-settings-map .map-fallback-notice')";
  if (!eventually(notice + "?.offsetParent && window.innerWidth === 1100", 60s)) return fail("the Settings map shows no notice");
  const auto seen = page("const n = " + notice + "; const m = n.closest('.geo-settings-map'); const r = n.getBoundingClientRect(); "
                         "const b = m.getBoundingClientRect(); return JSON.stringify({ left: r.left, right: r.right, bottom: r.bottom, "
                         "mapLeft: b.left, mapRight: b.right, mapBottom: b.bottom, scroll: n.scrollWidth, client: n.clientWidth });");
  std::cout << "Settings map notice: " << seen.value_or("no answer") << std::endl;
  if (!eventually("(() => { const n = " + notice + "; const r = n.getBoundingClientRect(); const b = n.closest('.geo-settings-map').getBoundingClientRect(); "
                  "return r.right <= b.right + 0.5 && r.bottom <= b.bottom + 0.5 && n.scrollWidth <= n.clientWidth; })()", 10s))
    fail("the Settings map's notice runs out of the map: " + seen.value_or("no answer"));
  page("document.querySelector('.geo-settings-map').scrollIntoView(); return '';");
  screenshot("gtk-resize-settings-map-1100x760.png");
  on_main([] {
    if (GtkWidget* w = main_window()) gtk_widget_destroy(w);
  });
}

}  // namespace resize_check

int resize_check::run(int argc, char** argv) { gtk_check::run_program_checked("resize", 540s, drive, gtk_check::failures); }
