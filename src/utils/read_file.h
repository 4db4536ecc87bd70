#pragma once
// Reading a whole file into memory.
#include <filesystem>
#include <string>

#include "utils/result.h"

namespace palox::utils {

// The file's bytes as they are. The error is the system's reason alone ("No such file or
// directory", "Is a directory"), for the caller to word with the file it was reading.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace palox::utils
