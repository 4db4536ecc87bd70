/*
 * Turns launch at login on and off by writing or deleting one desktop entry, whose presence on
 * disk is the whole state. enable() renders the text with entry_text(), which passes the
 * executable and each argument through desktop_exec_quote(), then hands it to an atomic write. The
 * methods share only the fields set in the constructor, so they can be called in any order.
 */
#include "shell/plugins/autostart.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <system_error>

#include "utils/atomic_write.h"

namespace palox::shell {

namespace fs = std::filesystem;

Autostart::Autostart(fs::path autostart_dir, std::string file_stem, std::string app_name, fs::path executable,
                     std::vector<std::string> args)
    : dir_(std::move(autostart_dir)),
      stem_(std::move(file_stem)),
      app_name_(std::move(app_name)),
      executable_(std::move(executable)),
      args_(std::move(args)) {}

fs::path Autostart::entry_path() const { return dir_ / (stem_ + ".desktop"); }

std::string desktop_exec_quote(const std::string& arg) {
  // The empty argument is quoted too, as it would otherwise vanish from the line.
  const bool plain = !arg.empty() && arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") == std::string::npos;
  if (plain) return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // A percent sign starts a field code in Exec, so it is doubled: `50% off` becomes `"50%%
    // off"`.
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::string Autostart::entry_text() const {
  std::string exec = desktop_exec_quote(executable_.string());
  for (const auto& a : args_) exec += " " + desktop_exec_quote(a);
  std::string name = app_name_;
  // A line break would end the Name key and turn the rest into further keys.
  for (auto& c : name)
    if (c == '\n' || c == '\r') c = ' ';
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + name + "\nExec=" + exec +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Status Autostart::enable() const {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) return std::unexpected("Failed to create " + dir_.string() + ": " + ec.message());
  const std::string text = entry_text();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (auto written = utils::write_file_atomic_unique(entry_path(), std::span<const std::uint8_t>(bytes, text.size()),
                                                      ".tmp-", utils::kShared);
      !written) {
    return std::unexpected("Failed to write " + entry_path().string() + ": " + written.error());
  }
  return {};
}

Status Autostart::disable() const {
  std::error_code ec;
  // A missing entry is not an error here, so disabling twice succeeds.
  fs::remove(entry_path(), ec);
  if (ec) return std::unexpected("Failed to remove " + entry_path().string() + ": " + ec.message());
  return {};
}

bool Autostart::is_enabled() const {
  std::error_code ec;
  return fs::is_regular_file(entry_path(), ec);
}

fs::path default_autostart_dir() {
  // An empty or relative XDG_CONFIG_HOME is passed over in favour of HOME.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/') return fs::path(x) / "autostart";
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/") / ".config" / "autostart";
}

}  // namespace palox::shell
