/*
 * Sends log lines to standard error through write, under one lock for the process.
 */
#include "utils/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace palox::utils {

void log_line(std::string_view line) {
  static std::mutex mutex;
  std::string text(line);
  text += '\n';
  std::lock_guard lock(mutex);
  std::size_t done = 0;
  // write may take just part of the text, so the loop goes on from done while the lock keeps other
  // lines out.
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report it
    done += static_cast<std::size_t>(n);
  }
}

LogSink stderr_log() {
  return [](std::string_view line) { log_line(line); };
}

}  // namespace palox::utils
