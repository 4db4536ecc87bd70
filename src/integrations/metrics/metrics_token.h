#pragma once
// The endpoint's bearer token: made by the program, kept in the credential store among the
// program's own secrets, or read for one run from a file. Never logged.
#include <filesystem>
#include <string>

#include "utils/result.h"

namespace palox::metrics {

// 32 bytes from the system's random source, as 64 hexadecimal digits.
utils::Result<std::string> make_token();

// The file's text without surrounding white space. The error says why it cannot serve: the
// file cannot be read, it is empty, or it holds a line break or a character a header cannot carry.
utils::Result<std::string> read_token_file(const std::filesystem::path& file);

}  // namespace palox::metrics
