/*
 * Reads a file in chunks through a descriptor that closes itself on each return, so the error
 * exits need no cleanup; the owner-only variant adjusts permissions first, then takes the same
 * path.
 */
#include "utils/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/atomic_write.h"
#include "utils/log.h"
#include "utils/unique_fd.h"

namespace palox::utils {

Result<std::string> read_file(const std::filesystem::path& path, std::string_view open_words,
                              std::string_view read_words) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(std::string(open_words) + std::strerror(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    // A read may bring fewer bytes than asked for, so only 0 means the end: 70000 bytes take at
    // least two rounds plus the final empty one.
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal came before any byte was read, so trying again loses nothing.
      if (errno == EINTR) continue;
      return std::unexpected(std::string(read_words) + std::strerror(errno));
    }
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<std::string> read_own_file(const std::filesystem::path& path, std::string_view open_words,
                                  std::string_view read_words) {
  if (auto kept = keep_to_owner(path); !kept)
    log_line("[Files] Cannot keep " + path.string() + " to its owner: " + kept.error());
  return read_file(path, open_words, read_words);
}

}  // namespace palox::utils
