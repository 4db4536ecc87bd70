/*
 * Checks how the theme name is read from a JSON settings file, resolved to light or dark, and
 * turned into a background colour and a seeding script. One test rewrites a single file for each
 * case; the other passes names straight to the functions.
 */
#include "shell/gtk/first_theme.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace palox::shell {
namespace {

namespace fs = std::filesystem;

TEST(FirstTheme, TheSettingsFilesChoiceWithTheSettingsDefault) {
  const fs::path dir = fs::temp_directory_path() / ("palox-first-theme-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "config.json";
  // A missing file, unreadable JSON or an absent theme gives "dark"; a theme that is present but
  // unknown or not a string gives "system".
  const struct {
    const char* text;  // null: no file
    const char* theme;
  } cases[] = {
      {nullptr, "dark"},
      {"not json", "dark"},
      {R"({"version":26})", "dark"},
      {R"({"appearance":{"theme":"light"}})", "light"},
      {R"({"appearance":{"theme":"dark"}})", "dark"},
      {R"({"appearance":{"theme":"system"}})", "system"},
      {R"({"appearance":{"theme":"blue"}})", "system"},
      {R"({"appearance":{"theme":3}})", "system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "no file");
    // Removed first, so the null case really finds no file.
    fs::remove(file);
    if (c.text) std::ofstream(file) << c.text;
    EXPECT_EQ(configured_theme(file), c.theme);
  }
  fs::remove_all(dir);
}

TEST(FirstTheme, ResolvedThemeBackgroundAndSeed) {
  EXPECT_EQ(resolved_theme("system", true), "dark");
  EXPECT_EQ(resolved_theme("system", false), "light");
  EXPECT_EQ(resolved_theme("light", true), "light");
  EXPECT_EQ(resolved_theme("dark", false), "dark");
  EXPECT_EQ(theme_background("dark"), "#0b1017");
  EXPECT_EQ(theme_background("light"), "#f6f8fa");
  EXPECT_NE(theme_seed_script("light").find("localStorage.setItem('palox-theme', 'light')"), std::string::npos);
  // An unknown name becomes 'system', so its quote cannot end the script's string.
  EXPECT_NE(theme_seed_script("x'); alert(1); ('").find("'system'"), std::string::npos);
  EXPECT_EQ(theme_seed_script("x'); alert(1); ('").find("alert"), std::string::npos);
}

}  // namespace
}  // namespace palox::shell
