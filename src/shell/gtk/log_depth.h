#pragma once
// GLib counts on each thread the log messages it is handing to handlers. A message logged while
// that count is above zero goes to GLib's fallback handler instead, and counts as fatal: the
// program ends. A handler that never returns (the shell's, for the web engine's errors) leaves
// the count above zero for good. GLib keeps the count private, in a thread key of its own; it is
// found here by experiment, so that such a handler can set it back.
#include <pthread.h>

#include "utils/result.h"

namespace palox::shell {

class LogDepth {
 public:
  // Logs one message on the calling thread (not from inside a log handler) and singles out the
  // thread key that held 1 while it was handled and nothing before and after it.
  static utils::Result<LogDepth> find();

  // The calling thread counts as handling no message: its next one reaches its handler again.
  void reset() const;

 private:
  explicit LogDepth(pthread_key_t key) : key_(key) {}
  pthread_key_t key_;
};

}  // namespace palox::shell
