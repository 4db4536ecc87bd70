/*
 * Takes the updater plugin through check, download and install against a local HTTP server, with
 * folder installers in place of a real package installation. FakeFeed serves whatever feed and
 * package a test sets, and Harness joins it to a plugin, two key pairs and a record of emitted
 * events. A check answers a record whose rid the later commands need, so tests run check first and
 * pass that rid on. The server answers on its own threads, so its content and the event list are
 * guarded by mutexes.
 */
#include "shell/updater/updater_plugin.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "signing.h"

namespace palox::updater {
namespace {

using testing::KeyPair;

// A local feed and download service on 127.0.0.1.
class FakeFeed {
 public:
  // Routes are set before the server starts to listen, so no request can arrive without a handler.
  FakeFeed() {
    server_.Get("/pro/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      ++feed_requests;
      std::lock_guard lock(mutex_);
      res.status = feed_status_;
      // A 204 answer has no body, so the feed text is left out.
      if (feed_status_ != 204) res.set_content(feed_, "application/json");
    });
    server_.Get("/pkg.deb", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      accept = req.get_header_value("Accept");
      // A copy, captured by value below: the provider runs after this handler has returned and
      // released the lock, when serve() may already be replacing package_.
      const std::string body = package_;
      if (chunked_) {
        // A chunked answer carries no Content-Length, which lets a test see how the plugin reports
        // a download of unknown size.
        res.set_chunked_content_provider("application/octet-stream", [body](std::size_t, httplib::DataSink& sink) {
          // Writes pieces of 1000 bytes; a package of 25003 bytes goes out as 25 full pieces and
          // one of 3.
          for (std::size_t at = 0; at < body.size(); at += 1000) sink.write(body.data() + at, std::min<std::size_t>(1000, body.size() - at));
          sink.done();
          return true;
        });
      } else {
        res.set_content(body, "application/octet-stream");
      }
    });
    // Binding here, before the thread starts, makes the port known to base() at once; the system
    // picks a free one, so parallel runs do not collide.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The wait that follows keeps a first request, or the stop() of a very short test, from coming
    // before the server is listening.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~FakeFeed() {
    // stop() makes the listening call return; without it join() would wait forever, and without
    // join() destroying the running thread would end the program.
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Swaps status, feed and package under one lock, so a request never sees the feed of one case
  // with the package of another.
  void serve(int status, std::string feed, std::string package, bool chunked = false) {
    std::lock_guard lock(mutex_);
    feed_status_ = status;
    feed_ = std::move(feed);
    package_ = std::move(package);
    chunked_ = chunked;
  }
  // Counted outside the lock, hence atomic; a count of 0 proves that a refused address was never
  // contacted.
  std::atomic<int> feed_requests{0};
  std::string accept;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  // Until serve() is called the feed says that there is no update.
  int feed_status_ = 204;
  std::string feed_, package_;
  bool chunked_ = false;
};

// Offers a single platform, under the key that the harness options list first.
std::string feed_json(const std::string& version, const std::string& url, const std::string& signature,
                      const std::string& notes = "### Fixes\n- **Faster** start") {
  return Json{{"version", version},
              {"notes", notes},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms", {{"linux-x86_64-deb", {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

struct Harness {
  Harness() : dir(testing::fresh_dir("plugin")), signer(dir / "keys"), other(dir / "other") {
    // AfterInstall::Return lets the test go on after an install; the ended counter has to stay at
    // 0 with it.
    installer = std::make_shared<FolderInstaller>(dir / "installed", AfterInstall::Return);
    UpdaterHooks hooks;
    // The hooks hold this, so a Harness must not be copied or moved once it is built.
    hooks.emit = [this](const std::string& window, const std::string& event, const Json& payload) {
      std::lock_guard lock(mutex);
      events.push_back({window, event, payload});
    };
    hooks.end_program = [this] { ++ended; };
    plugin = std::make_shared<UpdaterPlugin>(installer, hooks, dir / "downloads");
    plugin->set_options(options(feed.base() + "/pro/latest.json", true));
  }
  UpdaterOptions options(std::string endpoint, bool allow_http) const {
    UpdaterOptions o;
    o.endpoints = {std::move(endpoint)};
    // The plugin knows this key alone, so packages signed by other must be refused.
    o.pubkey = signer.public_key();
    // Every version in the feeds is judged against 1.0.14: 1.0.15 is an update, 1.0.14 and 1.0.9
    // are not.
    o.current_version = "1.0.14";
    o.allow_loopback_http = allow_http;
    o.platform_keys = {"linux-x86_64-deb", "linux-x86_64"};
    o.feed_timeout = std::chrono::seconds(5);
    return o;
  }
  struct Event {
    std::string window, name;
    Json payload;
  };
  // Has to stay ahead of the key pairs: members are initialized in the order of declaration, and
  // both pairs are built in folders under dir.
  std::filesystem::path dir;
  KeyPair signer, other;
  FakeFeed feed;
  std::shared_ptr<FolderInstaller> installer;
  std::shared_ptr<UpdaterPlugin> plugin;
  std::mutex mutex;
  std::vector<Event> events;
  std::atomic<int> ended{0};
};

TEST(UpdaterPlugin, CheckAnswers) {
  Harness h;
  const std::string pkg = "package";
  struct Case {
    const char* name;
    int status;
    std::string feed;
    bool update;
    std::string error;
  };
  // The signature "s" is no real one, yet the "newer version" row must succeed: check compares
  // versions and addresses, and the signature matters once the package has been downloaded. The
  // last row shows that the package address follows the same HTTPS rule as the feed address.
  const std::vector<Case> cases = {
      {"204 means no update", 204, "", false, ""},
      {"same version", 200, feed_json("1.0.14", h.feed.base() + "/pkg.deb", "s"), false, ""},
      {"older version", 200, feed_json("1.0.9", h.feed.base() + "/pkg.deb", "s"), false, ""},
      {"newer version", 200, feed_json("1.0.15", h.feed.base() + "/pkg.deb", "s"), true, ""},
      // The page words these from the status and the failure token.
      {"server error", 500, "oops", false, std::string(kInvalidReleaseText) + " (HTTP status 500)"},
      {"an HTML page", 200, "<html><body>Welcome</body></html>", false,
       std::string(kInvalidReleaseText) + " [failure:unreadable]"},
      {"no platform of ours", 200, R"({"version":"1.0.15","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       false, "None of the fallback platforms"},
      {"package over plain HTTP elsewhere", 200, feed_json("1.0.15", "http://downloads.example/pkg.deb", "s"), false,
       "The update address must use HTTPS: http://downloads.example/pkg.deb"},
  };
  for (const Case& c : cases) {
    h.feed.serve(c.status, c.feed, pkg);
    auto got = h.plugin->run("check", Json::object(), "main");
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.name;
      // Rows may give the start of the message, as "no platform of ours" does.
      EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << c.name << ": " << got.error();
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    if (!c.update) {
      // No update is a successful answer with a null value, not an error.
      EXPECT_TRUE(got->is_null()) << c.name;
      continue;
    }
    EXPECT_EQ((*got)["version"], "1.0.15");
    EXPECT_EQ((*got)["currentVersion"], "1.0.14");
    EXPECT_EQ((*got)["body"], "### Fixes\n- **Faster** start");
    EXPECT_EQ((*got)["date"], "2026-12-01T10:00:00Z");
    EXPECT_EQ((*got)["rawJson"]["version"], "1.0.15");
    // This number is the handle that download, install and download_and_install take.
    EXPECT_TRUE((*got)["rid"].is_number_unsigned());
    EXPECT_TRUE((*got)["installNeeds"].is_null()) << c.name;
  }
}

// The .deb installer needs pkexec, which the package only recommends, unless it runs as root.
TEST(UpdaterPlugin, InstallerNamesTheProgramItLacks) {
  struct Case {
    bool root, pkexec;
    std::optional<std::string> missing;
  };
  for (const Case& c : {Case{false, false, "pkexec"}, Case{false, true, std::nullopt}, Case{true, false, std::nullopt}}) {
    std::vector<std::string> asked;
    // Both questions about the system are passed in, so the test does not depend on its user or on
    // what is installed; asked records the names looked up.
    DebInstaller deb("/tmp/palox-unused", {[&] { return c.root; }, [&](const std::string& name) {
                                             asked.push_back(name);
                                             return c.pkexec && name == "pkexec";
                                           }});
    EXPECT_EQ(deb.missing_program(), c.missing) << "root " << c.root << ", pkexec " << c.pkexec;
    // As a plain user exactly one lookup is allowed, for pkexec. For root the lookups are left
    // open and the result alone counts.
    if (!c.root) {
      EXPECT_EQ(asked, std::vector<std::string>{"pkexec"});
    }
  }
  // This one searches the real PATH, so sh must be there when the test runs.
  EXPECT_TRUE(program_on_path("sh"));
  EXPECT_FALSE(program_on_path("palox-no-such-program"));

  // The check's record tells the page before anything is downloaded.
  struct Lacking final : FolderInstaller {
    using FolderInstaller::FolderInstaller;
    std::optional<std::string> missing_program() const override { return "pkexec"; }
  };
  // The harness lends its server, options and folder; the plugin under test is a second one with
  // the lacking installer and no hooks.
  Harness h;
  auto plugin = std::make_shared<UpdaterPlugin>(std::make_shared<Lacking>(h.dir / "installed", AfterInstall::Return),
                                                UpdaterHooks{}, h.dir / "downloads");
  plugin->set_options(h.options(h.feed.base() + "/pro/latest.json", true));
  h.feed.serve(200, feed_json("1.0.15", h.feed.base() + "/pkg.deb", "s"), "package");
  auto got = plugin->run("check", Json::object(), "main");
  ASSERT_TRUE(got && got->is_object());
  EXPECT_EQ((*got)["installNeeds"], "pkexec");
}

TEST(UpdaterPlugin, ReleaseRulesRefusePlainFeeds) {
  Harness h;
  // The same loopback address that the other tests use is refused once plain HTTP is switched off.
  h.plugin->set_options(h.options(h.feed.base() + "/pro/latest.json", false));
  auto got = h.plugin->run("check", Json::object(), "main");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "The update address must use HTTPS: " + h.feed.base() + "/pro/latest.json");
  EXPECT_EQ(h.feed.feed_requests.load(), 0);
  // The empty string is a placeholder that the next line removes, leaving a list with no
  // endpoints.
  UpdaterOptions none = h.options("", false);
  none.endpoints.clear();
  h.plugin->set_options(none);
  EXPECT_EQ(h.plugin->run("check", Json::object(), "main").error(), "Updater does not have any endpoints set.");
}

TEST(UpdaterPlugin, InstallsOnlyWhatVerifies) {
  Harness h;
  // 25003 bytes, enough to need several pieces in the chunked case; the different ending would
  // show a lost tail.
  const std::string package = std::string(25000, 'p') + "end";
  std::string changed = package;
  // Keeps the length at 25003, so the signature check has to catch the change, not a size check.
  changed[100] = 'q';
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    bool chunked;
    std::string error;  // empty: installed
    // Rows that leave the path out get the route that exists; "/gone.deb" has no handler, so the
    // server answers 404.
    std::string path = "/pkg.deb";
  };
  // The first two rows differ in nothing but the transfer form and must both install. The next
  // three fail on the signature, the last on the download itself.
  const std::vector<Case> cases = {
      {"signed package", package, h.signer.sign(package), false, ""},
      {"without a content length", package, h.signer.sign(package), true, ""},
      {"signed by another key", package, h.other.sign(package), false, "The signature was made with another key"},
      {"a changed package byte", changed, h.signer.sign(package), false, "The package signature does not verify"},
      {"a truncated signature", package, h.signer.sign(package).substr(0, 60), false, "The signature is not"},
      {"a missing package", package, h.signer.sign(package), false, "The update service refused the download (status 404)", "/gone.deb"},
  };
  for (const Case& c : cases) {
    // Without this a package installed by an earlier row would make a refused one look installed.
    std::filesystem::remove_all(h.dir / "installed");
    {
      // The inner block gives the lock back before the plugin runs; the emit hook takes the same
      // mutex and would block otherwise.
      std::lock_guard lock(h.mutex);
      h.events.clear();
    }
    h.feed.serve(200, feed_json("1.0.15", h.feed.base() + c.path, c.signature), c.served, c.chunked);
    auto update = h.plugin->run("check", Json::object(), "main");
    // Even the rows with a bad signature must pass the check; the refusal belongs to the install
    // step.
    ASSERT_TRUE(update && update->is_object()) << c.name;
    // The 7 in the channel text comes back in the event name, updater:channel-7.
    auto got = h.plugin->run("download_and_install", Json{{"rid", (*update)["rid"]}, {"onEvent", "__CHANNEL__:7"}}, "main");
    const bool installed = std::filesystem::exists(h.dir / "installed" / "palox_1.0.15.deb");
    // The downloaded file goes once it is installed or refused.
    EXPECT_TRUE(std::filesystem::is_empty(h.dir / "downloads")) << c.name;
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << c.name << ": " << got.error();
      EXPECT_FALSE(installed) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    ASSERT_TRUE(installed) << c.name;
    EXPECT_EQ(testing::read_text(h.dir / "installed" / "palox_1.0.15.deb"), package) << c.name;
    EXPECT_EQ(h.feed.accept, "application/octet-stream");
    std::lock_guard lock(h.mutex);
    // Three is the least a download can emit: Started, one Progress and Finished.
    ASSERT_GE(h.events.size(), 3u) << c.name;
    std::uint64_t received = 0;
    for (std::size_t i = 0; i < h.events.size(); ++i) {
      const auto& e = h.events[i];
      EXPECT_EQ(e.window, "main");
      EXPECT_EQ(e.name, "updater:channel-7");
      // The index counts across all kinds of event from 0 without gaps, so a lost or reordered
      // event shows up here.
      EXPECT_EQ(e.payload["index"], i);
      const std::string kind = e.payload["event"];
      if (i == 0) {
        EXPECT_EQ(kind, "Started");
        // With an unknown size the field has to be absent, not zero or null.
        if (c.chunked) EXPECT_FALSE(e.payload["data"].contains("contentLength")) << c.name;
        else EXPECT_EQ(e.payload["data"]["contentLength"], package.size()) << c.name;
      } else if (i + 1 == h.events.size()) {
        EXPECT_EQ(kind, "Finished");
      } else {
        EXPECT_EQ(kind, "Progress");
        received += e.payload["data"]["chunkLength"].get<std::uint64_t>();
      }
    }
    // The Progress sizes must add up to the whole package, however the transfer was cut into
    // pieces.
    EXPECT_EQ(received, package.size()) << c.name;
  }
  EXPECT_EQ(h.ended.load(), 0);
}

TEST(UpdaterPlugin, SeparateStepsAndTheEndOfTheProgram) {
  Harness h;
  const std::string package = "deb bytes";
  h.feed.serve(200, feed_json("1.0.15", h.feed.base() + "/pkg.deb", h.signer.sign(package)), package);
  // No check has run yet, so no update can stand behind the rid 99.
  EXPECT_FALSE(h.plugin->run("download_and_install", Json{{"rid", 99}}, "main"));
  auto update = h.plugin->run("check", Json::object(), "main");
  ASSERT_TRUE(update && update->is_object());
  const Json rid{{"rid", (*update)["rid"]}};
  // The early install must fail without using up the rid, since download and install go on with
  // the same one.
  EXPECT_EQ(h.plugin->run("install", rid, "main").error(), "The update has not been downloaded yet");
  ASSERT_TRUE(h.plugin->run("download", rid, "main"));
  EXPECT_FALSE(std::filesystem::exists(h.dir / "installed" / "palox_1.0.15.deb"));
  // The verified package waits in the download folder for the install step.
  EXPECT_FALSE(std::filesystem::is_empty(h.dir / "downloads"));
  ASSERT_TRUE(h.plugin->run("install", rid, "main"));
  EXPECT_EQ(testing::read_text(h.dir / "installed" / "palox_1.0.15.deb"), package);
  EXPECT_TRUE(std::filesystem::is_empty(h.dir / "downloads"));

  // An installer that ends the program hands over to the quit path.
  auto ending = std::make_shared<FolderInstaller>(h.dir / "ending", AfterInstall::EndProgram);
  // A promise can be set once, so a second call of end_program would throw.
  std::promise<void> ended;
  UpdaterHooks hooks;
  hooks.end_program = [&] { ended.set_value(); };
  auto plugin = std::make_shared<UpdaterPlugin>(ending, hooks, h.dir / "downloads");
  plugin->set_options(h.options(h.feed.base() + "/pro/latest.json", true));
  // The second plugin runs its own check to get the rid it is then given.
  auto found = plugin->run("check", Json::object(), "main");
  ASSERT_TRUE(found && found->is_object());
  // call() answers through a callback, so the result is carried back by a promise; the 10 second
  // wait turns a lost answer into a failure, not a hang.
  std::promise<std::expected<Json, std::string>> answered;
  plugin->call("download_and_install", Json{{"rid", (*found)["rid"]}}, "main",
               [&](std::expected<Json, std::string> r) { answered.set_value(std::move(r)); });
  auto answer = answered.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(answer.get());
  // The wait of zero seconds checks the order: end_program must already have run when the answer
  // arrives.
  EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(ending->installed().size(), 1u);
}

TEST(UpdaterPlugin, Channels) {
  // A channel comes either as the prefixed text or as a bare number. Another prefix, a prefix
  // without digits, a negative number, null and digits followed by a letter give no channel.
  EXPECT_EQ(read_channel(Json("__CHANNEL__:12")), 12u);
  EXPECT_EQ(read_channel(Json(5)), 5u);
  for (const Json& bad : {Json("collector:dish"), Json("__CHANNEL__:"), Json(-1), Json(nullptr), Json("12a")})
    EXPECT_FALSE(read_channel(bad)) << bad.dump();
  EXPECT_EQ(channel_event_name(3), "updater:channel-3");
}

}  // namespace
}  // namespace palox::updater
