// The program's start in its GTK window under Xvfb with a cache folder that cannot be made
// (XDG_CACHE_HOME under a regular file): the start goes on, SQLite keeps its own temporary
// folder, the page comes up and a vacuum, which needs a temporary copy, still works.
//   gtk_checks cache      (under xvfb-run and dbus-run-session); prints "cache gtk check: ok"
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

namespace cache_check {

using gtk_check::fail;
using gtk_check::kMainTitle;

void drive() {
  if (!gtk_check::page_eventually(kMainTitle, "document.querySelector('app-splash')", 180s))
    return fail("the page never started");
  const auto vacuum = gtk_check::page_call(
      kMainTitle, "return window.__PALOX__.core.invoke('vacuum_db_cmd').then((v) => 'ok ' + v, (e) => 'error ' + e);");
  std::cout << "vacuum: " << vacuum.value_or("no answer") << std::endl;
  if (!vacuum || !vacuum->starts_with("ok ")) fail("the vacuum failed: " + vacuum.value_or("no answer"));
  gtk_check::on_main([] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gtk_widget_destroy(w);
  });
}

}  // namespace cache_check

int cache_check::run(int argc, char** argv) {
  gtk_check::run_program_checked("cache", 540s, drive, gtk_check::failures, nlohmann::json::object(), 0, {}, [](const std::string& home) {
    const fs::path file = fs::path(home) / "not-a-folder";
    std::ofstream(file) << "a regular file";
    setenv("XDG_CACHE_HOME", (file / "cache").c_str(), 1);
  });
}
