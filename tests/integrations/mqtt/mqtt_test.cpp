#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <thread>

#include "integrations/mqtt/broker_url.h"
#include "integrations/mqtt/discovery.h"
#include "integrations/mqtt/mqtt_bridge.h"
#include "integrations/mqtt/mqtt_settings.h"
#include "integrations/mqtt/reconnect_backoff.h"

namespace palox::mqtt {
namespace {

using nlohmann::json;

TEST(BrokerUrl, ReadsTheFormsUsersWrite) {
  struct Case {
    const char* text;
    BrokerUrl want;
  };
  const Case cases[] = {
      {"mqtt://broker.local", {false, "", "broker.local", 1883}},
      {"mqtt://ha@192.168.7.2:1884", {false, "ha", "192.168.7.2", 1884}},
      {"mqtts://broker.example.org", {true, "", "broker.example.org", 8883}},
      {"mqtts://me@broker:8884/", {true, "me", "broker", 8884}},
      {"mqtt://[::1]:1885", {false, "", "::1", 1885}},
      {"mqtt://[fe80::1]", {false, "", "fe80::1", 1883}},
  };
  for (const auto& c : cases) {
    auto got = parse_broker_url(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  EXPECT_EQ(broker_url_text(*parse_broker_url("mqtt://ha@[::1]")), "mqtt://ha@[::1]:1883");
}

TEST(BrokerUrl, RefusesWhatDoesNotParseWithAReason) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"", "mqtt://"},
      {"broker.local:1883", "mqtt://"},
      {"http://broker", "mqtt://"},
      {"mqtt://", "no host"},
      {"mqtt://user:secret@broker", "password"},
      {"mqtt://@broker", "user name"},
      {"mqtt://broker:0", "1 to 65535"},
      {"mqtt://broker:65536", "1 to 65535"},
      {"mqtt://broker:12ab", "1 to 65535"},
      {"mqtt://broker:", "port"},
      {"mqtt://broker/topic", "path"},
      {"mqtt://bro ker", "host"},
      {"mqtt://[::1", "]"},
      {"mqtt://[::1]x", "PORT"},
  };
  for (const auto& c : cases) {
    auto got = parse_broker_url(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_NE(got.error().find("does not parse"), std::string::npos) << got.error();
    EXPECT_NE(got.error().find(c.says), std::string::npos) << c.text << ": " << got.error();
  }
}

TEST(ReconnectBackoff, DoublesToFiveMinutesTakesOffAtMostAFifthAndStartsAgainAfterAConnection) {
  ReconnectBackoff b;
  std::vector<long> full;
  for (int i = 0; i < 12; ++i) full.push_back(b.next(0.0).count());
  EXPECT_EQ(full, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000,
                                     300000}));
  EXPECT_EQ(b.next(0.999).count(), 300000 - 59940);
  b.reset();
  EXPECT_EQ(b.next(0.5).count(), 900);
  for (int i = 0; i < 5000; ++i) b.next(0.0);  // a broker away for days does not overflow the count
  EXPECT_EQ(b.next(0.0).count(), 300000);
}

TEST(ReconnectBackoff, AConnectionDroppedSoonCountsAsAFailedTryAndOneThatStayedUpStartsAgain) {
  using std::chrono::milliseconds;
  ReconnectBackoff b;
  for (long want : {1000, 2000, 4000}) EXPECT_EQ(b.next(0.0).count(), want);
  b.connection_ended(milliseconds(0));
  EXPECT_EQ(b.next(0.0).count(), 8000);
  b.connection_ended(milliseconds(29999));
  EXPECT_EQ(b.next(0.0).count(), 16000);
  b.connection_ended(milliseconds(30000));
  EXPECT_EQ(b.next(0.0).count(), 1000);

  ReconnectBackoff fast({milliseconds(50), milliseconds(400), milliseconds(300)});
  std::vector<long> got;
  for (int i = 0; i < 5; ++i) got.push_back(fast.next(0.0).count());
  EXPECT_EQ(got, (std::vector<long>{50, 100, 200, 400, 400}));
  fast.connection_ended(milliseconds(300));
  EXPECT_EQ(fast.next(0.0).count(), 50);
}

