#pragma once
// A plugin built above the shell (the updater). The bridge hands it the page's calls of its
// plugin name once the access table has passed them; it answers later, from any thread.
#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "utils/result.h"

namespace palox::config {
struct AppContext;
}

namespace palox::shell {

using PluginReply = std::function<void(utils::Result<nlohmann::ordered_json>)>;

class PluginService {
 public:
  virtual ~PluginService() = default;
  // Once, when the shell is built: the configuration the plugin reads its settings from.
  virtual void attach(const config::AppContext& context) = 0;
  // Main thread. `reply` is called exactly once, from any thread, possibly after this returns.
  virtual void call(const std::string& command, const nlohmann::ordered_json& args, const std::string& window,
                    PluginReply reply) = 0;
};

}  // namespace palox::shell
