// The main window's web process killed under Xvfb while a session records and another view is
// on screen: the program says so once, loads the page again, and the page answers again where
// it was, without the start-up screen: the same view, the collector running with the same
// session, the recording going on and not offered for recovery, the live charts drawn over the
// history the store held and the alerts banner as before (the dish reports two alerts and an
// event of a minute ago). With the dish gone, a change of language leaves the page offline. No message is sent against the dead page meanwhile (one
// already on its way when the process died fails, and is said once). The user was typing in a
// text field when the process died: the keys that reach the new page are no rail shortcuts.
//   gtk_checks page_recovery   (under xvfb-run and dbus-run-session); prints "recovery gtk check: ok"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtk_check_support.h"
#include "gtk_checks.h"
#include "web_processes.h"

using namespace palox;
using namespace std::chrono_literals;

namespace page_recovery_check {

using gtk_check::fail;
using gtk_check::page;
using gtk_check::eventually;
using gtk_check::kMainTitle;
std::string g_log_path;  // where this process's standard error goes

// The collector's state as the page reads it: "running sessionId".
const char* kCollector =
    "const s = JSON.parse(await window.__PALOX__.core.invoke('get_collector_status', {})); "
    "return `${s.running} ${s.sessionId}`;";

using gtk_check::web_processes;

// The first instant of the live download chart, or "none".
const char* kChartFirst =
    "const c = globalThis.Chart?.getChart(document.getElementById('live-chart-download')); "
    "const x = c?.data.datasets[0].data.find((p) => p.y !== null)?.x; return x === undefined ? 'none' : String(Math.round(x));";
const char* kBanner =
    "const b = document.getElementById('alerts-banner'); return b && !b.classList.contains('hidden') ? b.textContent : 'hidden';";

void show_live() {
  page("(await import('/js/startup/startup.js')).switchView('live'); return '';");
}

// Two active alerts in every status and, in the history, an event that began a minute before
// the log's current instant (so always a recent one).
void dish_with_alerts(nlohmann::json& fixture) {
  auto& commands = fixture["commands"];
  commands["get_status"]["answer"]["dishGetStatus"]["alerts"] = {{"slowEthernetSpeeds", true}, {"isHeating", true}};
  commands["get_history"]["answer"]["dishGetHistory"]["eventLog"] = {
      {"currentTimestampNs", "1000000000000"},
      {"events", {{{"severity", "EVENT_SEVERITY_WARNING"}, {"reason", "EVENT_REASON_OUTAGE_NO_PINGS"},
                   {"startTimestampNs", "940000000000"}, {"durationNs", "3000000000"}}}}};
}

std::string log_text() {
  std::fflush(stderr);
  std::ifstream in(g_log_path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

void drive() {
  if (const auto failed = gtk_check::pass_splash(kMainTitle); !failed.empty()) return fail(failed);
  page("(await import('/js/startup/startup.js')).switchView('session'); return '';");
  if (!eventually("document.getElementById('btn-session-record')?.offsetParent !== null", 60s))
    return fail("the session view did not open");
  page("document.getElementById('btn-session-record').click(); return '';");
  if (!eventually("document.getElementById('session-bar')?.getAttribute('recording') === 'true'", 60s))
    return fail("the recording did not start");
  const auto recorded = page(kCollector);
  if (!recorded || !recorded->starts_with("true ") || recorded->ends_with(" null"))
    return fail("the collector does not record a session: " + recorded.value_or("no answer"));
  // The live charts and the banner before: some seconds of readings, stored.
  show_live();
  if (!eventually("(() => { const c = globalThis.Chart?.getChart(document.getElementById('live-chart-download')); "
                  "return (c?.data.datasets[0].data.filter((p) => p.y !== null).length ?? 0) >= 20; })()", 120s))
    return fail("the live charts did not fill");
  if (!eventually("(() => { const b = document.getElementById('alerts-banner'); "
                  "return b && !b.classList.contains('hidden') && /,/.test(b.textContent); })()", 60s))
    return fail("the banner did not show the event and the alerts: " + page(kBanner).value_or("no answer"));
  const std::string banner_before = page(kBanner).value_or("");
  page("await window.__PALOX__.core.invoke('collector_flush_now', {}); return '';");
  const long long killed_at = std::stoll(page("return String(Date.now());").value_or("0"));
  gtk_check::save_window_picture(kMainTitle, "page-recovery-live-before.png");
  page("(await import('/js/startup/startup.js')).switchView('tools'); return '';");
  if (!eventually("(await import('/js/startup/startup.js')).views.currentView() === 'tools'", 60s))
    return fail("the tools view did not open");
  page("document.getElementById('ping-target').focus(); return '';");
  std::this_thread::sleep_for(1s);

  // Calls and their answers stream to and fro while the process dies, as events and answers do.
  page("setInterval(() => { for (let i = 0; i < 20; i += 1) window.__PALOX__.core.invoke('get_system_locale', {}); }, 2); "
       "return '';");
  std::this_thread::sleep_for(200ms);
  const auto victims = web_processes();
  if (victims.empty()) return fail("no web process of this program was found");
  const std::size_t log_before = log_text().size();
  for (pid_t pid : victims) kill(pid, SIGKILL);
  std::cout << "killed " << victims.size() << " web process(es)" << std::endl;

  // The page answers again, in the view it had, recording, and not on the start-up screen.
  if (!eventually("(await import('/js/startup/startup.js')).views.currentView() === 'tools'", 180s))
    return fail("the page did not come back in the tools view");
  if (!eventually("document.getElementById('session-bar')?.getAttribute('recording') === 'true'", 60s))
    fail("the page came back without its recording");
  if (page("return String(Boolean(document.querySelector('app-splash')));") != std::string("false"))
    fail("the page came back on the start-up screen");
  // Keys typed on into the new page, which has no field focused: a view's key and privacy mode's.
  gtk_check::on_main([] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gtk_window_present(GTK_WINDOW(w));
  });
  page("window.keysSeen = 0; document.addEventListener('keydown', () => { window.keysSeen += 1; }); return '';");
  if (std::system("xdotool key --delay 120 5 0") != 0) fail("xdotool could not type");
  if (!eventually("window.keysSeen === 2", 60s)) fail("the keys did not reach the page");
  if (page("return String((await import('/js/startup/startup.js')).views.currentView() === 'tools' && "
           "!document.documentElement.classList.contains('privacy-mode'));") != std::string("true"))
    fail("keys typed on after the page came back switched the view or privacy mode");
  const auto recorded_again = page(kCollector);
  if (recorded_again != recorded) fail("the collector changed: " + recorded.value_or("") + " -> " + recorded_again.value_or("no answer"));
  std::this_thread::sleep_for(3s);  // a few telemetry events reach the new page
  if (page("return String(Boolean(document.querySelector('.session-choice-dialog')));") != std::string("false"))
    fail("the session being recorded was offered for recovery");

  // The restored live view: the charts from the readings stored before the death, the same banner.
  show_live();
  const std::string drawn_from = "Number((() => { " + std::string(kChartFirst) + " })()) < " + std::to_string(killed_at - 15'000);
  if (!eventually(drawn_from, 60s))
    fail("the restored charts begin at " + page(kChartFirst).value_or("no answer") + ", after the readings stored before " +
         std::to_string(killed_at));
  if (!eventually(std::string("(() => { ") + kBanner + " })() === " + nlohmann::json(banner_before).dump(), 30s))
    fail("the banner read \"" + banner_before + "\" and reads \"" + page(kBanner).value_or("no answer") + "\" after the restore");
  gtk_check::save_window_picture(kMainTitle, "page-recovery-live-restored.png");

  // The dish gone, then a change of language (to one that shares no word with English): the page
  // draws from what it holds, offline, through the collector's next offline reports.
  if (auto refused = gtk_check::dish_terminal->set_refusing(true); !refused) return fail("the fake dish did not refuse: " + refused.error());
  const char* kOffline =
      "document.getElementById('live-indicator')?.classList.contains('is-offline') && "
      "!document.getElementById('offline-banner')?.classList.contains('hidden')";
  if (!eventually(kOffline, 60s)) return fail("the page did not show the dish gone");
  const char* kStrip = "return document.querySelector('#strip-download [data-ref=\"value\"]')?.textContent ?? 'none';";
  const auto strip_offline = page(kStrip);
  page("await (await import('/js/i18n/i18n.js')).changeLanguage('uk'); return '';");
  std::this_thread::sleep_for(4s);
  if (page(std::string("return String(Boolean(") + kOffline + "));") != std::string("true"))
    fail("after a change of language with the dish gone the page reads online");
  if (page("return document.querySelector('#live-indicator [data-ref=\"live-label\"]')?.textContent ?? '';") !=
      page("return (await import('/js/i18n/i18n.js')).t('common.offline');"))
    fail("the badge does not say offline in the new language");
  if (page(kStrip) != strip_offline) fail("the strip shows the last reading as current: " + page(kStrip).value_or("no answer"));
  gtk_check::save_window_picture(kMainTitle, "page-recovery-offline-language.png");

  const std::string since = log_text().substr(log_before);
  if (count(since, "[Shell] The web process of window main ended (it crashed); loading its page again") != 1)
    fail("the ending was not said once:\n" + since);
  // A message already on its way when the process died ends with it, which is no failure of the
  // message to say; after the ending nothing more is sent to the dead page.
  if (count(since, "A message to the page failed") != 0) fail("a message to the dead page was said to fail:\n" + since);
  if (count(since, "[Index] Page restored: view tools, recording resumed") != 1) fail("the page did not say it was restored");
  if (count(since, "[Splash] Shown") != 0) fail("the start-up screen was shown again");

  gtk_check::on_main([] {
    if (GtkWidget* w = gtk_check::window_titled(kMainTitle)) gtk_widget_destroy(w);
  });
}

}  // namespace page_recovery_check

int page_recovery_check::run(int argc, char** argv) {
  // The program's log lines go to a file read back by the check. The check runs in a child, so
  // that the log still reaches the real standard error when the check dies without a word (a
  // sanitizer's report, a crash), not only when one of its own assertions fails.
  char path[] = "/tmp/palox-recovery-log-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 1;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    dup2(fd, STDERR_FILENO);
    close(fd);
    g_log_path = "/proc/self/fd/2";
    gtk_check::run_program_checked("recovery", 540s, drive, gtk_check::failures, nlohmann::json::object(), 0, {}, {},
                                   dish_with_alerts);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) {
    std::cerr << "== the program's log (the check ended "
              << (WIFSIGNALED(status) ? "by signal " + std::to_string(WTERMSIG(status))
                                      : "with " + std::to_string(WEXITSTATUS(status)))
              << ")" << std::endl;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) std::cerr.write(buffer, n);
    std::cerr << std::flush;
  }
  close(fd);
  unlink(path);
  return ok ? 0 : 1;
}
