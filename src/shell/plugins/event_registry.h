#pragma once
// Which events each window's page listens to; events nobody listens to are not sent.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace palox::shell {

class EventRegistry {
 public:
  std::uint64_t listen(std::string_view window, std::string_view event);
  void unlisten(std::string_view window, std::uint64_t id);
  void forget_window(std::string_view window);  // the page was reloaded or closed
  bool wants(std::string_view window, std::string_view event) const;
  std::vector<std::string> windows_listening(std::string_view event) const;

 private:
  struct Listener {
    std::string window;
    std::string event;
  };
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace palox::shell
