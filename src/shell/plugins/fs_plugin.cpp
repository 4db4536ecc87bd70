/*
 * Carries out the file commands of a page. fs_call() turns away unknown commands, passes each path
 * argument through resolve_scoped_path(), and only then runs the command on the result. Failures
 * come back as error texts, including exceptions thrown on the way, which fs_call() catches.
 * Nothing is kept between calls.
 */
#include "shell/plugins/fs_plugin.h"

#include <fcntl.h>

#include <cstdint>
#include <span>
#include <system_error>

#include "utils/atomic_write.h"
#include "utils/log.h"
#include "utils/read_file.h"
#include "utils/unique_fd.h"

namespace palox::shell {

namespace fs = std::filesystem;

namespace {

// A trailing slash leaves an empty last component, which would make `/a/b/` and `/a/b` compare as
// different paths. `/a/b/../c/` comes out as `/a/c`, while the root stays as it is.
fs::path without_trailing_separator(fs::path p) {
  p = p.lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

utils::Result<fs::path> base_folder(const FsRoots& roots, const Json& base_dir) {
  // The empty path tells resolve_scoped_path() that there is no base, so the page's path must be
  // absolute by itself.
  if (base_dir.is_null()) return fs::path();
  if ((base_dir.is_string() && (base_dir == "AppData" || base_dir == "AppLocalData")) ||
      (base_dir.is_number_integer() && (base_dir == 14 || base_dir == 15)))
    return roots.app_data;
  if ((base_dir.is_string() && base_dir == "AppCache") || (base_dir.is_number_integer() && base_dir == 16))
    return roots.cache;
  return std::unexpected("unknown base directory: " + base_dir.dump());
}

// Throws instead of returning an error, so it must be called inside the try block of fs_call().
std::string text_of(const Json& v, const char* what) {
  if (!v.is_string()) throw std::invalid_argument(std::string("missing or invalid `") + what + "`");
  return v.get<std::string>();
}

std::string io_error(const char* step, const fs::path& p, const std::error_code& ec) {
  return std::string(step) + " " + p.string() + ": " + ec.message();
}

PluginResult read_text(const fs::path& p) {
  // One an earlier version made readable by everyone is narrowed when it is first read.
  auto text = utils::read_own_file(p);
  if (!text) return std::unexpected("failed to open file at path: " + p.string() + " with error: " + text.error());
  return Json(std::move(*text));
}

PluginResult write_text(const fs::path& p, const std::string& data, bool append) {
  // The page's files (settings, places, sessions) are the user's own: made for the owner alone.
  if (append) {
    // The mode counts only when this call creates the file; an existing one keeps its own.
    // O_APPEND puts each write at the current end of the file.
    const utils::UniqueFd out(::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, utils::kOwnerOnly));
    if (out.get() < 0 || !utils::write_all_synced(out.get(), std::span<const std::uint8_t>(
                                                                 reinterpret_cast<const std::uint8_t*>(data.data()), data.size())))
      return std::unexpected("failed to write file at path: " + p.string());
    return Json(nullptr);
  }
  // Through a temporary file of its own (never one that was already there), so that a crash
  // never leaves half a settings file and overlapping saves each rename a whole one.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  if (auto written = utils::write_file_atomic_unique(p, std::span<const std::uint8_t>(bytes, data.size()), ".tmp-write-",
                                                      utils::kOwnerOnly);
      !written) {
    return std::unexpected("failed to write file at path: " + p.string() + ": " + written.error());
  }
  return Json(nullptr);
}

}  // namespace

utils::Result<fs::path> resolve_scoped_path(const FsRoots& roots, const config::CallScope& scope, const Json& path,
                                            const Json& base_dir) {
  if (!path.is_string()) return std::unexpected(std::string("missing or invalid `path`"));
  const std::string text = path.get<std::string>();
  // System calls stop at a NUL, so the path opened would be shorter than the path checked.
  if (text.find('\0') != std::string::npos) return std::unexpected(std::string("invalid path"));
  PALOX_TRY_ASSIGN(auto base, base_folder(roots, base_dir));
  // An absolute right-hand side replaces the base: `/data` joined with `/etc/x` gives `/etc/x`.
  // The scope check below therefore has to judge the joined path, not the page's text.
  fs::path joined = base.empty() ? fs::path(text) : base / fs::path(text);
  if (!joined.is_absolute()) return std::unexpected(config::forbidden_path_text(joined));
  // Each `..` is folded away before the check: base `/d/app` with `../x` is judged as `/d/x`.
  const fs::path lexical = without_trailing_separator(joined);
  const fs::path app_data = without_trailing_separator(roots.app_data);
  if (!config::path_in_scope(scope, lexical, app_data)) return std::unexpected(config::forbidden_path_text(lexical));
  // Links inside the scope must not lead out of it.
  std::error_code ec;
  // The existing part of the path is resolved and the remainder kept, so a file that is yet to be
  // created can be checked too. The app data folder is resolved the same way, or a link above it
  // would make paths inside it look foreign.
  const fs::path real = fs::weakly_canonical(lexical, ec);
  const fs::path real_app_data = fs::weakly_canonical(app_data, ec);
  if (ec || !config::path_in_scope(scope, without_trailing_separator(real), without_trailing_separator(real_app_data)))
    return std::unexpected(config::forbidden_path_text(lexical));
  // The path with its links unresolved is returned, so rename and remove act on a link itself and
  // not on its target.
  return lexical;
}

