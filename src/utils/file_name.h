#pragma once
// Checks for identifiers that become file names, and the stem made from a free-text name.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace palox::utils {

// Fails with "Invalid " + label for anything that is not a plain file-name part: empty,
// ".", a path separator "/" or "\", ":", "..", NUL or any other control character.
Status check_safe_id(std::string_view id, std::string_view label);

// Keeps Unicode letters and digits (Alphabetic, Nd, Nl, No), space, "-" and "_"; every other
// character becomes "_". One character out per character in; invalid UTF-8 bytes become "_".
std::string sanitize_file_stem(std::string_view name);

// "<stem><ext>" for the first attempt, then "<stem>-2<ext>", "<stem>-3<ext>", … so a new file
// never takes the place of an existing one.
std::string numbered_file_name(const std::string& file_name, int attempt);

// A local-time stamp for file names, e.g. "%Y-%m-%d".
std::string local_time_text(std::chrono::system_clock::time_point when, const char* format);

// Trims leading and trailing ASCII white space.
std::string trim_white_space(std::string_view text);

}  // namespace palox::utils
