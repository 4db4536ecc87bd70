/*
 * Exercises the threshold notifications at three levels: the rules as a function of config, state,
 * sample and time; the reader of their JSON config; and the whole loop with fake devices, shell
 * and notifier. The rules keep their episodes, confirm times and cooldowns in a NotifyState that
 * has to be carried from one sample to the next, in time order. In the loop tests a scripted dish
 * answer becomes a sample at each poll, the configured rules judge it, and what they return ends
 * up in the fake notifier's list.
 */
#include <gtest/gtest.h>

#include "collector/fakes.h"
#include "collector/notifications.h"
#include "shell/core/fake_shell.h"

namespace palox::collector {
namespace {

using namespace std::chrono_literals;

// Switches on the connectivity, obstruction and latency rules with no sustain time, and leaves
// slow download and the cooldowns at their defaults. Tests switch off or tighten what they need.
NotifyConfig config_all() {
  NotifyConfig c;
  c.enabled = c.connectivity_offline = c.connectivity_online = c.obstruction_high = c.latency_high = true;
  c.obstruction_percent = 10;
  c.obstruction_sustain_seconds = 0;
  c.latency_ms = 150;
  c.latency_sustain_seconds = 0;
  c.online_confirm_seconds = 5;
  // The placeholder in the two connectivity texts is there to show that it is replaced by nothing,
  // as these events have no figure.
  c.offline_text = {"Connection lost", "Dish offline{value}"};
  c.online_text = {"Connection restored", "Dish back online{value}"};
  c.obstruction_text = {"High obstruction", "Obstruction at {value}"};
  // Uses the placeholder twice because each occurrence has to be replaced.
  c.latency_text = {"High latency", "Latency at {value} ms ({value})"};
  return c;
}

struct Step {
  std::int64_t at_s;
  NotifySample sample;
  std::vector<std::string> titles;  // shown at this step
};

// Plays one script against a single fresh state, so every step depends on those before it. The
// full title list is compared, which makes an empty list an assertion that nothing is shown.
void run_steps(const NotifyConfig& c, const std::vector<Step>& steps, const char* name) {
  NotifyState state;
  for (const auto& step : steps) {
    std::vector<std::string> titles;
    // Scripts count in seconds, the rules in milliseconds.
    for (const auto& n : step_notifications(c, state, step.sample, step.at_s * 1000)) titles.push_back(n.title);
    EXPECT_EQ(titles, step.titles) << name << " at " << step.at_s << " s";
  }
}

// The fields are obstruction in percent, latency in milliseconds and online. The optional download
// figure is left out.
constexpr NotifySample kUp{0, 20, true};
constexpr NotifySample kDown{0, 0, false};

TEST(ThresholdRules, ConnectivityTransitions) {
  NotifyConfig c = config_all();
  c.obstruction_high = c.latency_high = false;
  // A first sample that is offline is no loss, so nothing is shown. Online starts at 1 s and is
  // confirmed 5 s later, at 6 s.
  run_steps(c, {{0, kDown, {}}, {1, kUp, {}}, {3, kUp, {}}, {6, kUp, {"Connection restored"}}, {7, kUp, {}}},
            "first offline, then confirmed online");
  // The return at 2 s lasts only one second and is never announced, yet the next loss alerts at
  // once: only the way back online waits.
  run_steps(c, {{0, kUp, {}}, {1, kDown, {"Connection lost"}}, {2, kUp, {}}, {3, kDown, {"Connection lost"}},
                {4, kDown, {}}},
            "flapping before the confirm time");
  c.online_confirm_seconds = 0;
  // The first online sample merely starts the confirm time, so even a time of 0 takes a second
  // one.
  run_steps(c, {{0, kUp, {}}, {1, kDown, {"Connection lost"}}, {2, kUp, {}}, {3, kUp, {"Connection restored"}}},
            "no confirm time: the second online sample");
}

TEST(ThresholdRules, MetricEpisodesSustainAndCooldown) {
  NotifyConfig c = config_all();
  c.connectivity_offline = c.connectivity_online = false;
  c.latency_sustain_seconds = 120;
  c.latency_cooldown_minutes = 30;
  // The threshold itself counts as high: 150 opens an episode and 149.9 ends it.
  const NotifySample high{0, 150, true}, low{0, 149.9, true};
  // The first episode alerts at 120 s, and the low sample at 200 s ends it. The second has lasted
  // its 120 s by 840 s but is held until the 30 minutes from the first alert are over, at 120 +
  // 1800 = 1920 s.
  run_steps(c,
            {{0, high, {}},
             {60, high, {}},
             {120, high, {"High latency"}},
             {121, high, {}},
             {200, low, {}},
             // A second episode 10 minutes after the alert waits for the cooldown.
             {720, high, {}},
             {1000, high, {}},
             {1919, high, {}},
             {1920, high, {"High latency"}}},
            "latency");
  c.latency_sustain_seconds = 0;
  c.latency_cooldown_minutes = 0;
  // With a sustain time of 0 the first high sample opens the episode and the second alerts. After
  // the offline sample the same two steps are needed again.
  run_steps(c, {{0, high, {}}, {1, high, {"High latency"}}, {2, kDown, {}}, {3, high, {}}, {4, high, {"High latency"}}},
            "sustain 0; an offline sample ends the episode");
}

TEST(ThresholdRules, TextsAndSuppression) {
  NotifyConfig c = config_all();
  NotifyState state;
  step_notifications(c, state, kUp, 0);
  // Opens both metric episodes without showing anything; the next sample a second later raises the
  // alerts.
  step_notifications(c, state, {12.5, 180.4, true}, 1000);
  auto shown = step_notifications(c, state, {12.5, 180.4, true}, 2000);
  // Both rules fire on one sample, and obstruction comes before latency in the result.
  ASSERT_EQ(shown.size(), 2u);
  // 12.5 is rounded to 13, and the percent sign comes with the value, not from the configured
  // text.
  EXPECT_EQ(shown[0], (Notification{"High obstruction", "Obstruction at 13%"}));
  EXPECT_EQ(shown[1], (Notification{"High latency", "Latency at 180 ms (180)"}));
  EXPECT_EQ(step_notifications(c, state, kDown, 3000), (std::vector<Notification>{{"Connection lost", "Dish offline"}}));

  // Suppressed: nothing shown, but the episode and the cooldown are used up.
  c.only_when_inactive = c.window_active = true;
  c.latency_cooldown_minutes = 30;
  NotifyState quiet;
  step_notifications(c, quiet, kUp, 0);
  step_notifications(c, quiet, {0, 200, true}, 1000);
  EXPECT_TRUE(step_notifications(c, quiet, {0, 200, true}, 2000).empty());
  // Suppression happens after the rule has fired, so closing the window later does not bring up an
  // alert for the same episode.
  EXPECT_TRUE(quiet.latency_alerted);
  EXPECT_EQ(quiet.latency_last_sent, 2000);

  // Disabled: the state keeps its values.
  c.enabled = false;
  const NotifyState before = quiet;
  // An offline sample would normally change the connectivity, so an unchanged value shows that a
  // disabled config leaves the state alone.
  EXPECT_TRUE(step_notifications(c, quiet, kDown, 5000).empty());
  EXPECT_EQ(quiet.connectivity, before.connectivity);
}

// A slow download is an episode below the threshold: it alerts once it has lasted its sustain
// time, ends at the first sample at or over the threshold, and a sample without a download
// figure is no slow sample.
TEST(ThresholdRules, SlowDownloadBelowTheThresholdForItsSustainTime) {
  NotifyConfig c;
  c.enabled = c.download_slow = true;
  c.download_mbps = 10;
  c.download_sustain_seconds = 60;
  c.download_cooldown_minutes = 30;
  c.download_text = {"Slow download speed", "Download at {value} Mbps"};
  // The fast sample lies exactly on the threshold of 10, which already counts as fast enough.
  const NotifySample slow{0, 20, true, 2.46}, fast{0, 20, true, 10}, none{0, 20, true};
  // The second episode starts at 80 s and would be 60 s old at 140 s, but that sample has no
  // download figure. Slow samples from 141 s on are long enough by 201 s, yet the cooldown holds
  // them until 60 + 1800 = 1860 s.
  run_steps(c,
            {{0, slow, {}},
             {59, slow, {}},
             {60, slow, {"Slow download speed"}},
             {61, slow, {}},
             {70, fast, {}},
             {80, slow, {}},
             {140, none, {}},
             {141, slow, {}},
             {201, slow, {}},
             // The cooldown of 30 minutes from the alert at 60 s.
             {1859, slow, {}},
             {1860, slow, {"Slow download speed"}}},
            "download");
  NotifyState state;
  step_notifications(c, state, slow, 0);
  // Download keeps one decimal, so 2.46 reads 2.5, whereas latency and obstruction are shown as
  // whole numbers.
  EXPECT_EQ(step_notifications(c, state, slow, 60'000), (std::vector<Notification>{{"Slow download speed", "Download at 2.5 Mbps"}}));
  // The offline sample at 30 s discards the time gathered so far. The sustain time counts again
  // from 40 s, so 99 s is still too early and 100 s alerts.
  run_steps(c, {{0, slow, {}}, {30, kDown, {}}, {40, slow, {}}, {99, slow, {}}, {100, slow, {"Slow download speed"}}},
            "an offline sample ends the episode");
  c.download_slow = false;
  run_steps(c, {{0, slow, {}}, {100, slow, {}}}, "not watched");
}

TEST(ThresholdRules, ValueTexts) {
  // Halves round away from zero in both directions, and a value too large for a 64-bit integer
  // stops at its maximum.
  const std::pair<double, const char*> cases[] = {{12.5, "13"}, {180.4, "180"}, {-2.5, "-3"}, {0.49, "0"},
                                                  {1e300, "9223372036854775807"}};
  for (const auto& [v, want] : cases) EXPECT_EQ(notify_value_text(v), want) << v;
}

TEST(NotifyConfigReader, FormsDefaultsAndErrors) {
  // Covers both forms of a text, an object and a title-body pair, along with an unknown key that
  // is ignored. Keys that are absent keep their defaults.
  auto c = parse_notify_config(R"({"enabled":true,"latencyMs":150,"latencySustainSeconds":120,
    "latencyText":{"title":"T","body":"B"},"offlineText":["o","b"],"other":1})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(c->enabled);
  EXPECT_FALSE(c->only_when_inactive);
  EXPECT_EQ(c->latency_sustain_seconds, 120u);
  EXPECT_EQ(c->latency_text, (NotifyStrings{"T", "B"}));
  EXPECT_EQ(c->offline_text, (NotifyStrings{"o", "b"}));
  // The config may also be an array read by position, with only_when_inactive second. A short
  // array leaves the remaining fields at their defaults.
  auto array = parse_notify_config("[true, true]");
  ASSERT_TRUE(array);
  EXPECT_TRUE(array->only_when_inactive);
  auto download = parse_notify_config(R"({"downloadSlow":true,"downloadMbps":7.5,"downloadSustainSeconds":60,
    "downloadCooldownMinutes":30,"downloadText":{"title":"Slow","body":"{value} Mbps"}})");
  ASSERT_TRUE(download) << download.error();
  EXPECT_TRUE(download->download_slow);
  EXPECT_EQ(download->download_mbps, 7.5);
  EXPECT_EQ(download->download_sustain_seconds, 60u);
  EXPECT_EQ(download->download_cooldown_minutes, 30u);
  EXPECT_EQ(download->download_text, (NotifyStrings{"Slow", "{value} Mbps"}));

  const std::pair<const char*, const char*> bad[] = {
      {R"({"enabled":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"latencySustainSeconds":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"enabled":true,"enabled":false})", "duplicate field `enabled`"},
      {R"({"enabled":tru})", "parse error"},
  };
  for (const auto& [text, want] : bad) {
    auto r = parse_notify_config(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().find(want), std::string::npos) << r.error();
  }
}

// The loop with a shell whose windows exist, so that it evaluates the notifications.
struct LoopWithWindows {
  // The body runs after all members are built, so it can use the shell and the ref declared
  // further down.
  LoopWithWindows() {
    ref->set(&shell);
    state.app_handle.set(ref);
  }
  // The harness is built from references to the state and the glance record, so both have to be
  // declared before it.
  CollectorState state;
  glance::GlanceState glance;
  shell::FakeShell shell{{"main", "glance"}};
  testing::LoopHarness h{state, glance};
  std::shared_ptr<shell::ShellRef> ref = std::make_shared<shell::ShellRef>();
};

TEST(ThresholdNotificationsInTheLoop, HighLatencyFiresOnceAfterItsSustainTime) {
  LoopWithWindows w;
  auto& h = w.h;
  auto high = R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1"},"popPingLatencyMs":300}})";
  auto low = R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1"},"popPingLatencyMs":30}})";
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(high);
  NotifyConfig c = config_all();
  c.latency_sustain_seconds = 10;
  h.notifications.configure(c, [](std::string_view) {});

  h.ticks_for(10'000ms);  // polls at 1..10 s: the episode began at 1 s
  EXPECT_TRUE(h.notifier->shown.empty());
  // The poll at 11 s is the first one 10 s after the episode began.
  h.ticks_for(1000ms);
  ASSERT_EQ(h.notifier->shown.size(), 1u);
  EXPECT_EQ(h.notifier->shown[0], (Notification{"High latency", "Latency at 300 ms (300)"}));
  EXPECT_NE(h.log.find("[Notify] Sent: High latency \u2014 Latency at 300 ms (300)\n"), std::string::npos) << h.log;
  h.ticks_for(30'000ms);
  EXPECT_EQ(h.notifier->shown.size(), 1u);  // not again within the episode

  // A single low answer ends the episode; without it the high latency would go on as the episode
  // already alerted.
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(low);
  h.ticks_for(1000ms);
  h.devices.answers[{Device::Dish, "get_status"}] = std::string(high);
  // The fake notifier also lists a notification whose delivery it fails, so the count below rises
  // to 2 while the log reports the error.
  h.notifier->fail = "ServiceUnknown";
  // High polls resume at 43 s on the test's clock, so the alert is due at 53 s, within these
  // twelve seconds.
  h.ticks_for(12'000ms);
  EXPECT_EQ(h.notifier->shown.size(), 2u);  // a new episode alerts again
  EXPECT_NE(h.log.find("[Notify] Delivery failed: ServiceUnknown\n"), std::string::npos) << h.log;

  // Offline at the third failed poll: one offline notification.
  h.devices.answers.erase({Device::Dish, "get_status"});
  h.ticks_for(3000ms);
  ASSERT_EQ(h.notifier->shown.size(), 3u);
  EXPECT_EQ(h.notifier->shown[2].title, "Connection lost");
}

// The dish's download below the threshold for a minute of polls gives one notification,
// delivered through the collector's notifier.
TEST(ThresholdNotificationsInTheLoop, ADownloadBelowItsThresholdForAMinuteNotifiesOnce) {
  LoopWithWindows w;
  auto& h = w.h;
  NotifyConfig c;
  c.enabled = c.download_slow = true;
  c.download_mbps = 10;
  c.download_sustain_seconds = 60;
  c.download_text = {"Slow download speed", "Download at {value} Mbps"};
  h.notifications.configure(c, [](std::string_view) {});
  // The dish reports bits per second: 3'200'000 becomes 3.2 Mbps, under the threshold of 10.
  h.devices.answers[{Device::Dish, "get_status"}] =
      std::string(R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1"},"downlinkThroughputBps":3200000}})");

  h.ticks_for(60'000ms);  // polls at 1..60 s: the episode began at 1 s
  EXPECT_TRUE(h.notifier->shown.empty());
  h.ticks_for(1000ms);
  ASSERT_EQ(h.notifier->shown.size(), 1u);
  EXPECT_EQ(h.notifier->shown[0], (Notification{"Slow download speed", "Download at 3.2 Mbps"}));
  // Two more minutes of slow polls belong to the same episode, which has already alerted.
  h.ticks_for(120'000ms);
  EXPECT_EQ(h.notifier->shown.size(), 1u);
}

TEST(ThresholdNotificationsInTheLoop, ATerminalChangeEndsTheMetricEpisodes) {
  LoopWithWindows w;
  auto& h = w.h;
  NotifyConfig c = config_all();
  // Long enough that a second alert within seconds can only come from cleared cooldown state.
  c.latency_cooldown_minutes = 60;
  h.notifications.configure(c, [](std::string_view) {});
  h.devices.answers[{Device::Dish, "get_status"}] =
      std::string(R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1"},"popPingLatencyMs":300}})");
  // Two polls are enough with a sustain time of 0: the first opens the episode, the second alerts.
  h.ticks_for(2000ms);
  ASSERT_EQ(h.notifier->shown.size(), 1u);
  h.devices.answers[{Device::Dish, "get_status"}] =
      std::string(R"({"dishGetStatus":{"deviceInfo":{"id":"ut-2"},"popPingLatencyMs":300}})");
  h.ticks_for(2000ms);
  // The new terminal's episode alerts although the old one's cooldown still runs.
  EXPECT_EQ(h.notifier->shown.size(), 2u);
  // The change of terminal clears the metric episodes but not the connectivity, so the switch does
  // not count as a loss or a return.
  EXPECT_EQ(h.notifications.state().connectivity, Connectivity::Online);
}

}  // namespace
}  // namespace palox::collector
