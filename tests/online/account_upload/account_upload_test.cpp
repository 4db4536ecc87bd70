// The three uploads against a local fake of the account service on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "online/account_upload/account_upload.h"
#include "online/analytics/analytics_commands.h"
#include "shell/commands/command_args.h"
#include "online/diagnostics/diagnostics_commands.h"
#include "support/cut_short_server.h"
#include "support/endless_server.h"

namespace palox::account_upload {
namespace {

// One request as the service saw it. The flag is kept beside device_id because httplib returns an
// empty string for a missing header, which would look the same as a header sent empty.
struct Received {
  std::string path;
  std::string body;
  std::string content_type;
  std::string device_id;
  bool has_device_id = false;
};

// Accepts posts on the three upload paths, records each one and gives them all the answer set
// last. The server runs on its own thread, so the answer and the record are shared under mutex_.
class FakeAccountService {
 public:
  FakeAccountService() {
    auto answer = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      received_.push_back({req.path, req.body, req.get_header_value("Content-Type"), req.get_header_value("X-Device-Id"),
                           req.has_header("X-Device-Id")});
      res.status = status_;
      res.set_content(body_, "application/json");
    };
    // A post to another path is not recorded and gets httplib's own 404, so a wrong path shows up
    // as a failed upload.
    for (const char* path : {"/analytics/ingest", "/diagnostics/submit", "/firmware/snapshot"}) server_.Post(path, answer);
    // 16 MiB leaves room above the largest upload limit of 5242880 bytes, so a refusal for size
    // comes from the code under test and not from this server.
    server_.set_payload_max_length(16 * 1024 * 1024);
    // The port is bound before the thread starts, so url() is valid once construction is done.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeAccountService() {
    // Stopping makes the listening call return; only then can the thread be joined.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  // Returns a copy, because a handler may append to the list while the caller is still reading.
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_ = "{}";
  std::vector<Received> received_;
};

// The post member is left at its default, so requests really travel to the service. The fixed
// device id lets a test compare the header exactly.
UploadDeps deps_for(const FakeAccountService& service) {
  UploadDeps d;
  d.base_url = service.url();
  d.device_id = [] { return std::string("PLX-0123456789abcdef0123456789abcdef"); };
  return d;
}

// A JSON string value of exactly n bytes.
std::string json_text_of_size(std::size_t n) { return "\"" + std::string(n - 2, 'a') + "\""; }

TEST(UploadPayload, LocalChecksInOrder) {
  // Each limit is inclusive: 65536 bytes pass and 65537 do not, where the size counts the quotes
  // as well, so 65536 is 65534 letters plus two. Size is judged before syntax, so 70000 opening
  // braces are reported as too large and not as bad JSON. A bare value and surrounding white space
  // are accepted, while two values in a row, white space alone and a byte that is not UTF-8 are
  // refused.
  const std::tuple<Upload, std::string, std::optional<std::string>> cases[] = {
      {Upload::Analytics, "", "Payload is empty"},
      {Upload::Analytics, json_text_of_size(65536), std::nullopt},
      {Upload::Analytics, json_text_of_size(65537), "Payload too large (65537 bytes, max 65536)"},
      {Upload::Analytics, std::string(70000, '{'), "Payload too large (70000 bytes, max 65536)"},
      {Upload::FirmwareSnapshot, json_text_of_size(1048577), "Payload too large (1048577 bytes, max 1048576)"},
      {Upload::Diagnostics, json_text_of_size(5242880), std::nullopt},
      {Upload::Diagnostics, json_text_of_size(5242881), "Payload too large (5242881 bytes, max 5242880)"},
      {Upload::Analytics, "5", std::nullopt},
      {Upload::Analytics, " \n{\"a\":[1,2]}\t ", std::nullopt},
      {Upload::Analytics, "{} {}", "Payload is not valid JSON"},
      {Upload::Analytics, "{\"a\":1", "Payload is not valid JSON"},
      {Upload::Analytics, "   ", "Payload is not valid JSON"},
      {Upload::Analytics, "\"\xff\"", "Payload is not valid JSON"},
      // Deep nesting is checked without building a tree, so it cannot exhaust the stack.
      {Upload::Diagnostics, std::string(1000000, '[') + std::string(1000000, ']'), std::nullopt},
  };
  // Only the first 40 characters are printed on failure, since some payloads run to megabytes.
  for (const auto& [upload, payload, want] : cases) EXPECT_EQ(payload_error(upload, payload), want) << payload.substr(0, 40);
}

TEST(UploadStatus, EveryStatusHasItsText) {
  using U = Upload;
  // The same status can read differently for each upload: 400 has a text of its own only for the
  // firmware snapshot, and the diagnostics texts add advice on trying again.
  const std::tuple<U, long, std::string> cases[] = {
      {U::Analytics, 400, "Server returned an error (400)."},
      {U::Analytics, 413, "Analytics payload is too large."},
      {U::Analytics, 429, "Too many submissions. Please wait and try again."},
      {U::Analytics, 500, "Server returned an error (500)."},
      {U::Diagnostics, 400, "Server returned an error (400). Please try again later."},
      {U::Diagnostics, 413, "Diagnostics bundle is too large to submit."},
      {U::Diagnostics, 429, "Too many submissions. Please wait a few minutes and try again."},
      {U::Diagnostics, 503, "Server returned an error (503). Please try again later."},
      {U::FirmwareSnapshot, 400, "Invalid firmware snapshot payload."},
      {U::FirmwareSnapshot, 401, "Server returned an error (401)."},
      {U::FirmwareSnapshot, 413, "Firmware snapshot payload is too large."},
      {U::FirmwareSnapshot, 429, "Too many submissions. Please wait and try again."},
      {U::FirmwareSnapshot, 302, "Server returned an error (302)."},
  };
  FakeAccountService service;
  for (const auto& [upload, status, want] : cases) {
    // The body carries a bundleId on purpose, to show that a refusing status gives no reference
    // even when one is sent.
    service.answer(static_cast<int>(status), "{\"bundleId\":\"x\"}");
    auto outcome = submit_upload(upload, "{}", deps_for(service));
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.error, want) << status;
    EXPECT_EQ(outcome.bundle_id, std::nullopt);
  }
}

TEST(UploadRequest, PostsThePayloadByteForByteWithItsHeaders) {
  FakeAccountService service;
  // The outer white space, the uneven spacing and the number 2.50 would be lost if the payload
  // were parsed and written out again.
  const std::string payload = " {\"note\":\"caf\xc3\xa9\",\"n\":[1, 2.50]}\n";
  for (Upload upload : {Upload::Analytics, Upload::Diagnostics, Upload::FirmwareSnapshot})
    EXPECT_TRUE(submit_upload(upload, payload, deps_for(service)).success);
  auto got = service.received();
  ASSERT_EQ(got.size(), 3u);
  const char* paths[] = {"/analytics/ingest", "/diagnostics/submit", "/firmware/snapshot"};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].path, paths[i]);
    EXPECT_EQ(got[i].body, payload);
    EXPECT_EQ(got[i].content_type, "application/json");
    // Index 1 is the diagnostics upload, the only one of the three that sends the device id.
    EXPECT_EQ(got[i].has_device_id, i == 1) << paths[i];
  }
  EXPECT_EQ(got[1].device_id, "PLX-0123456789abcdef0123456789abcdef");
  // A refused payload never reaches the service.
  EXPECT_EQ(submit_upload(Upload::Analytics, "", deps_for(service)).error, "Payload is empty");
  // The count is still three, so the check of the payload ran before any request.
  EXPECT_EQ(service.received().size(), 3u);
}

