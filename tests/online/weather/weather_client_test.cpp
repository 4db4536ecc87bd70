// The weather client against a local fake of the weather service on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "shell/commands/command_table.h"
#include "support/cut_short_server.h"
#include "support/endless_server.h"
#include "online/weather/weather_client.h"
#include "online/weather/weather_commands.h"

namespace palox::weather {
namespace {

class FakeWeatherService {
 public:
  FakeWeatherService() {
    auto answer = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      targets_.push_back(req.target);
      res.status = status_;
      res.set_content(body_, "application/json");
    };
    server_.Get("/data/2.5/weather", answer);
    server_.Get("/geo/1.0/direct", answer);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeWeatherService() {
    server_.stop();
    thread_.join();
  }
  WeatherSettings settings() const { return {"http://127.0.0.1:" + std::to_string(port_), std::chrono::seconds(5)}; }
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  std::string last_target() {
    std::lock_guard lock(mutex_);
    return targets_.empty() ? "" : targets_.back();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_ = R"({"main":{"temp":11.5}})";
  std::vector<std::string> targets_;
};

TEST(WeatherResponse, StatusDecides) {
  const std::tuple<std::uint16_t, const char*, std::string> cases[] = {
      {200, "{}", "{}"}, {204, "", ""}, {401, "{\"ok\":true}", "Invalid API key"},
      {429, "", "API error: 429"}, {500, "x", "API error: 500"}, {404, "", "API error: 404"}};
  for (const auto& [status, body, want] : cases) {
    auto r = check_weather_response(status, body);
    EXPECT_EQ(r ? *r : r.error(), want) << status;
  }
}

TEST(WeatherRequests, QueryTextsAsTheServiceReadsThem) {
  FakeWeatherService service;
  auto body = fetch_current_weather(10.0, -3.5, "k&y", service.settings());
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, R"({"main":{"temp":11.5}})");
  EXPECT_EQ(service.last_target(), "/data/2.5/weather?lat=10&lon=-3.5&appid=k%26y&units=metric");
  ASSERT_TRUE(fetch_current_weather(51.5074, -0.1278, "k", service.settings()));
  EXPECT_EQ(service.last_target(), "/data/2.5/weather?lat=51.5074&lon=-0.1278&appid=k&units=metric");
  service.answer(200, R"([{"name":"New York","lat":40.7,"lon":-74.0}])");  // a place search answers a list
  ASSERT_TRUE(geocode_location("New York", "k", service.settings()));
  EXPECT_EQ(service.last_target(), "/geo/1.0/direct?q=New+York&limit=1&appid=k");
}

// A 2xx whose body is not the service's document (a captive portal's page, an empty body, the
// wrong kind of JSON) is a read failure that names its kind, never a success.
TEST(WeatherRequests, ATwoHundredThatIsNotTheDocumentFailsToRead) {
  FakeWeatherService service;
  const std::string unreadable = "Failed to read response: [failure:unreadable]";
  for (const char* body : {"<html>portal</html>", "", "[1,2]", "\"text\"", "{\"main\":"}) {
    service.answer(200, body);
    auto weather = fetch_current_weather(1, 2, "k", service.settings());
    ASSERT_FALSE(weather) << body;
    EXPECT_EQ(weather.error(), unreadable) << body;
  }
  for (const char* body : {"<html>portal</html>", "", "{}", "{\"lat\":1}"}) {
    service.answer(200, body);
    auto place = geocode_location("x", "k", service.settings());
    ASSERT_FALSE(place) << body;
    EXPECT_EQ(place.error(), unreadable) << body;
  }
  // What the service does send passes unchanged, an empty place list included.
  service.answer(200, "[]");
  EXPECT_EQ(geocode_location("nowhere", "k", service.settings()).value_or("x"), "[]");
  service.answer(200, R"({"cod":200})");
  EXPECT_EQ(fetch_current_weather(1, 2, "k", service.settings()).value_or("x"), R"({"cod":200})");
}

TEST(WeatherKeyCheck, OnlyARefusedKeyIsAVerdict) {
  FakeWeatherService service;
  EXPECT_EQ(validate_weather_key("good", service.settings()), true);
  service.answer(401, R"({"cod":401})");
  EXPECT_EQ(validate_weather_key("bad", service.settings()), false);
  service.answer(500, "");
  EXPECT_EQ(validate_weather_key("good", service.settings()).error(), "API error: 500");

  // No service at all: an error, not "invalid key", and the key appears nowhere in it.
  WeatherSettings nowhere{"http://127.0.0.1:1", std::chrono::seconds(2)};
  auto offline = validate_weather_key("s3cr3t-key", nowhere);
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), "Request failed: [failure:unreachable]");
  EXPECT_EQ(offline.error().find("s3cr3t"), std::string::npos) << offline.error();
}

