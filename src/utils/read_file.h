#pragma once
// Reading a whole file into memory.
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace palox::utils {

// The file's bytes as they are. The error is the system's reason ("No such file or
// directory", "Is a directory") after `open_words` when the file could not be opened and after
// `read_words` when reading it failed; both are empty for a caller that words it itself.
Result<std::string> read_file(const std::filesystem::path& path, std::string_view open_words = {},
                              std::string_view read_words = {});

// The same for a file of the user's own data: one an earlier version made readable by everyone is
// first narrowed to its owner (keep_to_owner); a failure to narrow is logged and the read goes on.
Result<std::string> read_own_file(const std::filesystem::path& path, std::string_view open_words = {},
                                  std::string_view read_words = {});

}  // namespace palox::utils