// Any JSON answer (or none) with a 2xx is a success; only a text bundleId of an object is a
// reference. A 2xx that is not JSON (a portal's page, garbage, a hostile nesting) is no proof.
TEST(UploadResult, BundleIdOnlyFromATextMember) {
  // A number as bundleId or an array as answer still counts as success, only without a reference.
  // The nested answer is refused although its brackets balance, unlike a deeply nested payload,
  // which passes the local check.
  const std::tuple<int, std::string, bool, std::optional<std::string>> cases[] = {
      {200, R"({"bundleId":"B-17"})", true, "B-17"}, {201, R"({"bundleId":42})", true, std::nullopt},
      {200, R"(["B-17"])", true, std::nullopt}, {204, "", true, std::nullopt},
      {200, "not json", false, std::nullopt}, {200, "<html><body>Sign in</body></html>", false, std::nullopt},
      {200, std::string(100000, '[') + std::string(100000, ']'), false, std::nullopt},
  };
  FakeAccountService service;
  for (const auto& [status, body, success, want] : cases) {
    service.answer(status, body);
    auto outcome = submit_upload(Upload::Diagnostics, "{}", deps_for(service));
    EXPECT_EQ(outcome.success, success) << body.substr(0, 20);
    EXPECT_EQ(outcome.bundle_id, want);
    if (success) EXPECT_EQ(outcome.error, std::nullopt);
    else EXPECT_EQ(outcome.error, "Server returned an unexpected answer (" + std::to_string(status) + ").");
  }
  // The bundleId key is written for diagnostics only; the other two uploads leave it out instead
  // of writing null. Quotes inside an error are escaped.
  EXPECT_EQ(outcome_json(Upload::Diagnostics, {true, "B-17", std::nullopt}), R"({"success":true,"bundleId":"B-17","error":null})");
  EXPECT_EQ(outcome_json(Upload::Analytics, {true, std::nullopt, std::nullopt}), R"({"success":true,"error":null})");
  EXPECT_EQ(outcome_json(Upload::FirmwareSnapshot, {false, std::nullopt, "a \"b\""}), R"({"success":false,"error":"a \"b\""})");
}

