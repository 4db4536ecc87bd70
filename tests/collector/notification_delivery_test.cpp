// The collector's threshold notification delivered through libnotify to a real notification
// daemon (dunst), run by notify_dunst.sh inside a private D-Bus session on Xvfb.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "collector/notifications.h"
#include "support/needs.h"

namespace palox::collector {
namespace {

std::string command_output(const char* command) {
  std::string out;
  if (FILE* p = ::popen(command, "r")) {
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), p)) out.append(buffer.data(), n);
    ::pclose(p);
  }
  return out;
}

TEST(NotificationDelivery, AHighLatencyAlertReachesTheDaemon) {
  PALOX_NEEDS(std::getenv("PALOX_DUNST_SESSION") != nullptr, "the notification daemon session of notify_dunst.sh");
  auto config = parse_notify_config(R"({"enabled":true,"latencyHigh":true,"latencyMs":150,
    "latencySustainSeconds":0,"latencyText":{"title":"High latency","body":"Latency at {value} ms"}})");
  ASSERT_TRUE(config) << config.error();
  ThresholdNotifications rules;
  std::string log;
  auto sink = [&log](std::string_view l) { log += std::string(l) + "\n"; };
  rules.configure(*config, sink);
  EXPECT_TRUE(rules.evaluate({0, 40, true}, 0).empty());
  EXPECT_TRUE(rules.evaluate({0, 181.6, true}, 1000).empty());
  auto due = rules.evaluate({0, 181.6, true}, 2000);
  ASSERT_EQ(due.size(), 1u);
  deliver_notifications(*collector_notifier(), due, sink);
  EXPECT_EQ(log, "[Notify] Threshold notifications enabled\n[Notify] Sent: High latency \u2014 Latency at 182 ms\n");
  // A shown notification enters the daemon's history once it is closed.
  const std::string history = command_output("sleep 0.3; dunstctl close-all; sleep 0.3; dunstctl history");
  EXPECT_NE(history.find("High latency"), std::string::npos) << history;
  EXPECT_NE(history.find("Latency at 182 ms"), std::string::npos) << history;
}

}  // namespace
}  // namespace palox::collector
