// fetch_tle_data against a local fake of the satellite-data service on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/endless_server.h"
#include "online/tle/tle_fetch.h"
#include "online/tle/tle_http.h"

namespace palox::tle {
namespace {

using nlohmann::json;

// Ids run upward from 44000, so records_text(3) yields 44000, 44001 and 44002. The count is what
// most callers care about: 999 falls one short of the 1000 records a dataset needs, 1200 clears
// it.
std::string records_text(std::size_t count, int tag = 0) {
  json records = json::array();
  for (std::size_t i = 0; i < count; ++i) records.push_back({{"NORAD_CAT_ID", 44000 + i}, {"tag", tag}});
  return records.dump();
}

// Request handlers run on the server's threads while the test changes the answers from its own, so
// mutex_ guards the canned answers, the call counts and the two flags. The two download counters
// are atomic because they change outside that lock.
class FakeSatelliteService {
 public:
  FakeSatelliteService() {
    server_.Get("/starlink/metadata.json", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      user_agent_ = req.get_header_value("User-Agent");
      ++metadata_calls_;
      res.status = metadata_status_;
      res.set_content(metadata_body_, "application/json");
    });
    server_.Get("/starlink/current.json", [this](const httplib::Request&, httplib::Response& res) {
      // Counted on entry, before the wait and the delay, so two downloads that overlap are both in
      // the count while either is still being answered.
      const int now = ++downloads_running_;
      // Raises the maximum without a lock. A failed exchange reloads seen, so with now at 2 and
      // another thread having just stored 3, seen becomes 3 and the loop ends without lowering the
      // maximum.
      for (int seen = max_running_.load(); now > seen && !max_running_.compare_exchange_weak(seen, now);) {}
      std::string body;
      int status;
      std::chrono::milliseconds delay;
      {
        // The answer is copied under the lock and the delay is slept after it is released;
        // otherwise a slow download would block the other handlers and hide any overlap the
        // counters should see. The wait needs a unique_lock because it gives up the mutex while
        // sleeping, which lets stop() set its flag.
        std::unique_lock lock(mutex_);
        ++dataset_calls_;
        body = dataset_body_;
        status = dataset_status_;
        delay = dataset_delay_;
        // A held download answers only when the service stops, after any client's limit.
        released_.wait(lock, [&] { return !dataset_held_ || stopping_; });
      }
      if (delay > std::chrono::milliseconds::zero()) std::this_thread::sleep_for(delay);
      // Taken off before the handler returns, hence before the client has its answer. A client
      // that starts another download after this one cannot be mistaken for an overlapping one.
      --downloads_running_;
      res.status = status;
      res.set_content(body, "application/json");
    });
    // The system picks a free port, so test processes running side by side do not collide. Binding
    // comes before the thread starts, which means port_ is fixed by the time settings() reads it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeSatelliteService() { stop(); }
  // May be called by a test and again by the destructor; the second call returns because the
  // thread is no longer joinable. Held downloads are released before the join, since the server
  // waits for its running handlers and the join would otherwise hang.
  void stop() {
    if (!thread_.joinable()) return;
    {
      // Setting the flag under the mutex keeps a handler from checking it, missing the
      // notification and then going to sleep for good.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }
  // Still usable after stop(): the port number is kept, so the address then points to a port where
  // this service no longer listens.
  TleSettings settings() const {
    TleSettings s;
    s.base_url = "http://127.0.0.1:" + std::to_string(port_);
    s.metadata_timeout = std::chrono::seconds(5);
    s.dataset_timeout = std::chrono::seconds(5);
    return s;
  }
  void metadata(int status, std::string body) {
    std::lock_guard lock(mutex_);
    metadata_status_ = status;
    metadata_body_ = std::move(body);
  }
  // Leaving out the delay resets it to zero, so an earlier delay does not carry over.
  void dataset(int status, std::string body, std::chrono::milliseconds delay = {}) {
    std::lock_guard lock(mutex_);
    dataset_status_ = status;
    dataset_body_ = std::move(body);
    dataset_delay_ = delay;
  }
  void hold_dataset() {
    std::lock_guard lock(mutex_);
    dataset_held_ = true;
  }
  int dataset_calls() {
    std::lock_guard lock(mutex_);
    return dataset_calls_;
  }
  std::string user_agent() {
    std::lock_guard lock(mutex_);
    return user_agent_;
  }
  // Reads the atomic without locking, which also allows the method to be const, as mutex_ is not
  // mutable. The figure is final once the calling threads have been joined.
  int max_parallel_downloads() const { return max_running_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int metadata_status_ = 200;
  std::string metadata_body_ = R"({"newest_epoch":"2026-12-15T10:00:00Z","record_count":1200})";
  int dataset_status_ = 200;
  std::string dataset_body_ = records_text(1200);
  std::chrono::milliseconds dataset_delay_{0};
  std::condition_variable released_;
  bool dataset_held_ = false;
  bool stopping_ = false;
  int metadata_calls_ = 0;
  int dataset_calls_ = 0;
  std::string user_agent_;
  std::atomic<int> downloads_running_{0};
  std::atomic<int> max_running_{0};
};

class TleFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together give a directory of its own to each test, also when
    // several test processes run at once. It is removed first in case an earlier run left one
    // behind, and not created here, so a first download has to work without it.
    dir_ = std::filesystem::temp_directory_path() /
           ("palox-tle-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Time is passed in rather than read from the clock, so tests can compare fetchedAt exactly. The
  // log is cleared first, leaving lines_ with the lines of the latest call.
  std::expected<json, std::string> fetch(const TleSettings& settings, std::uint64_t now) {
    lines_.clear();
    auto get = make_curl_tle_get();
    // ASSERT_TRUE would not compile here, because it returns without a value and this method
    // returns one.
    EXPECT_TRUE(get);
    auto text = fetch_tle_data(dir_, now, settings, *get, [this](std::string_view l) {
      std::lock_guard lock(log_mutex_);
      lines_.emplace_back(l);
    });
    if (!text) return std::unexpected(text.error());
    // An answer that is not JSON makes parse throw, which GoogleTest reports as a failed test.
    return json::parse(*text);
  }
  // A missing file reads as empty text, which parse_tle_cache refuses, so the tests that parse the
  // result also notice a cache that was not written.
  std::string cache_text() const {
    std::ifstream in(dir_ / "tle-cache.json");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write_cache(const std::string& text) {
    std::filesystem::create_directories(dir_);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // fetch reads it.
    std::ofstream(dir_ / "tle-cache.json") << text;
  }
  std::vector<std::string> lines_without_urls() const {
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      auto colon = l.find(": http://");
      out.push_back(colon == std::string::npos ? l : l.substr(0, colon + 1) + " URL");
    }
    return out;
  }

  std::filesystem::path dir_;
  std::mutex log_mutex_;
  std::vector<std::string> lines_;
};

// Matches the service's default epoch, while its time, 1000, differs from the 9000 the tests pass
// as now, which shows whether the cache was refreshed. Key order and spacing are those of the
// cache writer, because tests compare the whole file text.
const std::string kCached =
    R"({"records":[1,2,3],"fetched_at":1000,"source":"palox","newest_epoch":"2026-12-15T10:00:00Z"})";

TEST_F(TleFetch, FreshDownloadFillsTheCache) {
  FakeSatelliteService service;
  auto answer = fetch(service.settings(), 5000);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["freshness"], "fresh");
  EXPECT_EQ((*answer)["fetchedAt"], 5000);
  EXPECT_EQ((*answer)["source"], "palox");
  EXPECT_EQ((*answer)["newestEpoch"], "2026-12-15T10:00:00Z");
  EXPECT_EQ((*answer)["records"].size(), 1200u);
  EXPECT_EQ(service.user_agent(), "Palox/1.0");
  const std::vector<std::string> want = {"[TLE] Checking metadata: URL", "[TLE] R2 newest_epoch=2026-12-15T10:00:00Z",
                                         "[TLE] Downloading full dataset: URL", "[TLE] Downloaded 1200 records"};
  EXPECT_EQ(lines_without_urls(), want);
  const auto cache = parse_tle_cache(cache_text());
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->fetched_at, 5000u);
  EXPECT_EQ(cache->newest_epoch, "2026-12-15T10:00:00Z");
  // A search limited to position 0 is a prefix test. It pins records as the first key, where a
  // default nlohmann object would sort fetched_at ahead of it.
  EXPECT_EQ(cache_text().rfind("{\"records\":[", 0), 0u);
}

TEST_F(TleFetch, UnchangedEpochAnswersFromTheCacheAndRefreshesIt) {
  FakeSatelliteService service;
  write_cache(kCached);
  auto answer = fetch(service.settings(), 9000);
  ASSERT_TRUE(answer) << answer.error();
  // dump() sorts the keys, so comparing the whole text is stable and also catches an additional or
  // missing key.
  EXPECT_EQ(answer->dump(),
            R"({"fetchedAt":9000,"freshness":"current","newestEpoch":"2026-12-15T10:00:00Z","records":[1,2,3],"source":"palox"})");
  EXPECT_EQ(service.dataset_calls(), 0);
  EXPECT_EQ(lines_.back(), "[TLE] Epoch unchanged (2026-12-15T10:00:00Z), data is current");
  // Only fetched_at moves, from 1000 to 9000; records and epoch are carried over.
  EXPECT_EQ(cache_text(),
            R"({"records":[1,2,3],"fetched_at":9000,"source":"palox","newest_epoch":"2026-12-15T10:00:00Z"})");
}

TEST_F(TleFetch, ChangedEpochDownloads) {
  FakeSatelliteService service;
  // The cached epoch is no date at all, yet it counts as changed simply because it differs from
  // the service's.
  write_cache(R"({"records":[1],"fetched_at":1000,"source":"palox","newest_epoch":"old"})");
  auto answer = fetch(service.settings(), 9000);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["freshness"], "fresh");
  EXPECT_NE(std::find(lines_.begin(), lines_.end(), "[TLE] Epoch changed: old -> 2026-12-15T10:00:00Z"), lines_.end());
}

TEST_F(TleFetch, ServiceDownAnswersFromTheCacheUntouched) {
  FakeSatelliteService service;
  const auto settings = service.settings();
  service.stop();
  write_cache(kCached);
  auto answer = fetch(settings, 9000);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["freshness"], "offline");
  // An offline answer keeps the time of the original download, unlike an unchanged epoch, which
  // moves it to now.
  EXPECT_EQ((*answer)["fetchedAt"], 1000);
  EXPECT_EQ((*answer)["newestEpoch"], "2026-12-15T10:00:00Z");
  // Must stop the test on failure, since the lines are indexed next. Three lines also mean that no
  // download was tried once the service proved unreachable.
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_EQ(lines_[1].rfind("[TLE] Metadata check failed: ", 0), 0u) << lines_[1];
  EXPECT_EQ(lines_[2], "[TLE] Network unavailable, returning cached data");
  EXPECT_EQ(cache_text(), kCached);
}

TEST_F(TleFetch, ServiceDownWithoutCacheIsTheMetadataError) {
  FakeSatelliteService service;
  const auto settings = service.settings();
  service.stop();
  auto answer = fetch(settings, 9000);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "TLE metadata fetch failed: [failure:unreachable]");
  EXPECT_EQ(lines_.size(), 2u);  // no download tried
  // The library's own text is in the log line beside it.
  EXPECT_GT(lines_[1].size(), std::string("[TLE] Metadata check failed: ").size()) << lines_[1];
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tle-cache.json"));
}

