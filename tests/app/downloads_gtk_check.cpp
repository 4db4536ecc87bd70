// The page's downloads in the program's own GTK window under Xvfb, in a home without a
// Downloads folder yet: the session's JSON, CSV and workbook exports are files in the XDG
// download folder (made for them) under the names the page gave, each reported as exported only
// once it is there; a name already taken gets a new one and the file there stays as it was; a
// download folder that cannot be made is shown as a failed export and nothing is said to be
// exported.
//   gtk_checks downloads      (under xvfb-run and dbus-run-session); prints "downloads gtk check: ok"
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "gtk_check_support.h"
#include "gtk_checks.h"

using namespace palox;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace downloads_check {

using gtk_check::fail;
using gtk_check::kMainTitle;
fs::path g_downloads;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The three exports of one recorded sample, through the page's own export module and saver.
const char* kExports = R"JS(
const { createSessionExports, downloadText, loadXlsx } = await import('/js/session/session-exports.js');
const logs = [];
const exports = createSessionExports({
  getSession: () => ({ name: 'Roof', markers: [], summary: null,
    samples: [{ timestamp: 1765929600000, download: 120.5, upload: 12.25, latency: 31, dropRate: 0, power: 60, satellites: 9 }] }),
  t: (key, o) => (o ? key + ':' + o.error : key),
  addLog: (level, text) => logs.push(level + ' ' + text),
  download: downloadText, getXlsx: loadXlsx, now: () => 7,
});
const results = [await exports.exportJson(), await exports.exportCsv(), await exports.exportSpreadsheet()];
return JSON.stringify({ results, logs });
)JS";

void drive() {
  if (!gtk_check::page_eventually(kMainTitle, "document.querySelector('app-splash')", 180s)) return fail("the page never started");
  if (fs::exists(g_downloads)) return fail("the download folder exists before the first export");

  // Taken before the exports: the CSV gets the next free name and this file stays.
  const std::string exports_json = gtk_check::page_call(kMainTitle, kExports).value_or("none");
  std::cout << "exports: " << exports_json << std::endl;
  const std::string all_done = R"({"results":[true,true,true],"logs":["success session.exportedJson","success session.exportedCsv","success session.exportedExcel"]})";
  if (exports_json != all_done) fail("the exports did not all report success: " + exports_json);
  const std::string json = read(g_downloads / "Roof-7.json");
  if (json.find("\"name\": \"Roof\"") == std::string::npos) fail("Roof-7.json is not the JSON export: " + json);
  const std::string csv = read(g_downloads / "Roof-7.csv");
  if (!csv.starts_with("session.csvHeaders.timestamp,") || csv.find("\n1765929600000,") == std::string::npos)
    fail("Roof-7.csv is not the CSV export: " + csv);
  if (!read(g_downloads / "Roof-7.xlsx").starts_with("PK")) fail("Roof-7.xlsx is not a workbook");

  // Again: every name is taken now, so each export gets "-2" and the first files stay.
  std::ofstream(g_downloads / "Roof-7.csv") << "keep me";
  const std::string again = gtk_check::page_call(kMainTitle, kExports).value_or("none");
  if (again != all_done) fail("the second exports did not all report success: " + again);
  if (read(g_downloads / "Roof-7.csv") != "keep me") fail("a file already in Downloads was replaced");
  if (!read(g_downloads / "Roof-7-2.csv").starts_with("session.csvHeaders.timestamp,")) fail("no Roof-7-2.csv");
  if (!fs::exists(g_downloads / "Roof-7-2.json") || !fs::exists(g_downloads / "Roof-7-2.xlsx"))
    fail("the second JSON or workbook export did not get a free name");

  // A download folder that cannot be made: every export is a failure, and nothing else is said.
  fs::remove_all(g_downloads);
  std::ofstream(g_downloads) << "a file where the folder was";
  const std::string failed = gtk_check::page_call(kMainTitle, kExports).value_or("none");
  std::cout << "exports without a folder: " << failed << std::endl;
  if (failed.find(R"("results":[false,false,false])") == std::string::npos ||
      failed.find("success") != std::string::npos || failed.find("error log.exportFailed:") == std::string::npos)
    fail("exports into a folder that cannot be made: " + failed);

  gtk_check::on_main([] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gtk_widget_destroy(w);
  });
}

}  // namespace downloads_check

int downloads_check::run(int argc, char** argv) {
  gtk_check::run_program_checked("downloads", 540s, drive, gtk_check::failures, nlohmann::json::object(), 0, {}, [](const std::string& home) {
    g_downloads = fs::path(home) / "fresh" / "Downloads";
    setenv("XDG_DOWNLOAD_DIR", g_downloads.c_str(), 1);
  });
}