TerminalFigures fixture_figures() {
  TerminalFigures f;
  f.terminal_id = "ut01000000-00000000-00abcdef";
  f.model = "rev4_prod1";
  f.software_version = "2026.06.12.mr81164";
  f.connected = true;
  f.state = "ONLINE";
  f.latency_ms = 27.5;
  f.download_mbps = 187.6543205;
  f.upload_mbps = 14.32876525;
  f.power_w = 41.5;
  f.obstruction_percent = 1.25;
  f.drop_percent = 0.4;
  f.uptime_s = 86400;
  f.gps_satellites = 14;
  f.alerts = {{"is_heating", true}, {"slow_ethernet_speeds", false}, {"brand_new_alert", true}};
  return f;
}

TEST(Discovery, OneDevicePerTerminalWithStableIdsAndHomeAssistantUnits) {
  const Topics topics{"homeassistant", "abc123"};
  const auto configs = discovery_configs(topics, fixture_figures());
  std::map<std::string, json> by_topic;
  for (const auto& m : configs) {
    EXPECT_TRUE(m.retain) << m.topic;
    by_topic[m.topic] = json::parse(m.payload);
  }
  // 9 sensors, "connected", the 20 known alerts and the one the terminal named beside them.
  EXPECT_EQ(configs.size(), 9u + 1u + 20u + 1u);
  const std::string node = "ut01000000-00000000-00abcdef";
  struct Want {
    const char* object;
    const char* device_class;
    const char* unit;
  };
  for (const Want& w : {Want{"pop_latency", "duration", "ms"}, Want{"download", "data_rate", "Mbit/s"},
                        Want{"upload", "data_rate", "Mbit/s"}, Want{"power", "power", "W"},
                        Want{"obstruction", nullptr, "%"}}) {
    const auto& c = by_topic.at("homeassistant/sensor/" + node + "/" + w.object + "/config");
    EXPECT_EQ(c["unique_id"], "palox_" + node + "_" + w.object);
    EXPECT_EQ(c["unit_of_measurement"], w.unit);
    EXPECT_EQ(c["state_class"], "measurement");
    if (w.device_class) EXPECT_EQ(c["device_class"], w.device_class);
    else EXPECT_FALSE(c.contains("device_class")) << w.object;
    EXPECT_EQ(c["state_topic"], "palox/abc123/" + node + "/state");
    EXPECT_EQ(c["availability_topic"], "palox/abc123/availability");
    EXPECT_EQ(c["device"]["identifiers"], json::array({"palox_" + node}));
    EXPECT_EQ(c["device"]["model"], "rev4_prod1");
    EXPECT_EQ(c["device"]["sw_version"], "2026.06.12.mr81164");
  }
  const auto& connected = by_topic.at("homeassistant/binary_sensor/" + node + "/connected/config");
  EXPECT_EQ(connected["device_class"], "connectivity");
  const auto& heating = by_topic.at("homeassistant/binary_sensor/" + node + "/alert_is_heating/config");
  EXPECT_EQ(heating["device_class"], "problem");
  EXPECT_EQ(heating["value_template"], "{{ value_json.alerts.is_heating }}");
  EXPECT_TRUE(by_topic.contains("homeassistant/binary_sensor/" + node + "/alert_brand_new_alert/config"));
  // The same figures give the same configs: ids stay stable across runs.
  EXPECT_EQ(discovery_configs(topics, fixture_figures()), configs);
  // A prefix of the user's own.
  EXPECT_EQ(discovery_configs({"ha/site1", "abc123"}, fixture_figures()).front().topic,
            "ha/site1/sensor/" + node + "/pop_latency/config");
}

TEST(Discovery, TheDeviceIsNamedAsTheUserNamedTheTerminalElseByIdAndModel) {
  struct Case {
    const char* name;
    const char* model;
    const char* want;
  };
  for (const Case c : {Case{"Boat dish", "rev4_prod1", "Boat dish"}, Case{"", "rev4_prod1", "Terminal ut01 (rev4_prod1)"},
                       Case{"", "", "Terminal ut01"}, Case{"Farm \u00e9st", "", "Farm \u00e9st"}}) {
    TerminalFigures f = fixture_figures();
    f.terminal_id = "ut01";
    f.name = c.name;
    f.model = c.model;
    for (const auto& m : discovery_configs({"homeassistant", "abc123"}, f))
      EXPECT_EQ(json::parse(m.payload)["device"]["name"], c.want) << m.topic;
  }
}