TEST_F(TleFetch, UnavailableServiceFallsBackToTheCache) {
  FakeSatelliteService service;
  // A 503 is still an answer, so the download is attempted as well; an unreachable service ends
  // the call after the metadata step. The cache is used once both have failed.
  service.metadata(503, "busy");
  service.dataset(503, "busy");
  write_cache(kCached);
  auto answer = fetch(service.settings(), 9000);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["freshness"], "offline");
  EXPECT_EQ((*answer)["fetchedAt"], 1000);
  const std::vector<std::string> want = {
      "[TLE] Checking metadata: URL", "[TLE] Metadata check failed: HTTP 503 Service Unavailable",
      "[TLE] Downloading full dataset: URL", "[TLE] Download failed: TLE HTTP 503 Service Unavailable",
      "[TLE] Returning cached data after download failure"};
  EXPECT_EQ(lines_without_urls(), want);
  EXPECT_EQ(cache_text(), kCached);
}

TEST_F(TleFetch, DownloadFailuresWithoutCache) {
  struct Case {
    int status;
    std::string body;
    std::string want_prefix;
  };
  // The last two bodies separate unreadable from too small: one has 1000 valid records followed by
  // stray text, the other is brackets nested 100 deep.
  const Case cases[] = {
      {503, "x", "TLE HTTP 503 Service Unavailable"},
      {599, "x", "TLE HTTP 599 <unknown status code>"},
      {200, records_text(999), "TLE dataset too small (999 records, expected >= 1000)"},
      {200, R"({"records":[]})", "TLE parse failed: "},
      {200, records_text(1000) + " x", "TLE parse failed: "},
      {200, std::string(100, '[') + std::string(100, ']'), "TLE parse failed: "},
  };
  for (const auto& c : cases) {
    FakeSatelliteService service;
    // Failed metadata does not end the call, so the error that comes out is the download's own.
    // With no cache written, nothing can stand in for it.
    service.metadata(404, "");
    service.dataset(c.status, c.body);
    auto answer = fetch(service.settings(), 9000);
    ASSERT_FALSE(answer) << c.want_prefix;
    EXPECT_EQ(answer.error().substr(0, c.want_prefix.size()), c.want_prefix);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "tle-cache.json"));
    if (c.want_prefix != "TLE parse failed: ") continue;
    // The parser's message goes to the log; the user reads what happened.
    EXPECT_EQ(answer.error(), "TLE parse failed: [failure:unreadable]");
    const auto unreadable = std::find_if(lines_.begin(), lines_.end(),
                                         [](const std::string& l) { return l.starts_with("[TLE] Dataset unreadable: "); });
    ASSERT_NE(unreadable, lines_.end()) << c.body.substr(0, 40);
    // Compares positions in the log: the parser's detail has to come before the line that sums up
    // the failure.
    EXPECT_LT(unreadable - lines_.begin(), std::find(lines_.begin(), lines_.end(), "[TLE] Download failed: " + answer.error()) -
                                               lines_.begin());
  }
}

