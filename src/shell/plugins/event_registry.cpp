/*
 * Keeps a table of window and event pairs under increasing ids, so that a sender can ask who wants
 * an event. One mutex guards both the table and the id counter, and each method holds it for its
 * whole run.
 */
#include "shell/plugins/event_registry.h"

#include <algorithm>

namespace palox::shell {

std::uint64_t EventRegistry::listen(std::string_view window, std::string_view event) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  listeners_[id] = Listener{std::string(window), std::string(event)};
  return id;
}

void EventRegistry::unlisten(std::string_view window, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(id);
  // The window must be the one that registered the id; a foreign or unknown id is ignored.
  if (it != listeners_.end() && it->second.window == window) listeners_.erase(it);
}

void EventRegistry::forget_window(std::string_view window) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& kv) { return kv.second.window == window; });
}

bool EventRegistry::wants(std::string_view window, std::string_view event) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(listeners_,
                             [&](const auto& kv) { return kv.second.window == window && kv.second.event == event; });
}

std::vector<std::string> EventRegistry::windows_listening(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, l] : listeners_)
    if (l.event == event && std::ranges::find(out, l.window) == out.end()) out.push_back(l.window);
  // A window with several listeners for the event appears once, placed by its lowest matching id.
  return out;
}

}  // namespace palox::shell
