#pragma once
// The main window's theme before its page has painted: the settings file's choice, so that the
// window opens in that theme's background and the page's pre-paint script finds it.
#include <filesystem>
#include <string>

namespace palox::shell {

// The settings file's `appearance` `theme` ("system", "dark" or "light"; anything else counts
// as "system"). A missing or unreadable file, or no such member, gives the settings' default
// "dark", as the page's start-up then applies.
std::string configured_theme(const std::filesystem::path& settings_file);

// "dark" or "light": for "system" the system's preference.
std::string resolved_theme(const std::string& preference, bool system_dark);

// The page's background in that theme, as index.html paints it ("#rrggbb").
std::string theme_background(const std::string& resolved);

// A script for the start of the page: stores the preference under "palox-theme" in local
// storage when nothing is stored there yet (a first start), as the start-up stores it later.
std::string theme_seed_script(const std::string& preference);

}  // namespace palox::shell