// A dataset cut short, too large or not answered at all: the kind of failure after the step's
// prefix, curl's text in the log line beside it.
TEST_F(TleFetch, TransferFailuresInTheUsersWords) {
  struct Case {
    TransferFailure failure;
    std::string want;
  };
  // Status 200 marks transfers that broke off after an answer began, worded "download failed";
  // status 0 had no answer and is worded "fetch failed".
  const Case cases[] = {
      {{false, true, 200, "transfer closed with 999303 bytes remaining to read"},
       "TLE download failed: [failure:cut-off]"},
      {{false, true, 200, "answer larger than 33554432 bytes", true},
       "TLE download failed: [failure:too-large]"},
      {{false, false, 0, "Could not resolve host: example.invalid"},
       "TLE fetch failed: [failure:unreachable]"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    // Stands in for curl, so no connection is made. The 404 for metadata leads on to the dataset
    // request, which then fails with the case's error.
    const TleGet get = [&](const std::string& url, std::chrono::milliseconds) -> std::expected<TleResponse, TransferFailure> {
      if (url.ends_with("/metadata.json")) return TleResponse{404, ""};
      return std::unexpected(c.failure);
    };
    auto answer = fetch_tle_data(dir_, 9000, {"http://127.0.0.1:9"}, get, [&](std::string_view l) { lines.emplace_back(l); });
    ASSERT_FALSE(answer) << c.want;
    EXPECT_EQ(answer.error(), c.want);
    const std::vector<std::string> tail(lines.end() - 2, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"[TLE] Dataset transfer failed: " + c.failure.text,
                                               "[TLE] Download failed: " + c.want}));
  }
}

