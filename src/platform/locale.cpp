/*
 * Finds the user's interface language by trying environment variables in order of precedence and
 * turning the first usable locale name into a language tag.
 */
#include "platform/locale.h"

namespace palox::platform {

std::optional<std::string> locale_to_tag(const std::string& locale) {
  // Cuts the encoding and modifier first, so "C.UTF-8" is also recognised as "C".
  std::string s = locale.substr(0, locale.find_first_of(".@"));
  if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

std::optional<std::string> preferred_ui_language(const EnvLookup& env) {
  if (auto list = env("LANGUAGE")) {
    std::size_t start = 0;
    // Entries without a language are skipped: "C:fr_CA" gives "fr-CA". The <= allows an empty last
    // entry, for which substr() at the end is still valid.
    while (start <= list->size()) {
      std::size_t end = list->find(':', start);
      if (end == std::string::npos) end = list->size();
      if (auto tag = locale_to_tag(list->substr(start, end - start))) return tag;
      start = end + 1;
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // The first variable that is set decides, even if it names no language: LC_ALL=C hides a LANG
    // of "fr_CA".
    if (auto v = env(name)) return locale_to_tag(*v);
  }
  return std::nullopt;
}

}  // namespace palox::platform
