#pragma once
// The Linux implementations of the plugins' platform facilities.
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

// Replaces the process with a fresh start of the same program and arguments.
class ExecRestart : public ProcessControl {
 public:
  Status restart() override;
};

// The running program's file (/proc/self/exe).
std::string current_executable();

}  // namespace palox::shell
