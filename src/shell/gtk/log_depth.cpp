/*
 * Compares the calling thread's key values before, during and after one probe message: a key
 * qualifies only if it goes from null to 1 and back to null.
 */
#include "shell/gtk/log_depth.h"

#include <glib.h>
#include <limits.h>

#include <string>
#include <vector>

namespace palox::shell {

namespace {

constexpr const char* kProbeDomain = "palox-log-depth";

struct Probe {
  std::vector<pthread_key_t> empty_before;
  std::vector<pthread_key_t> one_inside;
  bool handled = false;
};

void while_handled(const gchar*, GLogLevelFlags, const gchar*, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->handled = true;
  for (pthread_key_t key : probe->empty_before)
    if (pthread_getspecific(key) == reinterpret_cast<void*>(1)) probe->one_inside.push_back(key);
}

}  // namespace

utils::Result<LogDepth> LogDepth::find() {
  Probe probe;
  // A key not yet made reads as empty too: GLib may make its own for this very message.
  for (pthread_key_t key = 0; key < PTHREAD_KEYS_MAX; ++key)
    if (pthread_getspecific(key) == nullptr) probe.empty_before.push_back(key);
  const guint handler = g_log_set_handler(kProbeDomain, G_LOG_LEVEL_DEBUG, &while_handled, &probe);
  // g_log runs the handler on this thread before it returns, so the handler sees this thread's
  // keys and can fill the local probe.
  g_log(kProbeDomain, G_LOG_LEVEL_DEBUG, "%s", "finding the log depth");
  g_log_remove_handler(kProbeDomain, handler);
  if (!probe.handled) return std::unexpected(std::string("the probe message did not reach its handler"));
  std::vector<pthread_key_t> found;
  for (pthread_key_t key : probe.one_inside)
    if (pthread_getspecific(key) == nullptr) found.push_back(key);
  // Clearing the wrong key would wipe some other code's thread data, so several candidates are an
  // error just as none is.
  if (found.size() != 1)
    return std::unexpected(std::to_string(found.size()) + " thread keys held 1 only while a message was handled");
  return LogDepth(found.front());
}

void LogDepth::reset() const { pthread_setspecific(key_, nullptr); }

}  // namespace palox::shell
