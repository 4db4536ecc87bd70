/*
 * Sets up what the bridge needs from Linux and wires it together. The BridgeCore constructor
 * collects paths, facilities and plugin services in a PluginEnv, hands that to the PluginHost and
 * puts the IpcRouter on top. The host gets plain pointers and the router references, so the member
 * order in the class matters: router and plugins are destroyed before the facilities and context
 * they use. Apart from that, stop signals are carried through a pipe to a waiting thread.
 */
#include "shell/bridge/bridge_core.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <thread>

#include "platform/paths.h"
#include "shell/plugins/linux_services.h"
#include "utils/log.h"

namespace palox::shell {

namespace {

// Read end, then write end; -1 means not opened yet. It is global because a signal handler
// receives no context of its own.
int g_stop_pipe[2] = {-1, -1};

// Only async-signal-safe calls are allowed in a handler, and write is one. Running the stop
// function here could deadlock on a lock held by the interrupted thread.
void on_stop_signal(int sig) {
  const unsigned char byte = static_cast<unsigned char>(sig);
  (void)!write(g_stop_pipe[1], &byte, 1);
}

}  // namespace

void watch_stop_signals(std::function<void()> stop) {
  // The pipe must exist before the handlers are installed, since a signal may arrive at once. If
  // it cannot be created, the signal setup stays as it was.
  if (g_stop_pipe[0] < 0 && pipe2(g_stop_pipe, O_CLOEXEC) != 0) return;
  struct sigaction sa{};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  // Blocking calls that can be restarted resume after the handler, so other code sees fewer EINTR
  // failures.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // The main thread blocked both; let them through now that a handler is in place.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // The thread takes one byte, calls stop and ends. Later signals still run the handler, but they
  // do not call stop again.
  std::thread([stop = std::move(stop)] {
    unsigned char byte = 0;
    while (read(g_stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    // An exception that left the thread function would terminate the process.
    try {
      stop();
    } catch (const std::exception& e) {
      utils::log_line(std::string("[Shell] Stopping on a signal failed: ") + e.what());
    }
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
  // Read through the member, because the context parameter has already been moved from.
  const auto& cfg = context_->config;
  const platform::Paths paths = platform::resolve_paths(cfg.identifier);
  PluginEnv env;
  env.app_data = paths.app_data;
  env.cache = paths.cache;
  env.identifier = cfg.identifier;
  env.app_name = cfg.product_name;
  env.version = cfg.version;
  // Only the address is kept, so the window platform must outlive this object.
  env.windows = &windows;
  env.notifier = facilities_.notifier.get();
  env.opener = facilities_.opener.get();
  env.process = facilities_.process.get();
  env.events = events_;
  env.deliver = std::move(deliver);
  for (const auto& p : plugins) {
    if (p.service) {
      // Services are attached to the context before the host and router exist, so no call can
      // reach one that is not attached.
      p.service->attach(*context_);
      env.services[std::string(plugin_name(p.kind))] = p.service;
    }
    if (p.kind != PluginKind::Autostart) continue;
    env.autostart = std::make_shared<Autostart>(default_autostart_dir(), cfg.identifier, cfg.product_name,
                                                current_executable(), p.launch_args);
  }
  plugins_ = std::make_unique<PluginHost>(std::move(env));
  // The router refers to the host and the access table, so it is built last.
  router_ = std::make_unique<IpcRouter>(context_->access, *plugins_, std::move(invoke));
}

}  // namespace palox::shell
