#pragma once
// What both transports share: the plugins with their Linux facilities, the event
// registry and the IPC router, built from the application context.
#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "shell/bridge/ipc_router.h"
#include "shell/plugins/plugin_host.h"

namespace palox::shell {

using DeliverEvent = std::function<void(const std::string& window, const std::string& event, const Json& payload)>;

struct BridgeFacilities {
  std::unique_ptr<Notifier> notifier;
  std::unique_ptr<UrlOpener> opener;
  std::unique_ptr<ProcessControl> process;
};

// Calls `stop` on a thread of its own once SIGINT or SIGTERM arrives. A handler feeds a
// pipe, so the signal is caught whichever thread it lands on (libraries start threads
// before main can block signals for them).
void watch_stop_signals(std::function<void()> stop);

// libnotify, xdg-open and exec restart.
BridgeFacilities linux_facilities(const std::string& app_name);

class BridgeCore {
 public:
  BridgeCore(std::shared_ptr<const config::AppContext> context, const std::vector<PluginSpec>& plugins,
             InvokeHandler invoke, WindowPlatform& windows, DeliverEvent deliver, BridgeFacilities facilities);

  IpcRouter& router() { return *router_; }
  EventRegistry& events() { return *events_; }
  const config::AppContext& context() const { return *context_; }

 private:
  std::shared_ptr<const config::AppContext> context_;
  BridgeFacilities facilities_;
  std::shared_ptr<EventRegistry> events_ = std::make_shared<EventRegistry>();
  std::unique_ptr<PluginHost> plugins_;
  std::unique_ptr<IpcRouter> router_;
};

}  // namespace palox::shell