TEST_F(TleFetch, UnknownEpochGivesNoEpochAnywhere) {
  FakeSatelliteService service;
  // A number is not accepted as an epoch, so the service's epoch is unknown, as is the cached
  // null. Two unknown epochs do not count as unchanged: the data is downloaded again and no change
  // is logged.
  service.metadata(200, R"({"newest_epoch":7,"record_count":1})");
  write_cache(R"({"records":[1],"fetched_at":1000,"source":"palox","newest_epoch":null})");
  auto answer = fetch(service.settings(), 9000);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["freshness"], "fresh");
  EXPECT_FALSE(answer->contains("newestEpoch"));
  EXPECT_EQ(parse_tle_cache(cache_text())->newest_epoch, std::nullopt);
  for (const auto& l : lines_) EXPECT_EQ(l.find("Epoch changed"), std::string::npos);
}

TEST_F(TleFetch, DownloadTimeOutNamesTheLimit) {
  FakeSatelliteService service;
  service.hold_dataset();
  auto settings = service.settings();
  // Shortens the dataset limit alone, and the 1s in the error comes from it. The held answer
  // cannot arrive earlier, as it waits for the service to stop.
  settings.dataset_timeout = std::chrono::seconds(1);
  auto answer = fetch(settings, 9000);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "TLE download timed out after 1s");
}