TEST(UploadReach, ClosedPortIsAResultNotAFailure) {
  UploadDeps d;
  // Counts on port 9 having no listener, so the connection is refused at once.
  d.base_url = "http://127.0.0.1:9";
  auto analytics = submit_upload(Upload::Analytics, "{}", d);
  ASSERT_TRUE(analytics.error);
  EXPECT_EQ(*analytics.error, "Could not reach the server. ([failure:unreachable])");
  auto diagnostics = submit_upload(Upload::Diagnostics, "{}", d);
  ASSERT_TRUE(diagnostics.error);
  EXPECT_EQ(*diagnostics.error, "Could not reach the server. Check your internet connection and try again. ([failure:unreachable])");
}

// The cause in brackets names the kind of failure for the page to word; curl's own text
// ("Operation timed out after 30030 milliseconds with 0 bytes received") is in the log only.
TEST(UploadReach, TheCauseNamesTheKindAndTheLibrarysTextIsLogged) {
  const std::string curl = "Operation timed out after 30030 milliseconds with 0 bytes received";
  UploadDeps d;
  d.base_url = "http://127.0.0.1:9";
  // Replacing post keeps this test off the network, and a fixed error text makes it possible to
  // look for the exact words in the log.
  d.post = [&](const utils::HttpRequest&) -> utils::HttpResult {
    return std::unexpected(utils::HttpError{false, 0, curl, false, true});
  };
  ::testing::internal::CaptureStderr();
  auto snapshot = submit_upload(Upload::FirmwareSnapshot, "{}", d);
  // The capture is closed before the assertions, so a failing one cannot leave stderr redirected.
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(snapshot.error);
  EXPECT_EQ(*snapshot.error, "Could not reach the server. ([failure:timed-out])");
  EXPECT_NE(logged.find("[Upload] /firmware/snapshot failed: " + curl), std::string::npos) << logged;
}

