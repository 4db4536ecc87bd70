// The main window's web process killed again and again under Xvfb while a session records: the
// program lives through all of it. Two deaths a few seconds apart are each recovered like a single
// one (the page comes back where it was, recording); after repeated deaths in a short time the
// window shows the page that says so, in the user's language, and its button brings the page back.
// The page that comes back shows the recording as it is (its stop button, the samples stored before
// the death in its charts). The collector records the same session throughout, and through two deaths of a web process
// before it has started (which WebKitGTK reports as a fatal error): each of those is held before
// its main until killed, so that the check does not race its first instants on a busy machine;
// the page then loaded afresh shows, past its splash, the recording under way, not offered for recovery.
//   gtk_checks page_deaths   (under xvfb-run and dbus-run-session); prints "deaths gtk check: ok"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtk_check_support.h"
#include "gtk_checks.h"
#include "web_processes.h"

using namespace palox;
using namespace std::chrono_literals;

namespace page_deaths_check {

using gtk_check::fail;
using gtk_check::page;
using gtk_check::eventually;
using gtk_check::kMainTitle;
std::string g_log_path;  // where this process's standard error goes

const char* kCollector =
    "const s = JSON.parse(await window.__PALOX__.core.invoke('get_collector_status', {})); "
    "return `${s.running} ${s.sessionId}`;";

using gtk_check::web_processes;

// The web process has told the program its id: it closes the socket it was given for that, the
// fourth word of its command line, right after. Until then its death ends the whole program inside
// WebKitGTK, unless the shell catches that (however long a busy machine makes it take).
bool handed_over_id(pid_t pid) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> words;
  for (std::string word; std::getline(cmdline, word, '\0');) words.push_back(word);
  if (words.size() < 4) return false;
  return access(("/proc/" + std::to_string(pid) + "/fd/" + words[3]).c_str(), F_OK) != 0 && errno == ENOENT;
}

std::set<pid_t> g_killed;
std::map<pid_t, std::chrono::steady_clock::time_point> g_seen;  // when each process was first seen

// Handed over, or long enough ago that it must have been: the socket's number may have been given
// to another of the process's files since, which looks as if it were still open.
bool started(pid_t pid) {
  const auto now = std::chrono::steady_clock::now();
  const auto first = g_seen.try_emplace(pid, now).first->second;
  return handed_over_id(pid) || now - first > 20s;
}

// The file whose presence makes a new web process stop itself before its main (the preloaded
// hold_young_web_process library), so that one can be killed before it has told its id.
std::string g_hold_flag;

void hold_new_web_processes(bool hold) {
  if (hold) std::ofstream(g_hold_flag).close();
  else std::remove(g_hold_flag.c_str());
}

bool stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

