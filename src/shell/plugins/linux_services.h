#pragma once
// The Linux implementations of the plugins' platform facilities.
#include <functional>
#include <string>

#include "shell/plugins/plugin_host.h"

namespace palox::shell {

// Desktop notifications over D-Bus through libnotify.
class LibnotifyNotifier : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name);
  Status notify(const std::string& title, const std::string& body) override;

 private:
  std::string app_name_;
};

// Opens an address with xdg-open, started without a shell.
class XdgOpener : public UrlOpener {
 public:
  Status open(const std::string& url) override;
};

// The program's own restart: ends the program through its quit path (requests cancelled,
// collector flushed and stopped, an open recording closed) and starts it again afterwards.
// Set once at start; without it a restart replaces the process at once.
void set_restart_through_quit(std::function<Status()> restart);

// Restarts through the handler above, else replaces the process with a fresh start of the
// same program and arguments.
class ExecRestart : public ProcessControl {
 public:
  Status restart() override;
};

// The running program's file (/proc/self/exe).
std::string current_executable();

}  // namespace palox::shell