PluginResult fs_call(const FsRoots& roots, const PluginCall& call) {
  const Json& args = call.args;
  const Json& options = arg_member(args, "options");
  const std::string& cmd = call.command;
  // The branches below rely on this list: whatever passes all of them is taken to be read_dir. A
  // new command needs both an entry here and a branch.
  const bool known = cmd == "read_text_file" || cmd == "write_text_file" || cmd == "mkdir" || cmd == "exists" ||
                     cmd == "rename" || cmd == "remove" || cmd == "read_dir";
  if (!known) return std::unexpected(not_supported_text("fs", cmd));
  try {
    // Handled ahead of the rest because it has two paths, each with its own base folder. Both must
    // be accepted before anything is moved.
    if (cmd == "rename") {
      PALOX_TRY_ASSIGN(auto from, resolve_scoped_path(roots, call.scope, arg_member(args, "oldPath"),
                                                      arg_member(options, "oldPathBaseDir")));
      PALOX_TRY_ASSIGN(
          auto to, resolve_scoped_path(roots, call.scope, arg_member(args, "newPath"),
                                       arg_member(options, "newPathBaseDir")));
      std::error_code ec;
      fs::rename(from, to, ec);
      if (ec) return std::unexpected(io_error("failed to rename", from, ec));
      return Json(nullptr);
    }
    PALOX_TRY_ASSIGN(auto p,
                     resolve_scoped_path(roots, call.scope, arg_member(args, "path"), arg_member(options, "baseDir")));
    std::error_code ec;
    if (cmd == "read_text_file") return read_text(p);
    if (cmd == "write_text_file") {
      // `data` wins over `contents`; with neither, text_of() throws and the page is told that
      // `data` is missing.
      const Json& data = arg_member(args, "data").is_null() ? arg_member(args, "contents") : arg_member(args, "data");
      const bool append = arg_member(options, "append").is_boolean() && arg_member(options, "append").get<bool>();
      // A missing or non-boolean `create` counts as true, whereas `append` above defaults to
      // false.
      const bool create = !arg_member(options, "create").is_boolean() || arg_member(options, "create").get<bool>();
      if (!create && !fs::exists(p, ec)) return std::unexpected("failed to open file at path: " + p.string());
      return write_text(p, text_of(data, "data"), append);
    }
    if (cmd == "exists") return Json(fs::exists(p, ec));
    if (cmd == "mkdir") {
      const Json& recursive_flag = arg_member(options, "recursive");
      const bool recursive = recursive_flag.is_boolean() && recursive_flag.get<bool>();
      if (recursive) {
        fs::create_directories(p, ec);
      } else if (!fs::create_directory(p, ec) && !ec) {
        return std::unexpected("failed to create directory at path: " + p.string() + ": already exists");
      }
      if (ec) return std::unexpected(io_error("failed to create directory at path:", p, ec));
      return Json(nullptr);
    }
    if (cmd == "remove") {
      const Json& recursive_flag = arg_member(options, "recursive");
      const bool recursive = recursive_flag.is_boolean() && recursive_flag.get<bool>();
      // The status is taken without following links, so a dangling link still counts as present
      // and can be removed.
      if (!fs::exists(fs::symlink_status(p, ec))) return std::unexpected("failed to remove path: " + p.string());
      if (recursive) fs::remove_all(p, ec);
      else fs::remove(p, ec);
      if (ec) return std::unexpected(io_error("failed to remove path:", p, ec));
      return Json(nullptr);
    }
    // read_dir
    Json entries = Json::array();
    // If the directory cannot be opened, the loop body never runs and ec is reported after it.
    for (const auto& e : fs::directory_iterator(p, ec)) {
      // Each entry has its own error code, so a failed query reads as false without failing the
      // listing. The first two flags follow links: a link to a directory has both isDirectory and
      // isSymlink set.
      std::error_code sec;
      entries.push_back({{"name", e.path().filename().string()},
                         {"isDirectory", e.is_directory(sec)},
                         {"isFile", e.is_regular_file(sec)},
                         {"isSymlink", e.is_symlink(sec)}});
    }
    if (ec) return std::unexpected(io_error("failed to read directory at path:", p, ec));
    return entries;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace palox::shell
