/*
 * Puts a downloaded package under a .deb name built from its version, then either installs it or
 * keeps it. DebInstaller moves the file into its work folder, runs apt-get as a child process and
 * turns the outcome into a result; FolderInstaller only copies the file and records its path.
 * Whether pkexec is needed and present is asked through two replaceable callbacks. A caller should
 * ask for the missing program first, because the install itself does not check for it.
 */
#include "shell/updater/installer.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "utils/child_process.h"
#include "utils/file_name.h"

namespace palox::updater {
namespace {

// Release versions become file names; anything but [0-9A-Za-z.+-] is replaced.
std::string file_safe(const std::string& version) {
  std::string out;
  // The cast matters because isalnum is undefined for a negative char. Replacing slashes keeps the
  // name a single path component: "1.2/3" becomes "1.2_3".
  for (char c : version) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-') ? c : '_';
  return out.empty() ? "unknown" : out;
}

}  // namespace

bool program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // The last entry has no colon after it, so the rest becomes empty and the loop ends.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;  // only absolute folders: never the working one
    const std::string file = std::string(dir) + "/" + name;
    if (::access(file.c_str(), X_OK) == 0) return true;
  }
  return false;
}

DebInstaller::DebInstaller(std::filesystem::path work_dir, System system)
    : work_dir_(std::move(work_dir)), system_(std::move(system)) {
  // Only callbacks left empty get the system's own answer. Both are later called without a test,
  // and calling an empty std::function throws.
  if (!system_.is_root) system_.is_root = [] { return ::geteuid() == 0; };
  if (!system_.has_program) system_.has_program = program_on_path;
}

std::optional<std::string> DebInstaller::missing_program() const {
  if (system_.is_root() || system_.has_program("pkexec")) return std::nullopt;
  return std::string("pkexec");
}

std::vector<std::string> DebInstaller::command_for(const std::filesystem::path& file, bool as_root) {
  std::vector<std::string> argv;
  // It has to come first: argv[0] is the program started, and pkexec runs what follows it as root.
  if (!as_root) argv.push_back("pkexec");
  for (const char* a : {"apt-get", "install", "-y", "--no-install-recommends"}) argv.emplace_back(a);
  argv.push_back(file.string());  // an absolute path: apt-get takes it as a package file
  return argv;
}

utils::Result<AfterInstall> DebInstaller::install(const std::filesystem::path& package, const std::string& version) {
  std::error_code ec;
  std::filesystem::create_directories(work_dir_, ec);
  if (ec) return std::unexpected("Failed to create " + work_dir_.string() + ": " + ec.message());
  const auto file = std::filesystem::absolute(work_dir_ / ("palox_" + file_safe(version) + ".deb"));
  std::filesystem::remove(file, ec);
  // The package manager takes a package file by its name's ending; the download is moved, not copied.
  std::filesystem::rename(package, file, ec);
  // A rename cannot cross file systems, so a copy is the fallback. The copy leaves the original
  // package in place for the caller to remove.
  if (ec) {
    ec.clear();
    std::filesystem::copy_file(package, file, ec);
    if (ec) return std::unexpected("Failed to place the package in " + work_dir_.string() + ": " + ec.message());
  }
  utils::ChildRequest request;
  request.argv = command_for(file, system_.is_root());
  request.env_set = {{"DEBIAN_FRONTEND", "noninteractive"}};
  auto ran = utils::run_child(request);
  // Removed before the outcome is looked at, so a failed start or a failed install leaves no
  // package behind.
  std::filesystem::remove(file, ec);
  if (!ran) return std::unexpected("Failed to start the package installer " + request.argv[0] + ": " + std::strerror(ran.error()));
  if (ran->exit_code != 0) {
    std::string text = "The package installer failed (" +
                       (ran->signal ? "signal " + std::to_string(ran->signal) : "exit status " + std::to_string(ran->exit_code)) + ")";
    const std::string err = utils::trim_white_space(ran->err);
    // Keeps the last 400 bytes, where the final error usually stands: a text of 1000 bytes is cut
    // to start at 600.
    if (!err.empty()) text += ": " + err.substr(err.size() > 400 ? err.size() - 400 : 0);
    return std::unexpected(text);
  }
  return AfterInstall::EndProgram;
}

utils::Result<AfterInstall> FolderInstaller::install(const std::filesystem::path& package,
                                                     const std::string& version) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  const auto file = folder_ / ("palox_" + file_safe(version) + ".deb");
  // copy_file without options refuses an existing target, so an earlier copy of the same version
  // has to go first. Errors of this step and of creating the folder are overwritten by the copy's
  // own result.
  std::filesystem::remove(file, ec);
  std::filesystem::copy_file(package, file, ec);
  if (ec) return std::unexpected("Failed to copy the package to " + file.string() + ": " + ec.message());
  // Guards only the list; the file work above runs without the lock.
  std::lock_guard lock(mutex_);
  installed_.push_back(file.string());
  return after_;
}

// Returns a copy made under the lock, so the caller can walk it while another install adds to the
// list.
std::vector<std::string> FolderInstaller::installed() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

}  // namespace palox::updater
