#include "integrations/mqtt/mqtt_bridge.h"

#include <algorithm>
#include <random>

#include "integrations/mqtt/broker_url.h"
#include "integrations/mqtt/discovery.h"
#include "integrations/mqtt/reconnect_backoff.h"
#include "utils/log.h"

namespace palox::mqtt {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double random_jitter() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}

// Identity fields that, once changed, call for the configs again.
bool same_device(const TerminalFigures& a, const TerminalFigures& b) {
  if (a.terminal_id != b.terminal_id || a.model != b.model || a.software_version != b.software_version ||
      a.name != b.name)
    return false;
  for (const auto& [name, _] : b.alerts) {
    bool found = false;
    for (const auto& [known, __] : a.alerts) found = found || known == name;
    if (!found) return false;
  }
  return true;
}

}  // namespace

std::string_view state_name(BridgeState state) {
  switch (state) {
    case BridgeState::Off: return "off";
    case BridgeState::Invalid: return "invalid";
    case BridgeState::Connecting: return "connecting";
    case BridgeState::Connected: return "connected";
    case BridgeState::Unreachable: return "unreachable";
    case BridgeState::Silent: return "silent";
    case BridgeState::BadLogin: return "badLogin";
    case BridgeState::Refused: return "refused";
    case BridgeState::NotBroker: return "notBroker";
    case BridgeState::Lost: return "lost";
  }
  return "off";
}

nlohmann::json status_to_json(const BridgeStatus& s) {
  return {{"state", state_name(s.state)},
          {"detail", s.detail},
          {"broker", s.broker},
          {"fromCommandLine", s.from_command_line},
          {"since", s.since_ms},
          {"retryAt", s.retry_at_ms ? nlohmann::json(s.retry_at_ms) : nlohmann::json(nullptr)},
          {"lastPublishedAt", s.last_published_ms ? nlohmann::json(s.last_published_ms) : nlohmann::json(nullptr)},
          {"statesPublished", s.states_published}};
}

MqttBridge::MqttBridge(BridgeDeps deps) : deps_(std::move(deps)) {
  if (!deps_.make_client) deps_.make_client = make_mosquitto_client;
  if (!deps_.jitter) deps_.jitter = random_jitter;
  if (!deps_.log) deps_.log = [](const std::string& line) { utils::log_line(line); };
  if (!deps_.figures) deps_.figures = [] { return std::optional<TerminalFigures>(); };
  if (!deps_.password) deps_.password = [] { return std::optional<std::string>(); };
  status_.since_ms = now_ms();
  thread_ = std::thread([this] {
    try {
      run();
    } catch (const std::exception& e) {
      deps_.log(std::string("[MQTT] The bridge stopped: ") + e.what());
    } catch (...) {
      deps_.log("[MQTT] The bridge stopped on an unknown exception");
    }
  });
}

MqttBridge::~MqttBridge() {
  stop(std::chrono::seconds(5));
  if (thread_.joinable()) thread_.join();
}

void MqttBridge::stop(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  ++generation_;
  if (live_client_) live_client_->wake();
  changed_.notify_all();
  if (!thread_.joinable()) return;
  // A connect that hangs in the system's TCP connect cannot be cut short: the quit goes on
  // without it (the process-wide bridge is never destroyed).
  const bool done = changed_.wait_for(lock, wait, [&] { return thread_done_; });
  lock.unlock();
  if (done) thread_.join();
  else thread_.detach();
}

void MqttBridge::apply(const MqttSettings& settings, bool from_command_line) {
  {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    from_command_line_ = from_command_line;
    ++generation_;
    if (live_client_) live_client_->wake();
  }
  changed_.notify_all();
}

BridgeStatus MqttBridge::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

bool MqttBridge::set_state(BridgeState state, std::string detail) {
  std::lock_guard lock(mutex_);
  const bool changed = status_.state != state || status_.detail != detail;
  if (changed) status_.since_ms = now_ms();
  status_.state = state;
  status_.detail = std::move(detail);
  status_.retry_at_ms = 0;
  return changed;
}

