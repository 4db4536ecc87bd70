/*
 * Reads the theme choice from the settings file and turns it into a resolved theme, a background
 * colour and a script that seeds the page's storage.
 */
#include "shell/gtk/first_theme.h"

#include <nlohmann/json.hpp>

#include "utils/read_file.h"

namespace palox::shell {

std::string configured_theme(const std::filesystem::path& settings_file) {
  auto text = utils::read_file(settings_file);
  if (!text) return "dark";
  // Parses without exceptions: broken JSON gives a discarded value, which is no object and so ends
  // as "dark".
  const auto settings = nlohmann::json::parse(*text, nullptr, false);
  if (!settings.is_object()) return "dark";
  const auto appearance = settings.find("appearance");
  if (appearance == settings.end() || !appearance->is_object()) return "dark";
  const auto theme = appearance->find("theme");
  if (theme == appearance->end()) return "dark";
  if (theme->is_string() && (*theme == "dark" || *theme == "light")) return theme->get<std::string>();
  // Reached when the member exists but holds something else: "blue" or 5 gives "system", while a
  // missing member gives "dark".
  return "system";
}

std::string resolved_theme(const std::string& preference, bool system_dark) {
  if (preference == "dark" || preference == "light") return preference;
  return system_dark ? "dark" : "light";
}

std::string theme_background(const std::string& resolved) { return resolved == "light" ? "#f6f8fa" : "#0b1017"; }

std::string theme_seed_script(const std::string& preference) {
  // The preference is one of three fixed words, never text from the file.
  const std::string word = preference == "dark" || preference == "light" ? preference : "system";
  // An existing entry wins over the file. The try is needed because access to localStorage can
  // throw.
  return "try { if (!localStorage.getItem('palox-theme')) localStorage.setItem('palox-theme', '" + word +
         "'); } catch (e) { /* the page falls back on its own */ }";
}

}  // namespace palox::shell
