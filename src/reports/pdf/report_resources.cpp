/*
 * Supplies the template and icon linked into the program, and locates the files the worker needs
 * on disk. Candidate folders are described first as sets of expected paths without touching the
 * disk; the search then picks one, checks its contents and looks for node in the PATH value. The
 * result is a complete set of paths or one text that says what is missing.
 */
#include "reports/pdf/report_resources.h"

#include <algorithm>
#include <array>
#include <string>

// The symbols mark the first byte and the one past the last, so a size is their difference and no
// terminating zero is needed. The views over them stay valid for the life of the program.
extern "C" const char palox_report_template_start[], palox_report_template_end[];
extern "C" const char palox_report_icon_start[], palox_report_icon_end[];

namespace palox::pdf {

const char* checkout_node_modules_dir();  // generated with the build's checkout

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCompilerModule = "@myriaddreamin/typst-ts-node-compiler";

bool is_file(const fs::path& p) {
  // With an error code a missing or unreadable path answers false instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_executable(const fs::path& p) {
  std::error_code ec;
  const auto status = fs::status(p, ec);
  // One execute bit for owner, group or others is enough; whether this user holds it is not
  // tested. A folder named "node" is refused.
  return !ec && fs::is_regular_file(status) &&
         (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

// A path inside `dir` by its name there; others whole.
std::string shown(const fs::path& p, const fs::path& dir) {
  // This shortens names in the error text: a font shows as "fonts/Inter-Bold.ttf", while a module
  // in a checkout outside the folder keeps its full path. The comparison is on the text of the
  // paths only.
  const fs::path inside = p.lexically_relative(dir);
  return inside.empty() || *inside.begin() == ".." ? p.string() : inside.string();
}

}  // namespace

std::string_view embedded_template() {
  return {palox_report_template_start, static_cast<std::size_t>(palox_report_template_end - palox_report_template_start)};
}

std::span<const std::uint8_t> embedded_icon() {
  return {reinterpret_cast<const std::uint8_t*>(palox_report_icon_start),
          static_cast<std::size_t>(palox_report_icon_end - palox_report_icon_start)};
}

fs::path executable_dir() {
  std::error_code ec;
  // On Linux this link names the running program itself, whatever the working folder or the way it
  // was started. If it cannot be read, the working folder is used.
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

fs::path checkout_node_modules() { return checkout_node_modules_dir(); }

ReportFiles report_files(const fs::path& report_dir) {
  // All ten are required: one absent font makes the folder incomplete in find_report_files.
  static constexpr std::array<std::string_view, 10> kFonts = {
      "Inter-Regular.ttf",      "Inter-Bold.ttf",         "Inter-Medium.ttf",         "JetBrainsMono-Regular.ttf",
      "NotoSansJP-Regular.ttf", "NotoSansJP-Bold.ttf",    "NotoSansKR-Regular.ttf",   "NotoSansKR-Bold.ttf",
      "NotoSansThai-Regular.ttf", "NotoSansThai-Bold.ttf"};
  ReportFiles files;
  files.dir = report_dir;
  files.worker_script = report_dir / "typst-worker.cjs";
  files.fontconfig_file = report_dir / "fonts.conf";
  files.node_modules = checkout_node_modules();
  for (auto name : kFonts) files.fonts.push_back(report_dir / "fonts" / name);
  return files;
}

std::vector<ReportFiles> report_places(const fs::path& exe_dir, const fs::path& build_node_modules) {
  // Normalising removes the "..", so "/usr/bin" gives "/usr/lib/palox" and error texts stay
  // readable.
  ReportFiles package = report_files((exe_dir / ".." / "lib" / "palox").lexically_normal());
  package.node_modules = package.dir / "node_modules";
  ReportFiles build = report_files(exe_dir / "report");
  build.node_modules = build_node_modules;
  return {std::move(package), std::move(build)};
}

utils::Result<ReportFiles> find_report_files(const std::vector<ReportFiles>& places, std::string_view path_env) {
  const ReportFiles* found = nullptr;
  std::string looked;
  for (const ReportFiles& place : places) {
    // The worker script alone decides the place. A folder that has it but lacks other files is
    // reported as incomplete, and later places are not tried, so files of two installations are
    // not mixed.
    if (is_file(place.worker_script)) {
      found = &place;
      break;
    }
    looked += (looked.empty() ? "" : " or ") + place.dir.string();
  }
  if (!found) return std::unexpected("the report engine is not installed: no typst-worker.cjs in " + looked);

  // Everything missing is gathered into one message instead of stopping at the first file. The
  // module's package.json stands for the whole module.
  std::vector<fs::path> wanted = {found->fontconfig_file};
  wanted.insert(wanted.end(), found->fonts.begin(), found->fonts.end());
  wanted.push_back(found->node_modules / kCompilerModule / "package.json");
  std::string missing;
  for (const fs::path& p : wanted)
    if (!is_file(p)) missing += (missing.empty() ? "" : ", ") + shown(p, found->dir);
  if (!missing.empty())
    return std::unexpected("the report engine in " + found->dir.string() + " is incomplete: missing " + missing);

  ReportFiles files = *found;
  // The loop also runs with start equal to the size, which covers a last empty entry. For "/a::/b"
  // it sees "/a", an empty entry and "/b"; without a further colon, end becomes the size and the
  // next start lies past it.
  for (std::size_t start = 0; start <= path_env.size();) {
    const std::size_t end = std::min(path_env.find(':', start), path_env.size());
    const std::string_view entry = path_env.substr(start, end - start);
    // An empty entry would mean the working folder, which is no place to take a program from.
    if (!entry.empty() && is_executable(fs::path(entry) / "node")) {
      files.node = fs::path(entry) / "node";
      return files;
    }
    start = end + 1;
  }
  return std::unexpected("the report engine needs Node.js: no node in PATH (" + std::string(path_env) + ")");
}

}  // namespace palox::pdf
