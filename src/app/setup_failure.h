#pragma once
// What a desktop user reads when the start fails in the setup step: which step failed, the
// file or folder it concerns, and what to do before starting again.
#include <filesystem>
#include <string>

#include "shell/core/shell.h"

namespace palox::app {

// `error` is the setup step's failure text; `app_data` the folder that holds the database.
shell::SetupFailureNotice explain_setup_failure(const std::string& error, const std::string& product,
                                                const std::filesystem::path& app_data);

}  // namespace palox::app