// An answer whose body breaks off or never ends is no proof that the upload arrived; a
// refusing status still decides its text.
TEST(UploadReach, AnAnswerCutShortOrEndlessIsNoSuccess) {
  // The status says 201, but the JSON ends inside the bundleId text, so neither success nor a
  // partial reference may come out.
  testing::CutShortServer ok(201, R"({"bundleId":"b-)");
  UploadDeps d;
  d.base_url = ok.url();
  d.device_id = [] { return std::string("PLX-0"); };
  auto diagnostics = submit_upload(Upload::Diagnostics, "{}", d);
  EXPECT_FALSE(diagnostics.success);
  EXPECT_EQ(diagnostics.error, "Server returned an unexpected answer (201).");
  testing::EndlessServer endless;
  d.base_url = endless.url();
  auto firmware = submit_upload(Upload::FirmwareSnapshot, "{}", d);
  EXPECT_EQ(firmware.error, "Server returned an unexpected answer (200).");
  // Shows that reading stops at a limit: if the endless body were kept as it arrived, memory would
  // climb past 128 MiB.
  EXPECT_LT(testing::peak_rss_bytes(), 128u * 1024 * 1024);
  // The status is already a refusal, so the broken body does not matter and the usual text for 500
  // is expected.
  testing::CutShortServer refused(500);
  d.base_url = refused.url();
  auto analytics = submit_upload(Upload::Analytics, "{}", d);
  EXPECT_EQ(analytics.error, status_error(Upload::Analytics, 500));
}

TEST(UploadBaseUrl, HttpsOrLoopbackOnly) {
  // A trailing slash is removed, because the upload paths begin with one. Plain http is accepted
  // only when the whole host is a loopback one, so 127.0.0.1.evil.example fails although it begins
  // with a loopback address. A URL without a host gives no value, just like an empty text.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://account.example/", "https://account.example"}, {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://localhost:1/", "http://localhost:1"}, {"http://[::1]:5", "http://[::1]:5"},
      {"http://account.example", std::nullopt}, {"http://127.0.0.1.evil.example", std::nullopt},
      {"ftp://127.0.0.1", std::nullopt}, {"https://", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(usable_base_url(text), want) << text;
}

// Wraps the payload as a JSON string and pairs it with the command's own entry, so "[1]" reaches
// the command as text and not as an array.
commands::CommandArgs payload_args(const char* command, std::string payload) {
  const auto* spec = commands::find_command(command);
  EXPECT_NE(spec, nullptr);
  return commands::CommandArgs(*spec, {commands::Json(std::move(payload))});
}

TEST(UploadCommands, RegisteredBodiesAnswerResultTextFromTheSetting) {
  FakeAccountService service;
  // Set before the commands are registered, so the address is in place whenever they read it.
  setenv("PALOX_ACCOUNT_SERVICE_URL", service.url().c_str(), 1);
  commands::CommandRegistry registry;
  commands::Services services;
  analytics::register_analytics_commands(registry, services);
  diagnostics::register_diagnostics_commands(registry, services, [] { return std::string("PLX-test"); });
  // All three commands get this same answer, yet only the diagnostics result is expected to show
  // the reference.
  service.answer(201, R"({"bundleId":"R-1"})");
  const std::pair<const char*, std::string> cases[] = {
      {"submit_analytics", R"({"success":true,"error":null})"},
      {"submit_diagnostics", R"({"success":true,"bundleId":"R-1","error":null})"},
      {"submit_firmware_snapshot", R"({"success":true,"error":null})"},
  };
  for (const auto& [name, want] : cases) {
    // The registered body is called directly, without a dispatcher in between.
    auto result = (*registry.body(name))(payload_args(name, "[1]"), {});
    ASSERT_TRUE(result) << name;
    EXPECT_EQ(result->get<std::string>(), want) << name;
  }
  // Index 1 depends on the order of the cases above, where submit_diagnostics comes second.
  EXPECT_EQ(service.received().at(1).device_id, "PLX-test");
  auto refused = (*registry.body("submit_firmware_snapshot"))(payload_args("submit_firmware_snapshot", "nope"), {});
  // A refused payload is still a completed command: the refusal stands inside the result text and
  // is not a command error.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->get<std::string>(), R"({"success":false,"error":"Payload is not valid JSON"})");
  unsetenv("PALOX_ACCOUNT_SERVICE_URL");
}

}  // namespace
}  // namespace palox::account_upload
