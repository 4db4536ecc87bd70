#include "reports/pdf/report_resources.h"

#include <unistd.h>

#include <array>


extern "C" const char palox_report_template_start[], palox_report_template_end[];
extern "C" const char palox_report_icon_start[], palox_report_icon_end[];

namespace palox::pdf {

std::string_view embedded_template() {
  return {palox_report_template_start, static_cast<std::size_t>(palox_report_template_end - palox_report_template_start)};
}

std::span<const std::uint8_t> embedded_icon() {
  return {reinterpret_cast<const std::uint8_t*>(palox_report_icon_start),
          static_cast<std::size_t>(palox_report_icon_end - palox_report_icon_start)};
}

std::filesystem::path default_report_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path() / "report";
  return exe.parent_path() / "report";
}

ReportFiles report_files(const std::filesystem::path& report_dir) {
  static constexpr std::array<std::string_view, 7> kFonts = {
      "Inter-Regular.ttf",         "Inter-Bold.ttf",          "Inter-Medium.ttf",       "JetBrainsMono-Regular.ttf",
      "NotoSansJP-Regular.ttf",    "NotoSansKR-Regular.ttf",  "NotoSansThai-Regular.ttf"};
  ReportFiles files;
  files.worker_script = report_dir / "typst-worker.cjs";
  files.fontconfig_file = report_dir / "fonts.conf";
  files.node_modules = PALOX_NODE_MODULES_DIR;
  for (auto name : kFonts) files.fonts.push_back(report_dir / "fonts" / name);
  return files;
}

}  // namespace palox::pdf