TEST_F(TleFetch, OverlappingCallsLeaveACacheThatParses) {
  FakeSatelliteService service;
  // Without metadata no call can answer from a cache another has just written on the ground that
  // the epoch is unchanged.
  service.metadata(500, "");
  // The 150 ms delay gives the three calls time to overlap, so a maximum of 1 below shows that
  // downloads take turns.
  service.dataset(200, records_text(3000, 1), std::chrono::milliseconds(150));
  auto get = make_curl_tle_get();
  ASSERT_TRUE(get);
  std::vector<std::thread> calls;
  std::atomic<int> ok{0};
  for (int i = 0; i < 3; ++i)
    calls.emplace_back([&, i] {
      if (fetch_tle_data(dir_, 1000 + i, service.settings(), *get, [](std::string_view) {})) ++ok;
    });
  for (auto& t : calls) t.join();
  EXPECT_EQ(ok, 3);
  EXPECT_EQ(service.max_parallel_downloads(), 1);
  const auto cache = parse_tle_cache(cache_text());
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->records.size(), 3000u);
}

// A cache may be an object or an array in the order records, fetched_at, source, newest_epoch. The
// epoch may be null or absent and unknown keys are ignored, but a missing source, a negative time,
// a non-text epoch or trailing text rejects the whole file.
TEST(TleCacheFile, Forms) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"records":[],"fetched_at":1,"source":"palox","newest_epoch":null})", true},
      {R"({"records":[{}],"fetched_at":1,"source":"x","extra":true})", true},
      {R"([[1,2],5,"palox","e"])", true},
      {R"([[1,2],5,"palox"])", true},
      {R"({"records":[],"fetched_at":1})", false},
      {R"({"records":{},"fetched_at":1,"source":"palox"})", false},
      {R"({"records":[],"fetched_at":-1,"source":"palox"})", false},
      {R"({"records":[],"fetched_at":1,"source":"palox"} x)", false},
      {R"({"records":[],"fetched_at":1,"source":"palox","newest_epoch":3})", false},
      {"", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(parse_tle_cache(text).has_value(), ok) << text;
  auto array_form = parse_tle_cache(R"([[1,2],5,"palox","e"])");
  EXPECT_EQ(array_form->fetched_at, 5u);
  EXPECT_EQ(array_form->newest_epoch, "e");
}

// Metadata has the same two forms, but here both fields are required: the epoch must be text and
// the count must not be negative.
TEST(TleMetadataDocument, Forms) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"newest_epoch":"a","record_count":3,"more":1})", true}, {R"(["a",3])", true},
      {R"({"newest_epoch":"a"})", false}, {R"({"newest_epoch":"a","record_count":-3})", false},
      {R"({"newest_epoch":1,"record_count":3})", false}, {"nope", false}};
  for (const auto& [text, ok] : cases) EXPECT_EQ(parse_tle_metadata(text).has_value(), ok) << text;
}

TEST(TleStatusText, ReasonPhrases) {
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

TEST(TleSettingsAddress, OnlyHttpsOrLoopbackHttp) {
  const std::pair<const char*, std::string> cases[] = {
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"https://tle.example.test", "https://tle.example.test"},
      {"http://192.0.2.1", kDefaultSatelliteDataUrl},
      {"http://127.0.0.1@192.0.2.1", kDefaultSatelliteDataUrl},
      {"", kDefaultSatelliteDataUrl}};
  for (const auto& [value, want] : cases) {
    ::setenv("PALOX_SATELLITE_DATA_URL", value, 1);
    EXPECT_EQ(tle_settings([](std::string_view) {}).base_url, want) << value;
  }
  ::unsetenv("PALOX_SATELLITE_DATA_URL");
}

// An endless answer of the service stops at the limit as an answer that broke off.
TEST(TleHttp, AnEndlessAnswerStopsAtTheLimit) {
  testing::EndlessServer endless;
  auto get = make_curl_tle_get();
  ASSERT_TRUE(get);
  // The generous time limit leaves the size limit to end the transfer, which the error text below
  // confirms.
  auto answer = (*get)(endless.url() + "/starlink/current.json", std::chrono::seconds(30));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().answer_started);
  EXPECT_EQ(answer.error().text, "answer larger than " + std::to_string(kTleAnswerLimit) + " bytes");
  EXPECT_LT(testing::peak_rss_bytes(), 192u * 1024 * 1024);
}

}  // namespace
}  // namespace palox::tle
