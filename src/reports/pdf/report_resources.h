#pragma once
// What the report is made with: the embedded template and icon, and the files installed
// with the program in its report folder (worker script, fonts, font configuration).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace palox::pdf {

std::string_view embedded_template();
std::span<const std::uint8_t> embedded_icon();

struct ReportFiles {
  std::filesystem::path worker_script;
  std::filesystem::path fontconfig_file;
  std::filesystem::path node_modules;
  std::vector<std::filesystem::path> fonts;  // Inter 400, 700, 500, JetBrains Mono, Noto JP, KR, Thai
};

// The "report" folder beside the running executable.
std::filesystem::path default_report_dir();
ReportFiles report_files(const std::filesystem::path& report_dir);

}  // namespace palox::pdf
