#pragma once
// What the report is made with: the embedded template and icon, and the report engine's files
// (worker script, fonts, font configuration, the Typst compiler module), which lie in the
// package's library folder or, for a development build, in the build folder.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "utils/result.h"

namespace palox::pdf {

std::string_view embedded_template();
std::span<const std::uint8_t> embedded_icon();

struct ReportFiles {
  std::filesystem::path dir;  // the folder holding the worker script
  std::filesystem::path worker_script;
  std::filesystem::path fontconfig_file;
  std::filesystem::path node_modules;  // where the Typst compiler module is
  std::vector<std::filesystem::path> fonts;  // Inter 400, 700, 500, JetBrains Mono, Noto JP, KR, Thai
  std::filesystem::path node = "node";
};

// The folder of the running executable.
std::filesystem::path executable_dir();
// The checkout's node_modules, which a development build takes the compiler module from.
std::filesystem::path checkout_node_modules();
// The files of one folder laid out as the build makes it; the compiler module is the checkout's.
ReportFiles report_files(const std::filesystem::path& report_dir);
// The places looked in, in order: "<exe dir>/../lib/palox" of an installed or unpacked package
// (the compiler module in its own node_modules), then "<exe dir>/report" of a build folder (the
// compiler module in `build_node_modules`).
std::vector<ReportFiles> report_places(const std::filesystem::path& exe_dir, const std::filesystem::path& build_node_modules);
// The first place that holds the worker script, once every file the engine needs is there and
// `node` is found in `path_env` (a PATH value); else a text naming what is missing and where it
// was looked for.
utils::Result<ReportFiles> find_report_files(const std::vector<ReportFiles>& places, std::string_view path_env);

}  // namespace palox::pdf
