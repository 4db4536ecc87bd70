#pragma once
// Files that land in the user's Downloads folder: always a new file under the first free
// name, never through a link, never in place of a file that is already there.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "utils/result.h"

namespace palox::utils {

// The longest file name (in bytes) most file systems take; room is kept for the "-N" that a
// taken name gets.
inline constexpr std::size_t kMaxFileNameBytes = 255;
inline constexpr std::size_t kNumberRoom = 4;  // "-999"

// Fails with a sentence naming the length when `file_name` (plus the number room) would not
// fit in a file name.
Status check_file_name_length(const std::string& file_name);

// Creates `file_name` in `folder` exclusively (O_CREAT|O_EXCL|O_NOFOLLOW: a link planted at the
// name is not followed, an existing file is not touched); when the name is taken, tries
// "<stem>-2<ext>", "<stem>-3<ext>", … Writes and syncs the bytes and answers the name used.
// A failed write removes its half-written file again. Errors are the system's text only.
Result<std::string> write_new_file(const std::filesystem::path& folder, const std::string& file_name,
                                          std::span<const std::uint8_t> bytes);

}  // namespace palox::utils
