#include "shell/bridge/bridge_core.h"

#include <signal.h>

#include <thread>

#include "platform/paths.h"
#include "shell/plugins/linux_services.h"

namespace palox::shell {

void watch_stop_signals(std::function<void()> stop) {
  std::thread([stop = std::move(stop)] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    if (sigwait(&set, &sig) == 0) stop();
  }).detach();
}

BridgeFacilities linux_facilities(const std::string& app_name) {
  BridgeFacilities f;
  f.notifier = std::make_unique<LibnotifyNotifier>(app_name);
  f.opener = std::make_unique<XdgOpener>();
  f.process = std::make_unique<ExecRestart>();
  return f;
}

BridgeCore::BridgeCore(std::shared_ptr<const config::AppContext> context, const std::vector<PluginSpec>& plugins,
                       InvokeHandler invoke, WindowPlatform& windows, DeliverEvent deliver,
                       BridgeFacilities facilities)
    : context_(std::move(context)), facilities_(std::move(facilities)) {
  const auto& cfg = context_->config;
  const platform::Paths paths = platform::resolve_paths(cfg.identifier);
  PluginEnv env;
  env.app_data = paths.app_data;
  env.cache = paths.cache;
  env.identifier = cfg.identifier;
  env.app_name = cfg.product_name;
  env.version = cfg.version;
  env.windows = &windows;
  env.notifier = facilities_.notifier.get();
  env.opener = facilities_.opener.get();
  env.process = facilities_.process.get();
  env.events = events_;
  env.deliver = std::move(deliver);
  for (const auto& p : plugins) {
    if (p.kind != PluginKind::Autostart) continue;
    env.autostart = std::make_shared<Autostart>(default_autostart_dir(), cfg.identifier, cfg.product_name,
                                                current_executable(), p.launch_args);
  }
  plugins_ = std::make_unique<PluginHost>(std::move(env));
  router_ = std::make_unique<IpcRouter>(context_->access, *plugins_, std::move(invoke));
}

}  // namespace palox::shell
