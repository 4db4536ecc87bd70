/*
 * Pins down the collector's small value-level contracts: clamped settings, status and live-sample
 * JSON, parsed ping targets and the glance sample ring. The tests need no loop, store or device.
 * Each builds its own value and compares the complete result, so a changed default, field order or
 * error phrase shows up here first.
 */
#include <gtest/gtest.h>

#include "collector/collector_state.h"
#include "shell/glance/glance_state.h"

namespace palox::collector {
namespace {

TEST(CollectorState, PollIntervalIsClamped) {
  // The accepted range is 500 to 5000 inclusive, so 501 passes unchanged while 0 rises to 500 and
  // 5001 falls to 5000.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 500}, {500, 500}, {501, 501}, {5000, 5000}, {5001, 5000}, {UINT64_MAX, 5000}};
  for (const auto& [in, want] : cases) EXPECT_EQ(clamp_poll_interval(in), want) << in;
}

TEST(CollectorState, StatusOfAFreshRecord) {
  CollectorState state;
  EXPECT_EQ(collector_status_json(state),
            R"({"deviceId":"","pollIntervalMs":1000,"running":false,"sessionId":null,"targetCount":0})");
}

TEST(PingTargets, ObjectAndArrayForms) {
  // Objects go by key and ignore unknown ones such as extra; arrays go by position and may stop
  // after the address. A null and an absent location both read as nullopt.
  auto targets = parse_ping_targets(R"( [{"key":"a","address":"1.1.1.1","location":null,"extra":1},
                                         ["b","8.8.8.8"], ["c","9.9.9.9","Here","DNS"]] )");
  ASSERT_TRUE(targets) << targets.error();
  ASSERT_EQ(targets->size(), 3u);
  EXPECT_EQ((*targets)[0], (PingTarget{"a", "1.1.1.1", std::nullopt, std::nullopt}));
  EXPECT_EQ((*targets)[1], (PingTarget{"b", "8.8.8.8", std::nullopt, std::nullopt}));
  EXPECT_EQ((*targets)[2], (PingTarget{"c", "9.9.9.9", "Here", "DNS"}));
  EXPECT_TRUE(parse_ping_targets("[]")->empty());
}

TEST(PingTargets, RefusesBadDocuments) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"key":"a"}])", "missing field `address`"},
      {R"([{"key":"a","address":1}])", "invalid type: integer `1`, expected a string"},
      {R"([{"key":"a","key":"b","address":"x"}])", "duplicate field `key`"},
      {R"({"key":"a"})", "expected a sequence"},
      {R"([] x)", "parse error"},
      {R"(nope)", "parse error"},
  };
  for (const auto& [text, want] : cases) {
    auto parsed = parse_ping_targets(text);
    ASSERT_FALSE(parsed) << text;
    // Matches a fragment, because the message may carry more text around it.
    EXPECT_NE(parsed.error().find(want), std::string::npos) << text << " -> " << parsed.error();
  }
}

TEST(GlanceState, FreshRecordAndRing) {
  glance::GlanceState g;
  EXPECT_TRUE(g.tray_title_enabled.load());
  EXPECT_FALSE(g.online.load());
  // Pushes t = 0 to 300 into a ring that keeps 300, so only t = 0 drops out.
  for (int i = 0; i < 301; ++i) g.samples.push_back({i, true});
  auto ring = g.samples.copy();
  ASSERT_EQ(ring.size(), 300u);
  EXPECT_EQ(ring.front().t, 1);
  EXPECT_EQ(ring.back().t, 300);
  EXPECT_EQ(glance::write_live_sample_json({5, false}),
            R"({"t":5,"online":false,"download":null,"upload":null,"latency":null,"dropRate":null,"obstruction":null,"power":null})");
}

}  // namespace
}  // namespace palox::collector
