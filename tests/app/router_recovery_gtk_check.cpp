// The router view in the program's GTK window under Xvfb, filled from the fake router, after the
// page is loaded again: once because its web process was killed (the program loads it again in
// the view it had) and once because the page reloaded itself, as F5 does (through the splash).
// Each time the view shows the router again and the strip's footer its WAN address, with the
// collector running on from before. Pictures of the view go to test-output/.
//   gtk_checks router_recovery   (under xvfb-run and dbus-run-session); prints "router-recovery gtk check: ok"
#include <signal.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "gtk_check_support.h"
#include "gtk_checks.h"
#include "web_processes.h"

using namespace palox;
using namespace std::chrono_literals;

namespace router_recovery_check {

using gtk_check::fail;
using gtk_check::page;
using gtk_check::eventually;
using gtk_check::kMainTitle;
// The fake router's WAN address (tools/fake-terminal/fixtures/router.json).
constexpr const char* kWan = "100.64.12.34";

const std::string kFilled =
    "document.querySelector('#panel-router [data-ref=\"routerStatusText\"]')?.textContent === 'Online' && "
    "document.querySelector('#panel-router [data-ref=\"routerEmptyState\"]')?.classList.contains('hidden') && "
    "document.querySelector('#panel-router [data-ref=\"wanContent\"]')?.textContent.includes('" + std::string(kWan) + "')";
const std::string kFooterWan =
    "document.querySelector('#strip-footer [data-bind=\"wan\"]')?.textContent === '" + std::string(kWan) + "'";

bool pass_splash() {
  const auto failed = gtk_check::pass_splash(kMainTitle);
  if (!failed.empty()) fail(failed);
  return failed.empty();
}

bool open_router_view() {
  page("(await import('/js/startup/startup.js')).switchView('router'); return '';");
  return eventually("(await import('/js/startup/startup.js')).views.currentView() === 'router'", 60s);
}

// The router view and the footer filled; `when` names the moment in the failures.
void expect_filled(const std::string& when, const std::string& picture) {
  // The collector sends the router's status with every dish poll, once a second.
  if (!eventually(kFilled, 60s)) fail("the router view is not filled " + when);
  if (!eventually(kFooterWan, 30s)) fail("the strip's WAN is not the router's " + when);
  if (!gtk_check::save_window_picture(kMainTitle, picture)) fail("no picture of the window " + when);
}

void drive() {
  if (!pass_splash()) return;
  if (!open_router_view()) return fail("the router view did not open");
  expect_filled("at first", "gtk-router-filled.png");

  const auto victims = gtk_check::web_processes();
  if (victims.empty()) return fail("no web process of this program was found");
  for (pid_t pid : victims) kill(pid, SIGKILL);
  std::cout << "killed " << victims.size() << " web process(es)" << std::endl;
  if (!eventually("(await import('/js/startup/startup.js')).views.currentView() === 'router'", 180s))
    return fail("the page did not come back in the router view");
  expect_filled("after the web process was killed", "gtk-router-after-web-process.png");

  page("setTimeout(() => location.reload(), 0); return '';");
  if (!pass_splash()) return;
  if (!open_router_view()) return fail("the router view did not open after the reload");
  expect_filled("after the page reloaded", "gtk-router-after-reload.png");

  gtk_check::on_main([] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gtk_widget_destroy(w);
  });
}

}  // namespace router_recovery_check

int router_recovery_check::run(int, char**) {
  gtk_check::run_program_checked("router-recovery", 540s, drive, gtk_check::failures);
}
