#pragma once
// Launch at login as an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<name>.desktop).
#include <filesystem>
#include <string>
#include <vector>

#include "shell/core/shell.h"

namespace palox::shell {

class Autostart {
 public:
  Autostart(std::filesystem::path autostart_dir, std::string file_stem, std::string app_name,
            std::filesystem::path executable, std::vector<std::string> args);
  Status enable() const;
  Status disable() const;
  bool is_enabled() const;
  std::filesystem::path entry_path() const;
  std::string entry_text() const;

 private:
  std::filesystem::path dir_;
  std::string stem_;
  std::string app_name_;
  std::filesystem::path executable_;
  std::vector<std::string> args_;
};

// $XDG_CONFIG_HOME/autostart, else $HOME/.config/autostart.
std::filesystem::path default_autostart_dir();

// Quotes one argument of a desktop entry's Exec line.
std::string desktop_exec_quote(const std::string& arg);

}  // namespace palox::shell
