/*
 * Replaces files by filling a new temporary file, syncing it and renaming it over the target. The
 * two writers differ in the temporary's name: write_file_atomic reuses one derived name and clears
 * it first, write_file_atomic_unique draws random names until one is free. Both then rely on
 * write_sync_rename, the only step that touches the target. move_without_replacing stands apart
 * and gives a file a new name only if that name is free.
 */
#include "utils/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "utils/log.h"
#include "utils/unique_fd.h"

namespace palox::utils {
namespace {

namespace fs = std::filesystem;

std::string system_text(int error) { return std::strerror(error); }

Status write_sync_rename(int fd, const fs::path& temp, const fs::path& target, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  // write may take fewer bytes than asked, so each round goes on from what has been written. Empty
  // input skips the loop and still yields an empty file.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("Failed to write data: " + system_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  // Must come before the rename: otherwise a crash could leave the target's name on a file whose
  // data never reached the disk.
  if (::fsync(fd) != 0) return std::unexpected("Failed to sync file: " + system_text(errno));
  if (std::rename(temp.c_str(), target.c_str()) != 0)
    return std::unexpected("Failed to rename temp file: " + system_text(errno));
  return {};
}

std::string random_suffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // The bounds are inclusive and sizeof counts the closing zero: 62 characters make 63, so the
  // last index is 61.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kAlphabet[pick(generator)];
  return suffix;
}

}  // namespace

int create_new_file(const fs::path& path, unsigned mode) {
  // O_EXCL makes the existence check and the creation one step. The process's umask can still
  // remove bits from mode.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

// The same loop as in write_sync_rename, but with the bare system text as error and no rename. The
// descriptor stays open and remains the caller's.
Status write_all_synced(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return std::unexpected(system_text(errno));
  return {};
}

fs::path temp_path_for(const fs::path& target) {
  fs::path temp = target;
  temp.replace_extension("tmp");
  return temp;
}

Status keep_to_owner(const fs::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return errno == ENOENT ? Status{} : std::unexpected(system_text(errno));
  // Only the group's and others' bits go: a file its owner made read-only stays read-only.
  const mode_t narrowed = st.st_mode & 07700;
  // chmod runs only if a group or other bit is set: 0644 becomes 0600 and 0444 becomes 0400, while
  // 0600 is left alone.
  if ((st.st_mode & 07777) == narrowed || ::chmod(file.c_str(), narrowed) == 0) return {};
  return std::unexpected(system_text(errno));
}

Status write_file_atomic(const fs::path& target, std::span<const std::uint8_t> bytes, unsigned mode) {
  const auto temp = temp_path_for(target);
  if (temp == target) return write_file_atomic_unique(target, bytes, ".tmp-", mode);  // "x.tmp" must not be its own temporary
  // A leftover (or anything planted there) goes first; it is never opened. Someone who plants a
  // new entry between the two steps gets a few more tries, then the write fails.
  int fd = -1;
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT)
      return std::unexpected("Failed to create temp file: " + system_text(errno));
    fd = create_new_file(temp, mode);
    // Only EEXIST is worth another round, since the next unlink can clear the name; other errors
    // would not go away by that.
    if (fd < 0 && errno != EEXIST) return std::unexpected("Failed to create temp file: " + system_text(errno));
  }
  if (fd < 0) return std::unexpected("Failed to create temp file: " + system_text(EEXIST));
  // Owns the descriptor from here on, so it is closed however the write ends.
  const UniqueFd file(fd);
  return write_sync_rename(file.get(), temp, target, bytes);
}

Status write_file_atomic_unique(const fs::path& target, std::span<const std::uint8_t> bytes, std::string_view infix,
                                unsigned mode) {
  const std::string base = target.string() + std::string(infix);
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // For "a.json" and the default infix this gives a name like "a.json.tmp-k3Xz9Q". A clash with
    // an existing file shows up as EEXIST and leads to a new draw.
    temp = base + random_suffix();
    fd = create_new_file(temp, mode);
    if (fd < 0 && errno != EEXIST) return std::unexpected("Failed to create temp file: " + system_text(errno));
  }
  if (fd < 0) return std::unexpected("Failed to create temp file: " + system_text(EEXIST));
  const UniqueFd file(fd);
  auto written = write_sync_rename(file.get(), temp, target, bytes);
  // A name nobody else knows: nothing to keep it for.
  if (!written && ::unlink(temp.c_str()) != 0)
    log_line("[Files] Failed to remove temp file " + temp.string() + ": " + system_text(errno));
  return written;
}

std::expected<void, MoveError> move_without_replacing(const fs::path& from, const fs::path& to) {
  auto failed = [](int code) { return std::unexpected(MoveError{code, system_text(code)}); };
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Only these codes are taken to mean that the call or its flag is not supported. Others, such as
  // EEXIST for a taken name, are the real answer and must not reach the fallback.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return failed(errno);
  // A file system without the flag: link refuses an existing name as well.
  if (::link(from.c_str(), to.c_str()) != 0) return failed(errno);
  // The new name already exists by now, so a failure here is only logged and the move counts as
  // done; both names then lead to the same file.
  if (::unlink(from.c_str()) != 0) log_line("[Files] Failed to remove " + from.string() + ": " + system_text(errno));
  return {};
}

}  // namespace palox::utils
