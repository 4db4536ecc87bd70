/*
 * Keeps the metrics server in step with the chosen settings. start and apply both lead to
 * apply_locked, which stops the server, clears the state of the last attempt, parses the address,
 * takes a token unless it is loopback, and starts the server again. A failure on the way is kept
 * in problem_ for status() to report. One mutex guards the state, and methods ending in _locked
 * expect it to be held.
 */
#include "integrations/metrics/metrics_endpoint.h"

#include "utils/log.h"

namespace palox::metrics {

namespace {

void log(const std::string& line) { utils::log_line("[Metrics] " + line); }

std::string problem_words(const std::string& code, const ListenAddress& a) {
  if (code == "port-in-use") return "port " + std::to_string(a.port) + " is in use by another program";
  if (code == "not-this-computer") return a.host + " is not an address of this computer";
  if (code == "no-permission") return "this user may not listen on port " + std::to_string(a.port);
  return "the system refused it";
}

}  // namespace

EndpointSettings read_endpoint_settings(const nlohmann::json& stored) {
  EndpointSettings s;
  auto it = stored.find("metrics");
  // Each field falls back on its own: a wrongly typed "enabled" keeps the default false while a
  // good "listen" is still taken.
  if (it == stored.end() || !it->is_object()) return s;
  if (auto e = it->find("enabled"); e != it->end() && e->is_boolean()) s.enabled = e->get<bool>();
  if (auto l = it->find("listen"); l != it->end() && l->is_string() && !l->get<std::string>().empty())
    s.listen = l->get<std::string>();
  return s;
}

MetricsEndpoint::MetricsEndpoint(EndpointDeps deps) : deps_(std::move(deps)) {}

void MetricsEndpoint::start(const EndpointSettings& stored, const RunOptions& options) {
  std::lock_guard lock(mutex_);
  options_ = options;
  EndpointSettings s = stored;
  // A launch address switches the endpoint on for this run even when the stored settings have it
  // off.
  if (options.listen) {
    s.enabled = true;
    s.listen = *options.listen;
    for_run_ = true;
  }
  apply_locked(s);
}

nlohmann::json MetricsEndpoint::apply(const EndpointSettings& settings) {
  {
    std::lock_guard lock(mutex_);
    // The page's choice from now on; the command line's address held only until then.
    for_run_ = false;
    apply_locked(settings);
  }
  // status() takes the same non-recursive mutex, so the block above must have released it.
  return status();
}

void MetricsEndpoint::fail_locked(std::string code, std::string detail) {
  log("The endpoint does not run: " + detail + "; the program runs on without it");
  problem_ = {std::move(code), std::move(detail)};
}

void MetricsEndpoint::apply_locked(const EndpointSettings& settings) {
  settings_ = settings;
  // The old server goes before the new settings are examined, so a disabled endpoint or a bad
  // address leaves nothing listening.
  server_.stop();
  if (address_) log("Stopped listening on " + address_->text());
  address_.reset();
  token_.reset();
  token_source_.clear();
  problem_.reset();
  if (!settings.enabled) return;
  auto parsed = parse_listen_address(settings.listen);
  if (!parsed) return fail_locked("bad-address", parsed.error());
  ListenAddress a = *parsed;
  // On loopback token_ stays empty, and the server then asks for none.
  if (!a.loopback && !take_token_locked()) return;
  auto port = server_.start({a, token_, deps_.snapshot});
  if (!port) {
    // The server's error begins with its problem code: "port-in-use: Address already in use" gives
    // "port-in-use".
    const std::string code = port.error().substr(0, port.error().find(':'));
    return fail_locked(code, "cannot listen on " + a.text() + ": " + problem_words(code, a));
  }
  // For port 0 this is the port the system picked, so the log and the status show the real one.
  a.port = *port;
  address_ = a;
  log("Listening on " + a.text() + (a.loopback ? " (loopback: no token asked)" : " (a bearer token is asked)"));
  // Runs with mutex_ held, so the callback must not call back into this endpoint.
  if (deps_.keep_polled) deps_.keep_polled();
}

bool MetricsEndpoint::take_token_locked() {
  // The run's file wins over the store; when it cannot be read the attempt ends, with no fallback
  // to the store.
  if (options_.token_file) {
    auto read = read_token_file(*options_.token_file);
    if (!read) {
      fail_locked("token-file", read.error());
      return false;
    }
    token_ = std::move(*read);
    token_source_ = "file";
    return true;
  }
  if (!deps_.secrets) {
    fail_locked("token-store", "no credential store");
    return false;
  }
  auto stored = deps_.secrets->read_program_secret(secrets::ProgramSecret::MetricsToken);
  if (!stored) {
    fail_locked("token-store", "the credential store cannot be read: " + stored.error());
    return false;
  }
  if (!*stored) {
    auto made = make_token();
    if (!made) {
      fail_locked("token-store", made.error());
      return false;
    }
    // Kept before it is used: a token that lived only in memory would be replaced by another at
    // the next start, and scrapers would be refused.
    if (auto kept = deps_.secrets->store_program_secret(secrets::ProgramSecret::MetricsToken, *made); !kept) {
      fail_locked("token-store", "the token cannot be kept in the credential store: " + kept.error());
      return false;
    }
    log("Made a bearer token for the endpoint and kept it in the credential store");
    *stored = std::move(*made);
  }
  token_ = std::move(**stored);
  token_source_ = "store";
  return true;
}

nlohmann::json MetricsEndpoint::status() const {
  std::lock_guard lock(mutex_);
  nlohmann::json s = nlohmann::json::object();
  s["enabled"] = settings_.enabled;
  s["listen"] = settings_.listen;
  s["forRun"] = for_run_;
  s["listening"] = address_.has_value();
  s["address"] = address_ ? nlohmann::json(address_->text()) : nlohmann::json(nullptr);
  // Parsed afresh, so both answers also come while the endpoint is off or has failed. Text that
  // does not parse gives loopback true and tokenNeeded false.
  const auto parsed = parse_listen_address(settings_.listen);
  s["loopback"] = parsed ? parsed->loopback : true;
  s["tokenNeeded"] = parsed && !parsed->loopback;
  s["tokenSource"] = token_source_.empty() ? nlohmann::json(nullptr) : nlohmann::json(token_source_);
  s["problem"] = problem_ ? nlohmann::json{{"code", problem_->first}, {"detail", problem_->second}}
                          : nlohmann::json(nullptr);
  return s;
}

utils::Status MetricsEndpoint::renew_token() {
  std::lock_guard lock(mutex_);
  if (token_source_ == "file")
    return std::unexpected(std::string("This run takes its token from --metrics-token-file"));
  if (!deps_.secrets) return std::unexpected(std::string("no credential store"));
  PALOX_TRY_ASSIGN(std::string made, make_token());
  // Storing comes before the swap, so a failure here leaves the old token in force.
  PALOX_TRY(deps_.secrets->store_program_secret(secrets::ProgramSecret::MetricsToken, made));
  log("Renewed the endpoint's bearer token");
  // With an empty source, as on loopback, the new token only waits in the store.
  if (token_source_ == "store") {
    token_ = made;
    server_.set_token(std::move(made));
  }
  return {};
}

utils::Result<std::optional<std::string>> MetricsEndpoint::token() const {
  std::lock_guard lock(mutex_);
  // With none in force, a token left in the store is still answered.
  if (token_) return token_;
  if (!deps_.secrets) return std::optional<std::string>();
  return deps_.secrets->read_program_secret(secrets::ProgramSecret::MetricsToken);
}

// Leaves settings_ and the token as they are, so status() still shows the choice, with "listening"
// false.
void MetricsEndpoint::stop() {
  std::lock_guard lock(mutex_);
  server_.stop();
  address_.reset();
}

}  // namespace palox::metrics
