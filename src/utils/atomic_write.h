#pragma once
// Replaces a whole file through a temporary file beside it, so a reader never meets half a file.
// The temporary file is always a new file made by the write itself (O_CREAT|O_EXCL|O_NOFOLLOW):
// a link or a hard link planted at its name is never written through.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace palox::utils {

// The mode of files that hold the user's own data (positions, places, settings, the store's
// copies): for the owner alone. Every file the program keeps in its folders is made so; kShared
// is for a file meant for others too.
inline constexpr unsigned kOwnerOnly = 0600;
inline constexpr unsigned kShared = 0644;

// A new file for writing, made with `mode`: an existing entry of that name, a link above all, is
// refused (EEXIST). The descriptor, or -1 with errno set.
int create_new_file(const std::filesystem::path& path, unsigned mode = kOwnerOnly);

// Narrows a file made before to its owner alone (the group's and others' bits removed, the owner's
// kept); nothing when it does not exist. The error is the system's text.
Status keep_to_owner(const std::filesystem::path& file);

// Writes every byte to `fd` (again after an interruption), then syncs it; the error is the
// system's text.
Status write_all_synced(int fd, std::span<const std::uint8_t> bytes);

// The temporary file of a target: its last extension replaced by "tmp" ("a.b.pdf" → "a.b.tmp"),
// or "tmp" added when it has none.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Removes whatever stands at temp_path_for(target) (a link is removed, not followed), creates
// the temporary file anew, writes, syncs, renames it over the target, closes.
// Errors: "Failed to create temp file: ", "Failed to write data: ", "Failed to sync file: ",
// "Failed to rename temp file: ", each followed by the system's text. A failed write leaves
// the temporary file and the untouched target behind; the next write replaces that file.
// The temporary file, and so the new target, is made with `mode`.
Status write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                         unsigned mode = kOwnerOnly);

// The same through a temporary file of its own with a fresh name "<target name><infix>XXXXXX"
// in the target's folder, so that writes of one target may overlap (the last rename wins,
// each with a whole file). The temporary file is removed again when the write fails.
Status write_file_atomic_unique(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                std::string_view infix = ".tmp-", unsigned mode = kOwnerOnly);

// Gives `from` the name `to` only while no entry of that name exists, in one step where the
// file system allows it (otherwise by a hard link and an unlink), so a file that appears meanwhile
// is never replaced. The error carries errno: EEXIST when the name is taken.
struct MoveError {
  int code = 0;
  std::string text;
};
std::expected<void, MoveError> move_without_replacing(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);

}  // namespace palox::utils