// Kills every web process not killed before, once one exists: one that has handed over its id (the
// shell's ordinary recovery), or with `unstarted` one held before its main that has not (the hold
// is let go first, so that the process after it starts as usual).
bool kill_web_processes(bool unstarted = false) {
  const auto end = std::chrono::steady_clock::now() + 180s;
  while (std::chrono::steady_clock::now() < end) {
    std::vector<pid_t> victims;
    bool starting = false;  // one still to hand over its id: the ordinary kill waits for it
    for (pid_t pid : web_processes()) {
      if (g_killed.contains(pid)) continue;
      if (unstarted ? stopped(pid) && !handed_over_id(pid) : started(pid)) victims.push_back(pid);
      else if (!unstarted) starting = true;
    }
    if (!victims.empty() && !starting) {
      if (unstarted) hold_new_web_processes(false);
      for (pid_t pid : victims) {
        kill(pid, SIGKILL);
        g_killed.insert(pid);
      }
      std::cout << "killed " << victims.size() << " web process(es)" << std::endl;
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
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

// The page is back where it was: the tools view, recording, the same collector session.
void expect_back(const std::string& when, const std::optional<std::string>& recorded) {
  if (!eventually("(await import('/js/startup/startup.js')).views.currentView() === 'tools'", 180s))
    return fail(when + ": the page did not come back in the tools view");
  if (!eventually("document.getElementById('session-bar')?.getAttribute('recording') === 'true'", 60s))
    fail(when + ": the page came back without its recording");
  if (page("return String(Boolean(document.querySelector('app-splash')));") != std::string("false"))
    fail(when + ": the page came back on the start-up screen");
  const auto again = page(kCollector);
  if (again != recorded) fail(when + ": the collector changed: " + recorded.value_or("") + " -> " + again.value_or("no answer"));
}

// The session view of a page that came back shows the recording as it is: the button that
// stops it, and the samples the store held of it before the page died in the charts and in the
// recorder's samples.
void expect_recording_shown(const std::string& when, const std::string& session, long long first_stored) {
  page("(await import('/js/startup/startup.js')).switchView('session'); return '';");
  const std::string stop =
      "document.getElementById('btn-session-record')?.offsetParent && "
      "document.getElementById('btn-session-record').textContent === (await import('/js/i18n/i18n.js')).t('session.stop') && "
      "document.getElementById('btn-session-record').classList.contains('btn-danger')";
  if (!eventually(stop, 60s)) {
    const auto seen = page("const b = document.getElementById('btn-session-record'); return `${b?.textContent} ${b?.className}`;");
    fail(when + ": the record button does not offer to stop the recording: " + seen.value_or("no answer"));
  }
  const auto first = std::to_string(first_stored);
  const auto samples = "(await import('/js/live/hooks.js')).liveHooks.getSessionState().samples[0]?.timestamp <= " + first;
  if (!eventually(samples, 60s)) {
    const auto seen = page("const s = (await import('/js/live/hooks.js')).liveHooks.getSessionState().samples; "
                      "return `${s.length} samples from ${s[0]?.timestamp}`;");
    fail(when + ": the recorder lacks the stored samples of " + session + " from " + first + ": " + seen.value_or("no answer"));
  }
  const auto charts = "(() => { const c = Object.values(globalThis.Chart?.instances ?? {}).filter((x) => x.canvas.id.startsWith('session-chart-')); "
                 "return c.length > 0 && c.every((x) => x.data.datasets[0].data[0]?.x <= " + first + "); })()";
  if (!eventually(charts, 60s)) {
    const auto seen = page("return Object.values(globalThis.Chart?.instances ?? {}).filter((x) => x.canvas.id.startsWith('session-chart-'))"
                      ".map((x) => `${x.canvas.id} ${x.data.datasets[0].data.length} from ${x.data.datasets[0].data[0]?.x}`).join(', ');");
    fail(when + ": the session charts lack the stored samples from " + first + ": " + seen.value_or("no answer"));
  }
  page("(await import('/js/startup/startup.js')).switchView('tools'); return '';");
  if (!eventually("(await import('/js/startup/startup.js')).views.currentView() === 'tools'", 60s))
    fail(when + ": the tools view did not open again");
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
  // Some rows of the session in the store before the page dies.
  const std::string session = recorded->substr(5);
  const std::string stored = "JSON.parse(await window.__PALOX__.core.invoke('get_session_overview', { sessionId: '" + session + "' })).chartData";
  if (!eventually("(" + stored + ").length >= 5", 120s)) return fail("the store holds no rows of the session");
  // The first row itself: the overview's points are buckets whose time is floored to a width that
  // grows with the session, so its first point moves between two reads.
  const auto first_text = page("return String(JSON.parse(await window.__PALOX__.core.invoke('get_session_range', { sessionId: '" +
                               session + "', fromTs: 0, toTs: Date.now() + 60000 }))[0].timestamp);");
  const long long first_stored = std::stoll(first_text.value_or("0"));
  page("(await import('/js/startup/startup.js')).switchView('tools'); return '';");
  if (!eventually("(await import('/js/startup/startup.js')).views.currentView() === 'tools'", 60s))
    return fail("the tools view did not open");
  std::this_thread::sleep_for(1s);

  // Two deaths a few seconds apart: the second hits the page while it is still coming back.
  const std::size_t log_before = log_text().size();
  if (!kill_web_processes()) return fail("no web process of this program was found");
  std::this_thread::sleep_for(2900ms);
  if (!kill_web_processes()) return fail("no new web process was started after the first death");
  expect_back("after two deaths", recorded);
  if (gtk_check::failures > 0) return;
  expect_recording_shown("after two deaths", session, first_stored);
  const std::string twice = log_text().substr(log_before);
  if (count(twice, "[Shell] The web process of window main ended (it crashed); loading its page again") != 2)
    fail("the two endings were not each said and recovered:\n" + twice);

  // Three more in quick succession, each as soon as the new process may die (mostly before its page
  // has loaded): the window shows what happened instead of loading the page again.
  for (int i = 0; i < 3; ++i)
    if (!kill_web_processes()) return fail("no new web process was started after a death");
  // The stopped page, shown after the last of these deaths, says so in the user's language (German).
  const auto settled = [&] {
    const std::string since = log_text().substr(log_before);
    const auto last_end = since.rfind("[Shell] The web process of window main ended");
    return last_end != std::string::npos && since.find("[Frontend] [Index] Page stopped shown", last_end) != std::string::npos;
  };
  for (auto end = std::chrono::steady_clock::now() + 180s; !settled() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(250ms);
  if (!settled()) return fail("the page that says the page stopped was not shown");
  const auto texts = page(
      "const box = document.getElementById('page-stopped'); "
      "return box ? [box.querySelector('h1').textContent, box.querySelector('button').textContent].join('|') : 'none';");
  if (texts != std::string("Die Seite wurde angehalten|Seite neu laden"))
    return fail("the stopped page's texts: " + texts.value_or("no answer"));
  const auto during = page(kCollector);
  if (during != recorded) fail("the collector changed while the page was stopped: " + during.value_or("no answer"));
  const std::string stopped = log_text().substr(log_before);
  if (count(stopped, "too often in a short time; showing that the page stopped") < 1)
    fail("the stop was not said:\n" + stopped);

  // Its button loads the page again, back where it was.
  const std::size_t log_before_button = log_text().size();
  page("document.querySelector('#page-stopped button').click(); return '';");
  expect_back("after the stopped page's button", recorded);
  expect_recording_shown("after the stopped page's button", session, first_stored);
  const std::string after = log_text().substr(log_before_button);
  if (count(after, "[Index] Page restored: view tools, recording resumed") != 1)
    fail("the page did not say it was restored:\n" + after);
  if (count(after, "[Splash] Shown") != 0) fail("the start-up screen was shown again");
  if (gtk_check::failures > 0) return;

  // A web process killed in its first instants, twice, the second after the page came back from
  // the first: the program lives on, its page is loaded in a new view each time (afresh: the page's
  // session storage was the old view's), the collector records on.
  const std::string no_depth = "[Shell] GLib's count of log messages being handled was not found";
  if (log_text().find(no_depth) != std::string::npos)
    return fail("the shell did not find GLib's log depth, so a second early death would end the program:\n" + log_text());
  const std::string early = "[Shell] A web process ended before it had started; its page is loaded again in a new view";
  const std::size_t log_before_young = log_text().size();
  for (const std::string nth : {"first", "second"}) {
    const std::size_t log_before_this = log_text().size();
    hold_new_web_processes(true);  // the process that replaces the next one killed waits before its main
    if (!kill_web_processes() || !kill_web_processes(true))
      return fail("no web process to kill in its first instants (the " + nth + " time)");
    const std::string young_log = [&] {
      for (auto end = std::chrono::steady_clock::now() + 180s; std::chrono::steady_clock::now() < end;) {
        const std::string since = log_text().substr(log_before_this);
        if (since.find(early) != std::string::npos) return since;
        std::this_thread::sleep_for(250ms);
      }
      return log_text().substr(log_before_this);
    }();
    if (count(young_log, early) != 1) return fail("the " + nth + " early death was not caught:\n" + young_log);
    if (!eventually("document.querySelector('app-splash [data-ref=\"continueBtn\"]')?.disabled === false || "
                    "(document.readyState === 'complete' && Boolean(document.getElementById('app-rail')))", 180s))
      return fail("the page did not come back after the " + nth + " early death");
    const auto still = page(kCollector);
    if (still != recorded) fail("the collector changed after the " + nth + " early death: " + still.value_or("no answer"));
  }
  const std::string young_log = log_text().substr(log_before_young);
  if (count(young_log, early) != 2) fail("the two early deaths were not each said once:\n" + young_log);
  // The page loaded afresh starts at the splash; past it, it shows the recording the collector
  // runs, and offers no recovery for it.
  if (!eventually("document.querySelector('app-splash [data-ref=\"continueBtn\"]')?.disabled === false || "
                  "document.getElementById('session-bar')?.getAttribute('recording') === 'true'", 180s))
    return fail("after the early deaths: the page neither offered its splash nor started");
  if (page("return String(Boolean(document.querySelector('app-splash')));") == std::string("true")) {
    if (const auto failed = gtk_check::pass_splash(kMainTitle); !failed.empty()) return fail("after the early deaths: " + failed);
  }
  if (!eventually("document.getElementById('session-bar')?.getAttribute('recording') === 'true'", 60s))
    return fail("after the early deaths: the page does not show the recording");
  expect_recording_shown("after the early deaths", session, first_stored);
  std::this_thread::sleep_for(2s);
  if (page("return String(Boolean(document.querySelector('.session-choice-dialog')));") != std::string("false"))
    fail("after the early deaths: the session being recorded was offered for recovery");
  gtk_check::save_window_picture(kMainTitle, "page-deaths-fresh-page-recording.png");
  // The window stays: the program now ends only from the shell's own loop, straight to the exit
  // code, and the verdict is the driver's once the loop has not ended.
}

}  // namespace page_deaths_check

int page_deaths_check::run(int argc, char** argv) {
  // The check runs in a child whose standard error goes to a file, read back by the check and
  // copied out when the child dies without a word (an abort in the web engine, a crash).
  char path[] = "/tmp/palox-deaths-log-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 1;
  // Every process the program starts gets the hold library; it acts only in a web process, and
  // only while the check holds new ones.
  char flag[] = "/tmp/palox-deaths-hold-XXXXXX";
  const int flag_fd = mkstemp(flag);
  if (flag_fd < 0) return 1;
  close(flag_fd);
  g_hold_flag = flag;
  hold_new_web_processes(false);
  setenv("PALOX_TEST_HOLD_WEB_PROCESS", flag, 1);
  setenv("LD_PRELOAD", hold_library(), 1);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    dup2(fd, STDERR_FILENO);
    close(fd);
    g_log_path = "/proc/self/fd/2";
    gtk_check::run_program_checked("deaths", 840s, drive, gtk_check::failures, {{"language", "de"}});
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
  std::remove(flag);
  return ok ? 0 : 1;
}
