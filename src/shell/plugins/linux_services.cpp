/*
 * Ties the shell to the Linux desktop: notifications go through libnotify, addresses to xdg-open,
 * and a restart replaces the process image. Restarting has two routes: a hook stored by
 * set_restart_through_quit() comes first, and without one ExecRestart runs the current binary
 * again with its launch arguments.
 */
#include "shell/plugins/linux_services.h"

#include <libnotify/notify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "utils/child_process.h"
#include "utils/read_file.h"

namespace palox::shell {

LibnotifyNotifier::LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

Status LibnotifyNotifier::notify(const std::string& title, const std::string& body) {
  static std::mutex init_mutex;
  {
    // libnotify is initialised once per process, so the check and the call share one lock across
    // all instances. The first name to succeed stays in use.
    std::lock_guard lock(init_mutex);
    if (!notify_is_initted() && !notify_init(app_name_.c_str()))
      return std::unexpected(std::string("notifications are not available"));
  }
  NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (!shown) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return std::unexpected("Failed to show the notification: " + text);
  }
  return {};
}

Status XdgOpener::open(const std::string& url) {
  // Not waited for: xdg-open returns once the browser has been asked; a failure is logged.
  if (auto started = utils::spawn_detached({"xdg-open", url}, "[Shell]"); !started)
    return std::unexpected(std::string("Failed to start xdg-open: ") + std::strerror(started.error()));
  return {};
}

std::string current_executable() {
  std::vector<char> buf(4096);
  // readlink() adds no terminator, so the length comes from its result; a failure gives an empty
  // string.
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
}

namespace {

std::mutex g_restart_mutex;
std::function<Status()> g_restart_through_quit;

}  // namespace

void set_restart_through_quit(std::function<Status()> restart) {
  std::lock_guard lock(g_restart_mutex);
  g_restart_through_quit = std::move(restart);
}

Status ExecRestart::restart() {
  {
    std::lock_guard lock(g_restart_mutex);
    // An exec here would skip the quit path: buffered samples and an open recording were lost.
    if (g_restart_through_quit) return g_restart_through_quit();
  }
  // Unreadable, it is taken as empty: no arguments to start again with.
  const std::string all = utils::read_file("/proc/self/cmdline").value_or(std::string());
  std::vector<std::string> args;
  std::string cur;
  for (char c : all) {
    // Each argument ends in a NUL: `palox\0--headless\0` gives two, and empty ones are kept.
    if (c == '\0') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (args.empty()) return std::unexpected(std::string("cannot read the launch arguments"));
  std::vector<char*> argv;
  // These pointers lead into `args`, which must stay unchanged until execv().
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string exe = current_executable();
  execv(exe.c_str(), argv.data());
  // Reached only if execv() failed, since on success it does not return.
  return std::unexpected(std::string("restart failed: ") + std::strerror(errno));
}

}  // namespace palox::shell
