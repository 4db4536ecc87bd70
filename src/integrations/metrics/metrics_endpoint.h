#pragma once
// The program's one metrics endpoint: on or off, where it listens and with which token, as the
// stored settings, this run's options and the Settings view say; and what went wrong, for the
// page to say in words. A failure to listen is the endpoint's alone: the program runs on.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "collector/poll_figures.h"
#include "integrations/metrics/metrics_server.h"
#include "shell/secrets/app_secrets.h"
#include "utils/result.h"

namespace palox::metrics {

// The settings record `metrics` of config.json (the page writes it).
struct EndpointSettings {
  bool enabled = false;
  std::string listen{kDefaultListen};
};
EndpointSettings read_endpoint_settings(const nlohmann::json& stored_settings);

// This run's launch options.
struct RunOptions {
  std::optional<std::string> listen;                   // --metrics-listen: on, at this address
  std::optional<std::filesystem::path> token_file;     // --metrics-token-file
};

struct EndpointDeps {
  std::shared_ptr<secrets::AppSecrets> secrets;
  std::function<std::shared_ptr<const collector::PollSnapshot>()> snapshot;
  // Called when the endpoint goes on: the terminal is then polled with no page open.
  std::function<void()> keep_polled;
};

class MetricsEndpoint {
 public:
  explicit MetricsEndpoint(EndpointDeps deps);

  // At start-up: this run's options over the stored settings.
  void start(const EndpointSettings& stored, const RunOptions& options);
  // From the Settings view; answers the status.
  nlohmann::json apply(const EndpointSettings& settings);
  // {"enabled","listen","forRun","listening","address","loopback","tokenNeeded","tokenSource","problem"}
  nlohmann::json status() const;
  // A new token in the credential store, used from the next request on.
  utils::Status renew_token();
  // The token a scraper must send, none while none is needed or made.
  utils::Result<std::optional<std::string>> token() const;
  void stop();

 private:
  void apply_locked(const EndpointSettings& settings);
  // The token for a non-loopback address: the run's file, else the store's, made when missing.
  bool take_token_locked();
  void fail_locked(std::string code, std::string detail);

  EndpointDeps deps_;
  mutable std::mutex mutex_;
  RunOptions options_;
  EndpointSettings settings_;
  bool for_run_ = false;
  MetricsServer server_;
  std::optional<ListenAddress> address_;  // where it listens, the port as bound
  std::optional<std::string> token_;      // in force, for a non-loopback address
  std::string token_source_;              // "file", "store" or empty
  std::optional<std::pair<std::string, std::string>> problem_;  // code, detail
};

}  // namespace palox::metrics