TEST(Discovery, StateCarriesTheFiguresAndAGoneTerminalCarriesNone) {
  const Topics topics{"homeassistant", "abc123"};
  auto f = fixture_figures();
  const auto live = json::parse(state_message(topics, f).payload);
  EXPECT_EQ(live["connected"], "ON");
  EXPECT_EQ(live["pop_latency"], 27.5);
  EXPECT_EQ(live["download"], 187.654);  // rounded to three decimals
  EXPECT_EQ(live["obstruction"], 1.25);
  EXPECT_EQ(live["gps_satellites"], 14);
  EXPECT_EQ(live["state"], "ONLINE");
  EXPECT_EQ(live["alerts"]["is_heating"], "ON");
  EXPECT_EQ(live["alerts"]["slow_ethernet_speeds"], "OFF");
  EXPECT_EQ(live["alerts"]["motors_stuck"], "OFF");  // a known alert the dish left out is off
  f.connected = false;
  const auto gone = json::parse(state_message(topics, f).payload);
  EXPECT_EQ(gone["connected"], "OFF");
  EXPECT_TRUE(gone["pop_latency"].is_null());
  EXPECT_TRUE(gone["power"].is_null());
  EXPECT_TRUE(gone["alerts"]["is_heating"].is_null());
  // No terminal named yet: nothing to configure.
  EXPECT_TRUE(discovery_configs(topics, TerminalFigures{}).empty());
}

TEST(Discovery, TopicLevelsHoldNoWildcardsOrSlashes) {
  EXPECT_EQ(node_id("a/b+c#d e"), "a_b_c_d_e");
  EXPECT_EQ(node_id(""), "unknown");
  EXPECT_FALSE(discovery_prefix_problem("homeassistant"));
  EXPECT_FALSE(discovery_prefix_problem("ha/site-1"));
  for (const char* bad : {"", "/ha", "ha/", "ha//x", "ha/#", "ha/+", "h a"}) EXPECT_TRUE(discovery_prefix_problem(bad)) << bad;
}

TEST(MqttSettings, ReadsChecksAndKeepsThemWithoutAPassword) {
  auto s = settings_from_json(json{{"enabled", true}, {"broker", "mqtt://ha@broker:1883"}, {"stateIntervalSecs", 30}});
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->state_interval_secs, 30);
  EXPECT_EQ(s->discovery_prefix, "homeassistant");
  EXPECT_FALSE(settings_from_json(json{{"enabled", true}, {"broker", ""}}));
  EXPECT_FALSE(settings_from_json(json{{"broker", "mqtt://u:p@broker"}}));
  EXPECT_FALSE(settings_from_json(json{{"stateIntervalSecs", 0}}));
  EXPECT_FALSE(settings_from_json(json{{"stateIntervalSecs", 3601}}));
  EXPECT_FALSE(settings_from_json(json{{"discoveryPrefix", "ha/#"}}));
  EXPECT_FALSE(settings_from_json(json{{"caFile", "relative.pem"}}));
  EXPECT_FALSE(settings_from_json(json{{"enabled", "yes"}}));

  const auto dir = std::filesystem::temp_directory_path() / ("mqtt-settings-" + std::to_string(::getpid()));
  const auto file = dir / "mqtt.json";
  EXPECT_EQ(load_settings(file), MqttSettings{});  // no file: off
  ASSERT_TRUE(save_settings(file, *s));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);  // the owner's alone
  EXPECT_EQ(load_settings(file), *s);
  std::ofstream(file) << "{not json";
  EXPECT_EQ(load_settings(file), MqttSettings{});  // a damaged file: off, and the program runs on
  std::filesystem::remove_all(dir);
}