// The error names the kind of failure for the page to word; the library's text goes to the
// log, with the key blotted out.
TEST(WeatherRequests, FailureTextsForTheUserAndTheLibrarysTextWithoutTheKeyInTheLog) {
  HttpGet echo_url = [](const utils::HttpRequest& r) -> utils::HttpResult {
    return std::unexpected(utils::HttpError{false, 0, "could not reach " + r.url});
  };
  ::testing::internal::CaptureStderr();
  auto failed = fetch_current_weather(1, 2, "my key/1", {"http://h", std::chrono::seconds(1)}, echo_url);
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Request failed: [failure:unreachable]");
  EXPECT_TRUE(logged.starts_with("[Weather] Request failed: could not reach http://h/data/2.5/weather?")) << logged;
  EXPECT_EQ(logged.find("my+key"), std::string::npos) << logged;
  EXPECT_NE(logged.find("appid=[REDACTED]"), std::string::npos) << logged;
}

// An answer that breaks off is a read failure, whatever its status said, and never an empty
// success; with no answer at all the request itself failed.
TEST(WeatherRequests, ABodyThatBreaksOffFailsToRead) {
  for (int status : {200, 500}) {
    testing::CutShortServer cut(status);
    const WeatherSettings settings{cut.url(), std::chrono::seconds(5)};
    auto weather = fetch_current_weather(51.5, -0.12, "key", settings);
    ASSERT_FALSE(weather) << *weather;
    EXPECT_EQ(weather.error(), "Failed to read response: [failure:cut-off]");
    auto place = geocode_location("Lon don", "key", settings);
    ASSERT_FALSE(place) << *place;
    EXPECT_EQ(place.error(), "Failed to read response: [failure:cut-off]");
  }
}

// A 200 that is no weather document says nothing about the key; an endless answer stops at
// the limit with a read failure instead of growing the process.
TEST(WeatherKeyCheck, GarbageAndEndlessAnswersAreNoVerdict) {
  FakeWeatherService service;
  for (const char* garbage : {"<html>portal</html>", "[1,2]", "{\"cod\":200}", ""}) {
    service.answer(200, garbage);
    auto checked = validate_weather_key("good", service.settings());
    ASSERT_FALSE(checked) << garbage;
    EXPECT_EQ(checked.error(), "Failed to read response: [failure:unreadable]");
  }
  for (bool announce : {false, true}) {
    testing::EndlessServer endless(announce);
    const WeatherSettings settings{endless.url(), std::chrono::seconds(20)};
    auto weather = fetch_current_weather(51.5, -0.12, "key", settings);
    ASSERT_FALSE(weather);
    EXPECT_EQ(weather.error(), "Failed to read response: [failure:too-large]");
    auto place = geocode_location("x", "key", settings);
    ASSERT_FALSE(place);
    EXPECT_EQ(place.error(), weather.error());
  }
  EXPECT_LT(testing::peak_rss_bytes(), 128u * 1024 * 1024);
}

// The commands as the page calls them: the key check resolves true or false only for a verdict
// about the key and is rejected with the failure text otherwise, so the page can tell them apart.
TEST(WeatherCommands, KeyCheckVerdictOrFailureText) {
  FakeWeatherService service;
  setenv("PALOX_WEATHER_BASE_URL", service.settings().base_url.c_str(), 1);
  commands::CommandRegistry registry;
  register_weather_commands(registry, commands::Services{});
  const auto call = [&](const char* name, std::vector<std::optional<commands::Json>> values) {
    const auto* spec = commands::find_command(name);
    EXPECT_NE(spec, nullptr) << name;
    return (*registry.body(name))(commands::CommandArgs(*spec, std::move(values)), {});
  };
  auto valid = call("validate_weather_key", {commands::Json("good")});
  ASSERT_TRUE(valid);
  EXPECT_EQ(*valid, commands::Json(true));
  service.answer(401, "{}");
  auto refused = call("validate_weather_key", {commands::Json("bad")});
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, commands::Json(false));
  auto fetch = call("fetch_weather", {commands::Json(1.5), commands::Json(2.5), commands::Json("bad")});
  ASSERT_FALSE(fetch);
  EXPECT_EQ(fetch.error(), "Invalid API key");

  setenv("PALOX_WEATHER_BASE_URL", "http://127.0.0.1:1", 1);
  auto offline = call("validate_weather_key", {commands::Json("s3cr3t-key")});
  unsetenv("PALOX_WEATHER_BASE_URL");
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), "Request failed: [failure:unreachable]");
  EXPECT_EQ(offline.error().find("s3cr3t"), std::string::npos) << offline.error();
}

TEST(CoordinateText, ShortestPlainDecimal) {
  const std::pair<double, const char*> cases[] = {
      {51.5074, "51.5074"}, {-0.1278, "-0.1278"}, {10.0, "10"}, {0.00001, "0.00001"}, {-180, "-180"}};
  for (const auto& [v, want] : cases) EXPECT_EQ(coordinate_text(v), want) << v;
}

}  // namespace
}  // namespace palox::weather
