#pragma once
// Where every IPC call of a page goes: `plugin:` calls pass the access table and go to
// the plugins; the program's own commands go to the dispatcher, for the windows whose
// pages use them.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/app_context.h"
#include "shell/core/shell.h"
#include "shell/plugins/plugin_host.h"

namespace palox::shell {

struct IpcCall {
  std::string command;
  Json payload = Json::object();
  std::string window;  // label of the calling window
  config::OriginKind origin = config::OriginKind::Local;
};

using IpcReply = std::function<void(IpcResult)>;  // called once, from any thread

// The answer to arguments nested deeper than utils::kMaxJsonDepth, from every door.
inline constexpr std::string_view kArgsTooDeepText = "invalid args: arguments nested deeper than 64 levels";

// True when the page of `window` may call the program's own command `command`: the
// glance card only its own commands, the main window all of them.
bool own_command_allowed(std::string_view window, std::string_view command);

class IpcRouter {
 public:
  IpcRouter(const config::AccessTable& access, PluginHost& plugins, InvokeHandler dispatch)
      : access_(access), plugins_(plugins), dispatch_(std::move(dispatch)) {}
  // Runs on the main thread; the reply may come later from another thread. Arguments
  // nested deeper than utils::kMaxJsonDepth are refused with kArgsTooDeepText.
  void handle(IpcCall call, IpcReply reply);

 private:
  const config::AccessTable& access_;
  PluginHost& plugins_;
  InvokeHandler dispatch_;
};

// The script that runs before every page script: the init record and the bridge.
// `transport` is "webkit" or "http"; `token` guards the http transport.
std::string compose_init_script(std::string_view label, std::string_view transport, std::string_view token);

// JSON text of a value; invalid UTF-8 in strings is replaced rather than thrown on.
std::string to_json_text(const Json& value);

}  // namespace palox::shell
