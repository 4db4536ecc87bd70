/*
 * Checks the three decisions taken before anything is downloaded: what a feed body offers, whether
 * its version is newer than the running one, and whether an address may be fetched at all. Each
 * test walks a table of cases through one function and names the failing row in its message. The
 * functions are called directly on strings, so no server or file is involved.
 */
#include "shell/updater/feed.h"

#include <gtest/gtest.h>

namespace palox::updater {
namespace {

// An answer that is not a release document names its kind for the page.
const std::string kUnreadable = std::string(kInvalidReleaseText) + " [failure:unreadable]";

TEST(UpdateFeed, Reading) {
  // The order is a preference: the "platform deb" row holds both keys and must give the URL of the
  // first, while "second key" holds just the later one and falls back to it.
  const std::vector<std::string> keys = {"linux-x86_64-deb", "linux-x86_64"};
  struct Case {
    const char* name;
    std::string body;
    std::string error;  // empty: read
    std::string url;
  };
  const std::vector<Case> cases = {
      {"platform deb", R"({"version":"1.0.15","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{
         "windows-x86_64":{"url":"https://x/w.msi","signature":"s"},
         "linux-x86_64-deb":{"url":"https://x/p.deb","signature":"s"},"linux-x86_64":{"url":"https://x/other","signature":"s"}}})",
       "", "https://x/p.deb"},
      {"second key", R"({"version":"1.0.15","platforms":{"linux-x86_64":{"url":"https://x/p2","signature":"s"}}})", "",
       "https://x/p2"},
      {"top level", R"({"version":"v2.0.0","url":"https://x/t.deb","signature":"s"})", "", "https://x/t.deb"},
      {"no key of ours", R"({"version":"1.0.15","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "None of the fallback platforms `[linux-x86_64-deb, linux-x86_64]` were found in the response `platforms` object", ""},
      {"no url", R"({"version":"1.0.15","platforms":{"linux-x86_64":{"signature":"s"}}})",
       "the `url` field was not set on the updater response", ""},
      {"no signature", R"({"version":"1.0.15","url":"https://x/t.deb"})",
       "the `signature` field was not set on the updater response", ""},
      {"no version", R"({"url":"https://x/t.deb","signature":"s"})", kUnreadable, ""},
      {"bad version", R"({"version":"latest","url":"https://x/t.deb","signature":"s"})", kUnreadable, ""},
      {"not json", "<html>", kUnreadable, ""},
      {"array", "[1]", kUnreadable, ""},
  };
  // An empty error marks a row that must be read; the other rows must fail with exactly the given
  // text, so a change of wording in read_feed breaks them.
  for (const Case& c : cases) {
    auto got = read_feed(c.body, keys);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      EXPECT_EQ(got->url, c.url) << c.name;
      EXPECT_EQ(got->signature, "s") << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), c.error) << c.name;
    }
  }
  // The first row carries notes and a date, so the optional fields are checked on it; keep it
  // first. The result is used without a check because the loop has already asserted that this body
  // reads.
  auto full = read_feed(cases[0].body, keys);
  EXPECT_EQ(full->notes, "n");
  EXPECT_EQ(full->date, "2026-01-01T00:00:00Z");
  EXPECT_EQ(full->version, "1.0.15");
}

TEST(UpdateFeed, VersionOrder) {
  struct Case {
    const char* offered;
    const char* running;
    bool newer;
  };
  // Parts compare as numbers, so 1.0.100 beats 1.0.99 although it sorts lower as text. A
  // pre-release ranks below its own release but above an earlier one: 1.0.14-beta.1 is not newer
  // than 1.0.14, 1.0.15-beta.1 is. Within pre-releases rc.10 beats rc.9, and a word such as rc
  // ranks above a bare number. A leading v and the build part after + do not count.
  const std::vector<Case> cases = {
      {"1.0.15", "1.0.14", true},   {"1.0.14", "1.0.14", false}, {"1.0.13", "1.0.14", false},
      {"1.0.100", "1.0.99", true},  {"2.0.0", "1.9.9", true},    {"1.1.0", "1.0.99", true},
      {"v1.0.15", "1.0.14", true},  {"1.0.15-beta.1", "1.0.14", true}, {"1.0.14-beta.1", "1.0.14", false},
      {"1.0.14", "1.0.14-rc.1", true}, {"1.0.14-rc.2", "1.0.14-rc.1", true}, {"1.0.14-rc.10", "1.0.14-rc.9", true},
      {"1.0.14-rc.1", "1.0.14-1", true}, {"1.0.14+build5", "1.0.14", false},
  };
  for (const Case& c : cases) {
    auto got = is_newer(c.offered, c.running);
    ASSERT_TRUE(got) << c.offered;
    EXPECT_EQ(*got, c.newer) << c.offered << " vs " << c.running;
  }
  // This tests that no answer comes back at all, not that the answer is "not newer": a missing
  // part, a letter, a leading zero, an empty text, an empty pre-release and an empty middle part
  // are each refused.
  for (const char* bad : {"1.0", "1.0.x", "01.0.0", "", "1.0.0-", "1..0"}) EXPECT_FALSE(is_newer(bad, "1.0.0")) << bad;
}

TEST(UpdateFeed, FetchAddresses) {
  struct Case {
    const char* url;
    bool allow_loopback_http;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"https://downloads.example/pro/latest.json", false, true},
      {"HTTPS://downloads.example/p", false, true},
      {"http://downloads.example/pro/latest.json", false, false},
      {"http://downloads.example/pro/latest.json", true, false},
      {"http://127.0.0.1:8080/pro/latest.json", false, false},
      {"http://127.0.0.1:8080/pro/latest.json", true, true},
      {"http://localhost/x", true, true},
      {"http://[::1]:80/x", true, true},
      {"http://127.0.0.1@evil.example/x", true, false},
      {"http://127.0.0.1.evil.example/x", true, false},
      {"ftp://127.0.0.1/x", true, false},
      {"file:///etc/passwd", true, false},
      {"https://", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(check_fetch_url(c.url, c.allow_loopback_http).has_value(), c.ok) << c.url;
  EXPECT_EQ(check_fetch_url("http://x.example/", false).error(), "The update address must use HTTPS: http://x.example/");
}

}  // namespace
}  // namespace palox::updater