void MqttBridge::report(BridgeState state, std::string detail, const std::string& line) {
  set_state(state, std::move(detail));
  // A broker that stays away is logged once, not at every try.
  if (line == last_logged_) return;
  last_logged_ = line;
  deps_.log("[MQTT] " + line);
}

bool MqttBridge::wait_for_change(std::uint64_t generation, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait, [&] { return generation_ != generation; });
}

void MqttBridge::run() {
  ReconnectBackoff backoff(deps_.backoff);
  std::uint64_t seen = ~std::uint64_t{0};
  bool retrying = false;  // the last try of these settings failed
  for (;;) {
    MqttSettings settings;
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      settings = settings_;
      generation = generation_;
      if (generation != seen) {
        backoff.reset();
        retrying = false;
        status_.from_command_line = from_command_line_;
        auto url = parse_broker_url(settings.broker);
        status_.broker = url ? broker_url_text(*url) : settings.broker;
      }
      seen = generation;
    }
    if (!settings.enabled) {
      set_state(BridgeState::Off);
      wait_for_change(generation, std::chrono::hours(24));
      continue;
    }
    if (auto url = parse_broker_url(settings.broker); !url) {
      report(BridgeState::Invalid, url.error(), url.error());
      wait_for_change(generation, std::chrono::hours(24));
      continue;
    }
    const auto up = session(settings, generation, retrying);
    retrying = !up;
    if (up) backoff.connection_ended(*up);
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      if (generation_ != generation) continue;
    }
    const auto delay = backoff.next(deps_.jitter());
    {
      std::lock_guard lock(mutex_);
      status_.retry_at_ms = now_ms() + delay.count();
    }
    wait_for_change(generation, delay);
  }
  std::lock_guard lock(mutex_);
  thread_done_ = true;
  changed_.notify_all();
}

