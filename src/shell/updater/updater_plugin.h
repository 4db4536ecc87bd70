#pragma once
// The shell's updater plugin: `plugin:updater|check`, `|download`, `|install` and
// `|download_and_install`. Checks the feed, downloads the package with progress events on the
// page's channel, verifies its minisign signature with the configured key and only then hands
// it to the installer. Each call runs on a thread of its own and answers from there.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/core/plugin_service.h"
#include "shell/updater/feed.h"
#include "shell/updater/installer.h"
#include "shell/updater/updater_settings.h"
#include "utils/result.h"

namespace palox::updater {

using Json = nlohmann::ordered_json;  // the bridge's value type

struct UpdaterHooks {
  // Any thread: one event to one window's page.
  std::function<void(const std::string& window, const std::string& event, const Json& payload)> emit;
  // Any thread: ends the program through its quit path (after an install that asks for it).
  std::function<void()> end_program;
};

// The page event that carries channel `id`'s messages.
std::string channel_event_name(std::uint64_t id);
// The channel of an `onEvent` argument: a number or "__CHANNEL__:<number>".
std::optional<std::uint64_t> read_channel(const Json& on_event);

class UpdaterPlugin : public shell::PluginService, public std::enable_shared_from_this<UpdaterPlugin> {
 public:
  // Packages are downloaded into `download_dir` (the program's cache folder), one file each.
  UpdaterPlugin(std::shared_ptr<Installer> installer, UpdaterHooks hooks, std::filesystem::path download_dir,
                TestOverrides overrides = {});

  void attach(const config::AppContext& context) override;
  void call(const std::string& command, const Json& args, const std::string& window, shell::PluginReply reply) override;

  // The same steps, on the calling thread (the call above runs them on a thread of its own).
  utils::Result<Json> run(const std::string& command, const Json& args, const std::string& window);

  void set_options(UpdaterOptions options);

 private:
  struct Pending {
    FeedRelease release;
    std::optional<std::filesystem::path> verified;  // the package file, after `download`
  };
  using Sender = std::function<void(const std::string& event, Json data)>;

  utils::Result<Json> check();
  utils::Result<std::filesystem::path> fetch_verified(std::uint64_t rid, const FeedRelease& release, const Sender& send);
  utils::Result<Json> install_file(const std::filesystem::path& file, const std::string& version);
  utils::Result<Pending> pending(const Json& args);
  Sender sender(const Json& args, const std::string& window);

  std::shared_ptr<Installer> installer_;
  UpdaterHooks hooks_;
  std::filesystem::path download_dir_;
  TestOverrides overrides_;
  mutable std::mutex mutex_;
  UpdaterOptions options_;
  std::uint64_t next_rid_ = 1;
  std::map<std::uint64_t, Pending> pending_;
};

}  // namespace palox::updater
