/*
 * Creates a file under the first free name and fills it, removing it again when the writing fails.
 */
#include "utils/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/atomic_write.h"
#include "utils/file_name.h"
#include "utils/log.h"
#include "utils/unique_fd.h"

namespace palox::utils {
namespace {

// Attempt 1 is the plain name, so the last one tried ends in "-999".
constexpr int kMaxNames = 999;

}  // namespace

Status check_file_name_length(const std::string& file_name) {
  if (file_name.size() + kNumberRoom <= kMaxFileNameBytes) return {};
  return std::unexpected("the file name would be " + std::to_string(file_name.size()) + " bytes long, more than the " +
                         std::to_string(kMaxFileNameBytes - kNumberRoom) +
                         " a file name can hold here; use a shorter session name");
}

Result<std::string> write_new_file(const std::filesystem::path& folder, const std::string& file_name,
                                          std::span<const std::uint8_t> bytes) {
  for (int attempt = 1; attempt <= kMaxNames; ++attempt) {
    const std::string name = numbered_file_name(file_name, attempt);
    const auto target = folder / name;
    // O_EXCL makes the test for a free name and the creation one step, so two writers cannot both
    // get the same name.
    const UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) {
      // Just a taken name leads to the next number; another error, such as a missing folder, would
      // meet every name alike.
      if (errno == EEXIST) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    if (auto written = write_all_synced(file.get(), bytes); !written) {
      if (::unlink(target.c_str()) != 0)
        log_line("[Files] Failed to remove " + target.string() + ": " + std::strerror(errno));
      return std::unexpected(written.error());
    }
    // The name can differ from the one asked for, such as "notes-2.txt", so callers need this
    // result to find the file.
    return name;
  }
  return std::unexpected("every name for " + file_name + " is taken");
}

}  // namespace palox::utils