// One connection, from the connect until it ends or the settings change. How long it lasted
// once the broker accepted it; none when the broker never did.
std::optional<std::chrono::milliseconds> MqttBridge::session(const MqttSettings& settings, std::uint64_t generation,
                                                             bool retrying) {
  const BrokerUrl url = *parse_broker_url(settings.broker);
  Topics topics{settings.discovery_prefix, deps_.client_node};
  auto client = deps_.make_client();
  // Reachable for apply() and stop() while the session lasts, so that they end its waits.
  struct Live {
    MqttBridge& bridge;
    Live(MqttBridge& b, MqttClient* c) : bridge(b) {
      std::lock_guard lock(bridge.mutex_);
      bridge.live_client_ = c;
    }
    ~Live() {
      std::lock_guard lock(bridge.mutex_);
      bridge.live_client_ = nullptr;
    }
    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;
  } live{*this, client.get()};
  std::optional<int> connack;
  bool lost = false;
  std::optional<std::string> foreign;  // how the other end answered, when not as a broker
  client->set_handlers([&](int code) { connack = code; }, [&](bool) { lost = true; },
                       [&](const std::string& how) { foreign = how; });

  ConnectOptions options;
  options.host = url.host;
  options.port = url.port;
  options.client_id = "palox-" + deps_.client_node;
  options.user = url.user;
  if (!url.user.empty()) options.password = deps_.password();
  options.tls = url.tls;
  options.ca_file = settings.ca_file;
  options.will_topic = availability_topic(topics);

  // A try again keeps what went wrong on show until it has an answer of its own.
  if (!retrying) {
    set_state(BridgeState::Connecting);
  } else {
    std::lock_guard lock(mutex_);
    status_.retry_at_ms = 0;
  }
  if (auto opened = client->connect(options); !opened) {
    report(BridgeState::Unreachable, opened.error(),
           "Could not reach the broker " + broker_url_text(url) + ": " + opened.error());
    return std::nullopt;
  }
  const auto answer_by = Clock::now() + deps_.connack_wait;
  bool accepted = false;
  Clock::time_point accepted_at;
  const auto up_time = [&]() -> std::optional<std::chrono::milliseconds> {
    if (!accepted) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - accepted_at);
  };
  std::optional<TerminalFigures> published_device;
  auto next_state = Clock::now();
  const auto interval = std::chrono::seconds(settings.state_interval_secs);
  auto changed = [&] {
    std::lock_guard lock(mutex_);
    return generation_ != generation;
  };

  // Idle, the thread sleeps until its next state (or the broker's answer) is due, a change
  // wakes it, or the broker sends something; it wakes within a third of the keep-alive at
  // least, so that its ping goes out well before the broker gives up (one and a half).
  const auto longest_wait = std::chrono::duration_cast<std::chrono::milliseconds>(options.keepalive) / 3;
  while (!changed()) {
    const auto until = accepted ? next_state : answer_by;
    const auto wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()),
                                 std::chrono::milliseconds(0), longest_wait);
    auto looped = client->loop(wait);
    // MQTT 3.1.1 refuses with codes 1 to 5: another is no broker's answer.
    if (!accepted && connack && (*connack < 0 || *connack > 5))
      foreign = "it answered with code " + std::to_string(*connack) + ", which MQTT does not have";
    if (!accepted && foreign) {
      report(BridgeState::NotBroker, *foreign,
             "The address " + broker_url_text(url) + " answered, but not as an MQTT broker does: " + *foreign);
      return std::nullopt;
    }
    // A refusal comes with the broker's close in the same read: the refusal is what happened.
    if (!accepted && connack && *connack != 0) {
      const bool login = *connack == 4 || *connack == 5;
      report(login ? BridgeState::BadLogin : BridgeState::Refused, std::to_string(*connack),
             "The broker " + broker_url_text(url) + " refused the connection (code " + std::to_string(*connack) +
                 (login ? ", the user name or password" : "") + ")");
      client->disconnect();
      return std::nullopt;
    }
    if (!looped || lost) {
      if (accepted) {
        report(BridgeState::Lost, looped ? std::string() : looped.error(),
               "The connection to " + broker_url_text(url) + " was lost" + (looped ? std::string() : ": " + looped.error()));
      } else if (!looped) {
        // The TLS handshake goes on in the loop when the broker is slow to start it: its failure
        // is as much a failure to reach the broker as one met while connecting.
        report(BridgeState::Unreachable, looped.error(),
               "Could not reach the broker " + broker_url_text(url) + ": " + looped.error());
      } else {
        report(BridgeState::Unreachable, "the broker closed the connection",
               "The broker " + broker_url_text(url) + " closed the connection before answering");
      }
      return up_time();
    }
    if (!accepted) {
      if (connack) {
        accepted = true;
        accepted_at = Clock::now();
        report(BridgeState::Connected, {}, "Connected to " + broker_url_text(url));
        (void)client->publish(availability_topic(topics), "online", true);
        published_device.reset();
        next_state = Clock::now();
      } else if (Clock::now() >= answer_by) {
        report(BridgeState::Silent, {},
               "The broker " + broker_url_text(url) + " accepted the connection but did not answer it in " +
                   std::to_string(deps_.connack_wait.count() / 1000) + " s");
        client->disconnect();
        return std::nullopt;
      }
      continue;
    }
    if (Clock::now() < next_state) continue;
    auto figures = deps_.figures();
    if (!figures || figures->terminal_id.empty()) {
      // Nothing polled yet: looked at again in a second, not a whole interval later.
      next_state = Clock::now() + std::chrono::seconds(1);
      continue;
    }
    next_state += interval;
    if (next_state < Clock::now()) next_state = Clock::now() + interval;
    if (!published_device || !same_device(*published_device, *figures)) {
      for (const auto& m : discovery_configs(topics, *figures)) (void)client->publish(m.topic, m.payload, m.retain);
      published_device = figures;
    }
    const Message state = state_message(topics, *figures);
    if (auto sent = client->publish(state.topic, state.payload, state.retain); sent) {
      std::lock_guard lock(mutex_);
      status_.last_published_ms = now_ms();
      ++status_.states_published;
    }
  }
  // New settings or the quit: say so before leaving, since a clean disconnect sends no will.
  if (accepted) {
    (void)client->publish(availability_topic(topics), "offline", true);
    (void)client->loop(std::chrono::milliseconds(50));
  }
  const auto up = up_time();
  client->disconnect();
  return up;
}

}  // namespace palox::mqtt
