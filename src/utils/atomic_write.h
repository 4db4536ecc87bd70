#pragma once
// Replaces a whole file through a temporary file beside it, so a reader never meets half a file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace palox::utils {

// The temporary file of a target: its last extension replaced by "tmp" ("a.b.pdf" → "a.b.tmp"),
// or "tmp" added when it has none.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Create/truncate the temporary file, write, sync, rename over the target, close.
// Errors: "Failed to create temp file: ", "Failed to write data: ", "Failed to sync file: ",
// "Failed to rename temp file: ", each followed by the system's text. A failed write leaves
// the temporary file and the untouched target behind.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes);

}  // namespace palox::utils
