// The card's public-IP refresh as the collector schedules it: a local fake service that
// fails first, the collector's loop on a fake clock.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <thread>

#include "collector/collector/fakes.h"
#include "shell/glance/glance_public_ip.h"
#include "shell/glance/glance_window.h"
#include "network_tools/public_ip/public_ip.h"
#include "shell/core/fake_shell.h"

namespace palox::glance {
namespace {

using namespace std::chrono_literals;

// GET /json: 500 for the first `failures` requests, then an address.
class FakeIpService {
 public:
  explicit FakeIpService(int failures) : failures_(failures) {
    server_.Get("/json", [this](const httplib::Request&, httplib::Response& res) {
      if (hits_.fetch_add(1) < failures_) {
        res.status = 500;
        res.set_content("busy", "text/plain");
        return;
      }
      res.set_content(R"({"ip":"198.51.100.4","country":"GB"})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeIpService() {
    server_.stop();
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int hits() const { return hits_.load(); }

 private:
  int failures_;
  std::atomic<int> hits_{0};
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

PublicIpLookup lookup_at(std::string base_url) {
  return [base_url]() -> std::expected<std::string, std::string> {
    auto info = public_ip::fetch_public_ip_info({base_url, std::chrono::milliseconds(3000)});
    if (!info) return std::unexpected(info.error());
    return info->ip;
  };
}

TEST(GlancePublicIp, AFailedLookupIsRetriedAfterAMinuteNotAtEveryReading) {
  FakeIpService service(1);
  collector::CollectorState state;
  GlanceState glance;
  collector::testing::LoopHarness h{state, glance};
  h.devices.answers[{collector::Device::Dish, "get_status"}] =
      std::string(R"({"dishGetStatus":{"deviceInfo":{"id":"ut-1"},"downlinkThroughputBps":1000000}})");
  shell::FakeShell shell{{"main"}};
  ASSERT_TRUE(shell.create_window(glance_window_spec()));
  auto app = std::make_shared<shell::ShellRef>();
  app->set(&shell);
  state.app_handle.set(app);
  glance.glance_events_enabled = true;
  std::vector<std::string> log;
  PublicIpRefreshEnv env{lookup_at(service.base_url()), [&] { return h.clock.now(); },
                         [&](std::string_view l) { log.emplace_back(l); }};
  // Run where the collector starts it, on the collector's own thread here.
  glance.refresh_public_ip_hook.set([&](const AppHandle& handle) { refresh_glance_public_ip(glance, handle, env); });

  h.ticks_for(1000ms);  // the first reading: the lookup fails
  ASSERT_EQ(service.hits(), 1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("[Glance] Public IP lookup failed: ")) << log[0];
  EXPECT_FALSE(glance.public_ip.get());
  EXPECT_FALSE(glance.public_ip_in_flight.load());

  h.ticks_for(58'900ms);  // a reading every second, none of them retries
  EXPECT_EQ(service.hits(), 1);
  h.ticks_for(1'100ms);  // 60 s after the failure
  EXPECT_EQ(service.hits(), 2);
  EXPECT_EQ(glance.public_ip.get(), "198.51.100.4");
  const auto events = shell.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().window, "glance");
  EXPECT_EQ(events.back().event, "glance:public-ip");
  EXPECT_EQ(events.back().payload, "198.51.100.4");

  h.ticks_for(120'000ms);  // a success holds for the whole period
  EXPECT_EQ(service.hits(), 2);
  app->set(nullptr);
}

TEST(GlancePublicIp, AFailureOnAYoungClockStillWaitsTheRetryInterval) {
  // The collector's rule: due once 900 s have passed since the last attempt.
  const auto due_at = [](const GlanceState& g, Instant now) {
    const auto last = g.public_ip_fetched_at.get();
    return !last || now - *last >= kPublicIpPeriod;
  };
  for (const auto age : {0s, 10s, 839s, 840s, 5000s}) {
    SCOPED_TRACE(age.count());
    GlanceState g;
    g.public_ip_in_flight = true;
    g.public_ip.set("192.0.2.1");
    const Instant failed_at = Instant(age);
    PublicIpRefreshEnv env{[]() -> std::expected<std::string, std::string> { return std::unexpected(std::string("offline")); },
                           [&] { return failed_at; }, [](std::string_view) {}};
    refresh_glance_public_ip(g, nullptr, env);
    EXPECT_FALSE(g.public_ip_in_flight.load());
    EXPECT_EQ(g.public_ip.get(), "192.0.2.1");  // the previous address stays
    EXPECT_FALSE(due_at(g, failed_at + 59s));
    EXPECT_TRUE(due_at(g, failed_at + 60s));
  }
}

}  // namespace
}  // namespace palox::glance