// A broker as the bridge sees it: each connect answered (or not) as the test says.
class FakeClient final : public MqttClient {
 public:
  struct Shared {
    std::mutex mutex;
    std::deque<std::optional<int>> answers;  // per connect: the connack code, none for silence
    std::vector<Message> published;
    std::vector<ConnectOptions> connects;
    bool drop_next_loop = false;
    std::optional<std::chrono::milliseconds> drop_after;  // each accepted connection is lost this long after
    std::vector<std::chrono::steady_clock::time_point> connected_at;  // per connect
    std::string loop_error = "The connection was lost.";  // what a dropped loop says
    // Each loop waits as long as it is asked, until woken (as libmosquitto's does on a quiet
    // connection); by default no more than 10 ms, as a busy broker's answers would.
    bool whole_waits = false;
    bool woken = false;
    std::condition_variable wakes;
    int loops = 0;
  };
  explicit FakeClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void set_handlers(ConnackHandler c, DisconnectHandler d, ForeignHandler) override {
    on_connack_ = std::move(c);
    on_disconnect_ = std::move(d);
  }
  utils::Status connect(const ConnectOptions& o) override {
    std::lock_guard lock(shared_->mutex);
    shared_->connects.push_back(o);
    shared_->connected_at.push_back(std::chrono::steady_clock::now());
    answer_ = shared_->answers.empty() ? std::optional<int>(0) : shared_->answers.front();
    if (!shared_->answers.empty()) shared_->answers.pop_front();
    return {};
  }
  utils::Status publish(const std::string& t, const std::string& p, bool r) override {
    std::lock_guard lock(shared_->mutex);
    shared_->published.push_back({t, p, r});
    return {};
  }
  void disconnect() override {}
  utils::Status loop(std::chrono::milliseconds wait) override {
    {
      std::unique_lock lock(shared_->mutex);
      ++shared_->loops;
      shared_->wakes.wait_for(lock, shared_->whole_waits ? wait : std::min(wait, std::chrono::milliseconds(10)),
                              [&] { return shared_->woken; });
      shared_->woken = false;
      if (shared_->drop_next_loop) {
        shared_->drop_next_loop = false;
        return std::unexpected(shared_->loop_error);
      }
      const auto now = std::chrono::steady_clock::now();
      if (accepted_at_ && shared_->drop_after && now - *accepted_at_ >= *shared_->drop_after)
        return std::unexpected(shared_->loop_error);
    }
    if (answer_) {
      const int code = *answer_;
      answer_.reset();
      if (code == 0) accepted_at_ = std::chrono::steady_clock::now();
      on_connack_(code);
    }
    return {};
  }
  void wake() override {
    std::lock_guard lock(shared_->mutex);
    shared_->woken = true;
    shared_->wakes.notify_all();
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::optional<int> answer_;
  std::optional<std::chrono::steady_clock::time_point> accepted_at_;
  ConnackHandler on_connack_;
  DisconnectHandler on_disconnect_;
};

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds within = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

struct BridgeRig {
  std::shared_ptr<FakeClient::Shared> shared = std::make_shared<FakeClient::Shared>();
  std::shared_ptr<std::string> name = std::make_shared<std::string>();  // the user's name for the terminal
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();  // the log
  std::unique_ptr<MqttBridge> bridge;
  explicit BridgeRig(std::chrono::milliseconds connack_wait = std::chrono::milliseconds(300),
                     BackoffTimes backoff = {}) {
    BridgeDeps deps;
    deps.backoff = backoff;
    deps.make_client = [s = shared] { return std::make_unique<FakeClient>(s); };
    deps.figures = [s = shared, name = name] {
      auto f = fixture_figures();
      std::lock_guard lock(s->mutex);
      f.name = *name;
      return std::optional<TerminalFigures>(f);
    };
    deps.password = [] { return std::optional<std::string>("s3cret"); };
    deps.client_node = "node1";
    deps.connack_wait = connack_wait;
    deps.jitter = [] { return 0.0; };
    deps.log = [s = shared, lines = lines](const std::string& line) {
      std::lock_guard lock(s->mutex);
      lines->push_back(line);
    };
    bridge = std::make_unique<MqttBridge>(std::move(deps));
  }
  std::size_t count(const std::string& topic_part) {
    std::lock_guard lock(shared->mutex);
    return std::count_if(shared->published.begin(), shared->published.end(),
                         [&](const Message& m) { return m.topic.find(topic_part) != std::string::npos; });
  }
};

MqttSettings on(const std::string& broker) {
  MqttSettings s;
  s.enabled = true;
  s.broker = broker;
  s.state_interval_secs = 1;
  return s;
}

TEST(MqttBridge, PublishesAvailabilityConfigsAndStatesAndAgainAfterALostConnection) {
  BridgeRig rig;
  rig.bridge->apply(on("mqtt://ha@broker.local"), false);
  ASSERT_TRUE(eventually([&] { return rig.count("/state") >= 1; }));
  EXPECT_EQ(rig.bridge->status().state, BridgeState::Connected);
  EXPECT_EQ(rig.count("/config"), 31u);
  {
    std::lock_guard lock(rig.shared->mutex);
    EXPECT_EQ(rig.shared->published.front(), (Message{"palox/node1/availability", "online", true}));
    const auto& o = rig.shared->connects.front();
    EXPECT_EQ(o.user, "ha");
    EXPECT_EQ(o.password, "s3cret");
    EXPECT_EQ(o.will_topic, "palox/node1/availability");
    EXPECT_EQ(o.port, 1883);
    rig.shared->drop_next_loop = true;
  }
  ASSERT_TRUE(eventually([&] { return rig.count("/config") == 62u; }));
  EXPECT_EQ(rig.bridge->status().state, BridgeState::Connected);
  rig.bridge->stop();
  EXPECT_GE(rig.count("availability"), 3u);  // online, online, offline
  std::lock_guard lock(rig.shared->mutex);
  EXPECT_EQ(rig.shared->published.back(), (Message{"palox/node1/availability", "offline", true}));
}

// Between states a connected bridge sleeps: no wake-ups in short slices to look for a change,
// which wakes it instead, as a stop does.
TEST(MqttBridge, AQuietConnectionSleepsUntilItsNextStateAndAChangeOrAStopWakesIt) {
  BridgeRig rig;
  rig.shared->whole_waits = true;
  MqttSettings settings = on("mqtt://broker.local");
  settings.state_interval_secs = 30;
  rig.bridge->apply(settings, false);
  const auto states = [&] { return rig.bridge->status().states_published; };
  ASSERT_TRUE(eventually([&] { return states() == 1; }));
  int loops = 0;
  {
    std::lock_guard lock(rig.shared->mutex);
    loops = rig.shared->loops;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  {
    std::lock_guard lock(rig.shared->mutex);
    EXPECT_LE(rig.shared->loops - loops, 1) << "the bridge woke while it had nothing to do";
  }
  settings.discovery_prefix = "ha2";
  rig.bridge->apply(settings, false);
  ASSERT_TRUE(eventually([&] { return rig.count("ha2/") > 0; }, std::chrono::seconds(2)));
  ASSERT_TRUE(eventually([&] { return states() == 2; }));
  rig.bridge->stop();  // waits two seconds for the thread: a sleeping one would say nothing
  std::lock_guard lock(rig.shared->mutex);
  EXPECT_EQ(rig.shared->published.back(), (Message{"palox/node1/availability", "offline", true}));
}

// The back-off's times a twentieth of the program's: a broker that drops each connection at once
// is tried again after 50, 100, 200 … ms, not every 50 ms; once its connections stay up (here
// 300 ms), each drop is followed by the quickest try again.
TEST(MqttBridge, ADroppedConnectionIsTriedAgainAfterTheBackOffAndOneThatStayedUpAtOnce) {
  using std::chrono::milliseconds;
  BridgeRig rig(milliseconds(300), BackoffTimes{milliseconds(50), milliseconds(60000), milliseconds(300)});
  rig.shared->drop_after = milliseconds(0);
  rig.bridge->apply(on("mqtt://broker.local"), false);
  const auto connects = [&] {
    std::lock_guard lock(rig.shared->mutex);
    return rig.shared->connected_at;
  };
  ASSERT_TRUE(eventually([&] { return connects().size() >= 6; }, std::chrono::seconds(30)));
  std::this_thread::sleep_until(connects().front() + milliseconds(1000));
  const auto early = connects();
  // Tries at 0, 50, 150, 350 and 750 ms: five in the first second, fewer when the machine is slow.
  const auto first_second = [&](auto at) { return at - early.front() < milliseconds(1000); };
  EXPECT_LE(std::count_if(early.begin(), early.end(), first_second), 5);
  {
    std::lock_guard lock(rig.shared->mutex);
    rig.shared->drop_after = milliseconds(400);
  }
  // The next try, at 1.6 s or more, stays up; after it five more come at about 0.45 s each,
  // where a back-off that never starts again would take 51 s.
  const auto before = connects().size();
  EXPECT_TRUE(eventually([&] { return connects().size() >= before + 6; }, std::chrono::seconds(30)));
}

TEST(MqttBridge, ATerminalTheUserRenamesHasItsConfigsPublishedAgainUnderTheNewName) {
  BridgeRig rig;
  rig.bridge->apply(on("mqtt://broker.local"), false);
  ASSERT_TRUE(eventually([&] { return rig.count("/state") >= 1; }));
  EXPECT_EQ(rig.count("/config"), 31u);
  {
    std::lock_guard lock(rig.shared->mutex);
    *rig.name = "Van 2";
  }
  ASSERT_TRUE(eventually([&] { return rig.count("/config") == 62u; }));
  std::lock_guard lock(rig.shared->mutex);
  const auto last_config = std::find_if(rig.shared->published.rbegin(), rig.shared->published.rend(),
                                        [](const Message& m) { return m.topic.ends_with("/config"); });
  ASSERT_NE(last_config, rig.shared->published.rend());
  EXPECT_EQ(json::parse(last_config->payload)["device"]["name"], "Van 2");
}

TEST(MqttBridge, RefusedCredentialsAndASilentBrokerAreWordedAndTriedAgainLater) {
  BridgeRig rig;
  rig.shared->answers = {5, std::nullopt, 0};
  rig.bridge->apply(on("mqtt://ha@broker.local"), false);
  // The refusal is on show first; the time of the next try follows once the back-off is taken.
  ASSERT_TRUE(eventually([&] {
    const auto status = rig.bridge->status();
    return status.state == BridgeState::BadLogin && status.retry_at_ms > 0;
  }));
  ASSERT_TRUE(eventually([&] { return rig.bridge->status().state == BridgeState::Silent; }));
  EXPECT_EQ(rig.count("palox/"), 0u);  // nothing published to a broker that did not accept
  ASSERT_TRUE(eventually([&] { return rig.bridge->status().state == BridgeState::Connected; }));
  EXPECT_TRUE(eventually([&] { return rig.count("/state") >= 1; }));
}

// The panel asks every two seconds: a broker that stays silent must read as silent while it is
// tried again, not as "connecting" for most of the time.
TEST(MqttBridge, ATryAgainKeepsTheFailureOnShow) {
  BridgeRig rig;
  rig.shared->answers = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  rig.bridge->apply(on("mqtt://broker.local"), false);
  ASSERT_TRUE(eventually([&] { return rig.bridge->status().state == BridgeState::Silent; }));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(rig.bridge->status().state, BridgeState::Silent);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::lock_guard lock(rig.shared->mutex);
  EXPECT_GE(rig.shared->connects.size(), 2u);  // it was tried again meanwhile
}

// A TLS handshake that the broker was slow to start fails in the loop, not in the connect: it is
// still a broker that could not be reached, with the system's reason.
TEST(MqttBridge, AFailureBeforeTheBrokerAnswersIsWordedWithItsReason) {
  BridgeRig rig(std::chrono::seconds(5));
  rig.shared->answers = {std::nullopt, std::nullopt};
  {
    std::lock_guard lock(rig.shared->mutex);
    rig.shared->drop_next_loop = true;
    rig.shared->loop_error = "A TLS error occurred.";
  }
  rig.bridge->apply(on("mqtts://localhost:8883"), false);
  ASSERT_TRUE(eventually([&] { return rig.bridge->status().state == BridgeState::Unreachable; }));
  EXPECT_EQ(rig.bridge->status().detail, "A TLS error occurred.");
  rig.bridge->stop();
  std::lock_guard lock(rig.shared->mutex);
  EXPECT_NE(std::find(rig.lines->begin(), rig.lines->end(),
                      "[MQTT] Could not reach the broker mqtts://localhost:8883: A TLS error occurred."),
            rig.lines->end());
}

TEST(MqttBridge, OffAndABadAddressNeverConnect) {
  BridgeRig rig;
  MqttSettings off = on("mqtt://broker");
  off.enabled = false;
  rig.bridge->apply(off, false);
  ASSERT_TRUE(eventually([&] { return rig.bridge->status().state == BridgeState::Off; }));
  rig.bridge->apply(on("mqtt://user:pw@broker"), true);
  ASSERT_TRUE(eventually([&] { return rig.bridge->status().state == BridgeState::Invalid; }));
  EXPECT_TRUE(rig.bridge->status().from_command_line);
  std::lock_guard lock(rig.shared->mutex);
  EXPECT_TRUE(rig.shared->connects.empty());
}

}  // namespace
}  // namespace palox::mqtt
