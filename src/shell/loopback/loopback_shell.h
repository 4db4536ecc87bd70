#pragma once
// The shell without windows: the same pages and the same global object, served on
// 127.0.0.1 over HTTP (POST for invoke, server-sent events for events). Each window has its
// own origin (port), launch ticket and token; calls are checked against the window's token
// and origin. `palox --headless` prints the address to open, the main window's first.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/shell.h"
#include "utils/result.h"

namespace palox::shell {

struct LoopbackOptions {
  int port = 0;  // the main window's port; 0: any free port (other windows always take one)
  // Receives each printed address line ("[Shell] Open http://…"); standard output if unset.
  std::function<void(std::string_view line)> announce;
};

class LoopbackShellBuilder : public ShellBuilder {
 public:
  explicit LoopbackShellBuilder(LoopbackOptions options = {}) : options_(std::move(options)) {}
  void register_plugin(PluginSpec plugin) override { plugins_.push_back(std::move(plugin)); }
  void set_setup(SetupStep step) override { setup_ = std::move(step); }
  void set_invoke_handler(InvokeHandler handler) override { invoke_ = std::move(handler); }
  utils::Result<std::unique_ptr<RunnableShell>> build(std::shared_ptr<const config::AppContext> context) override;

 private:
  LoopbackOptions options_;
  std::vector<PluginSpec> plugins_;
  SetupStep setup_;
  InvokeHandler invoke_;
};

// A random token of 32 hexadecimal digits from the system's random source.
std::string random_token();

}  // namespace palox::shell
