/*
 * Marks the open session as complete and replaces the running process with the installed program.
 * close_open_recording has to come first, because a successful execv never returns. Failures are
 * logged and control goes back to the caller.
 */
#include "app/update_quit.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "collector/collector_state.h"
#include "store/database/sessions.h"
#include "utils/log.h"

namespace palox::app {

UpdateQuit& update_quit() {
  static UpdateQuit q;
  return q;
}

void close_open_recording() {
  // Taking and clearing the id is one atomic step, so a second call finds nothing to close.
  const auto session = collector::collector_state().session_id.exchange(std::nullopt);
  if (!session || session->empty()) return;
  auto db = database::current_database();
  if (!db) {
    utils::log_line("[Updater] Could not close the open recording " + *session + ": " + db.error());
    return;
  }
  database::SessionUpdate update;
  update.status = "complete";
  update.end_time = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
  if (auto ok = database::update_session_fields(**db, *session, update); !ok)
    utils::log_line("[Updater] Could not close the open recording " + *session + ": " + ok.error());
  else
    utils::log_line("[Updater] Closed the open recording " + *session + " before the update");
}

void start_installed_program(const std::vector<std::string>& argv) {
  std::vector<char> buf(4096);
  // readlink adds no terminating zero, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0 || argv.empty()) {
    utils::log_line("[Updater] Could not find the installed program to start");
    return;
  }
  std::string exe(buf.data(), static_cast<std::size_t>(n));
  // The package manager replaced the file; the link names the old one as deleted.
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  std::vector<std::string> args = argv;
  // These pointers lead into args, which must stay unchanged until execv has copied the strings;
  // the null entry ends the list.
  std::vector<char*> raw;
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  execv(exe.c_str(), raw.data());
  // Reached only when execv failed.
  utils::log_line("[Updater] Could not start the installed program " + exe + ": " + std::strerror(errno));
}

}  // namespace palox::app
