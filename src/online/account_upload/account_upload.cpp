/*
 * Checks a JSON payload locally, posts it to one of three service paths and turns whatever happens
 * into an UploadOutcome. The upload kind selects a rule with path, size limit, timeout and device
 * header, and also the wording of errors. submit_upload goes from payload check to request,
 * transport result, status and answer body, and returns at the first failure with its text set.
 * The base address comes in through UploadDeps, so the address rules here apply only if the caller
 * uses them.
 */
#include "online/account_upload/account_upload.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "utils/json_depth.h"
#include "utils/json_text.h"
#include "utils/log.h"
#include "utils/service_failure.h"

namespace palox::account_upload {

namespace {

using namespace std::chrono_literals;

// The limits are 64 KiB, 5 MiB and 1 MiB; only the diagnostics rule asks for the device header.
constexpr UploadRule kAnalytics{"/analytics/ingest", 65536, 30s, false};
constexpr UploadRule kDiagnostics{"/diagnostics/submit", 5242880, 30s, true};
constexpr UploadRule kFirmware{"/firmware/snapshot", 1048576, 60s, false};
// The service's answers are short JSON; anything longer is not one of them.
constexpr std::size_t kUploadAnswerLimit = 64 * 1024;

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The host of "scheme://host[:port][/...]" without brackets or port.
std::string_view host_of(std::string_view rest) {
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // An IPv6 literal has colons of its own, so its end is the bracket: "[::1]:80" gives "::1".
  // Without a closing bracket the host is empty and matches no loopback form.
  if (starts_with(rest, "[")) {
    const auto close = rest.find(']');
    return close == std::string_view::npos ? std::string_view{} : rest.substr(1, close - 1);
  }
  return rest.substr(0, rest.find(':'));
}

// "localhost", "::1" or a dotted 127.x.y.z address.
bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  if (!starts_with(host, "127.")) return false;
  int parts = 1;
  int digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 4 && digits > 0;
}

void append_nullable(std::string& out, const std::optional<std::string>& text) {
  if (text) utils::append_json_string(out, *text);
  else out += "null";
}

}  // namespace

// The reference stays valid for the whole run, since it names a constant at namespace scope.
const UploadRule& upload_rule(Upload upload) {
  switch (upload) {
    case Upload::Analytics: return kAnalytics;
    case Upload::Diagnostics: return kDiagnostics;
    case Upload::FirmwareSnapshot: break;
  }
  return kFirmware;
}

std::optional<std::string> usable_base_url(std::string_view text) {
  std::string url(text);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (starts_with(url, "https://") && url.size() > 8) return url;
  if (starts_with(url, "http://") && is_loopback_host(host_of(std::string_view(url).substr(7)))) return url;
  return std::nullopt;
}

std::string account_service_url() {
  const char* env = std::getenv("PALOX_ACCOUNT_SERVICE_URL");
  if (env == nullptr || *env == '\0') return kDefaultAccountServiceUrl;
  if (auto url = usable_base_url(env)) return *url;
  // The log line names the variable but leaves out its value.
  utils::log_line("[Uploads] PALOX_ACCOUNT_SERVICE_URL is neither https nor a loopback address; using the default");
  return kDefaultAccountServiceUrl;
}

// The cheap checks come first, so an oversized payload is never parsed. For analytics 65536 bytes
// pass, and 65537 give "Payload too large (65537 bytes, max 65536)".
std::optional<std::string> payload_error(Upload upload, std::string_view payload) {
  const auto limit = upload_rule(upload).limit;
  if (payload.empty()) return "Payload is empty";
  if (payload.size() > limit)
    return "Payload too large (" + std::to_string(payload.size()) + " bytes, max " + std::to_string(limit) + ")";
  // Strict: one value, whitespace around it, nothing after it. The check builds no tree.
  if (!nlohmann::json::accept(payload)) return "Payload is not valid JSON";
  return std::nullopt;
}

std::string status_error(Upload upload, long status) {
  const bool diagnostics = upload == Upload::Diagnostics;
  // For the other uploads a 400 gets the general text with the code.
  if (status == 400 && upload == Upload::FirmwareSnapshot) return "Invalid firmware snapshot payload.";
  if (status == 413) {
    switch (upload) {
      case Upload::Analytics: return "Analytics payload is too large.";
      case Upload::Diagnostics: return "Diagnostics bundle is too large to submit.";
      case Upload::FirmwareSnapshot: return "Firmware snapshot payload is too large.";
    }
  }
  if (status == 429)
    return diagnostics ? "Too many submissions. Please wait a few minutes and try again."
                       : "Too many submissions. Please wait and try again.";
  const std::string code = std::to_string(status);
  return diagnostics ? "Server returned an error (" + code + "). Please try again later."
                     : "Server returned an error (" + code + ").";
}

std::string unexpected_answer_error(long status) {
  return "Server returned an unexpected answer (" + std::to_string(status) + ").";
}

std::string unreachable_error(Upload upload, std::string_view cause) {
  const std::string text(cause);
  return upload == Upload::Diagnostics
             ? "Could not reach the server. Check your internet connection and try again. (" + text + ")"
             : "Could not reach the server. (" + text + ")";
}

// The diagnostics answer has the bundleId key even after a failure, then as null. Variable text
// goes through append_json_string, which keeps the hand-built JSON well formed.
std::string outcome_json(Upload upload, const UploadOutcome& outcome) {
  std::string out = "{\"success\":";
  out += outcome.success ? "true" : "false";
  if (upload == Upload::Diagnostics) {
    out += ",\"bundleId\":";
    append_nullable(out, outcome.bundle_id);
  }
  out += ",\"error\":";
  append_nullable(out, outcome.error);
  out += '}';
  return out;
}

UploadOutcome submit_upload(Upload upload, const std::string& payload, const UploadDeps& deps) {
  const UploadRule& rule = upload_rule(upload);
  // The outcome starts as a failure, and success is set in one place, after the last check.
  UploadOutcome outcome;
  if (auto error = payload_error(upload, payload)) {
    outcome.error = std::move(error);
    return outcome;
  }
  utils::HttpRequest request;
  request.url = deps.base_url + rule.path;
  request.method = utils::HttpMethod::Post;
  request.body = payload;
  // A redirect is not followed: a 3xx is an answer like any other status.
  request.max_redirects = 0;
  request.timeout = rule.timeout;
  request.headers.emplace_back("Content-Type", "application/json");
  request.max_body = kUploadAnswerLimit;
  // Without a device_id callback the upload still goes out, just without the header; calling an
  // empty std::function would throw.
  if (rule.sends_device_id && deps.device_id) request.headers.emplace_back("X-Device-Id", deps.device_id());
  if (!deps.post) {
    outcome.error = "Failed to build HTTP client: no transport";
    return outcome;
  }
  auto sent = deps.post(request);
  // A body that broke off is not handled here, because a status had already arrived; it is judged
  // by that status below.
  if (!sent && !sent.error().body_broken) {
    // The cause in brackets names the kind of failure; curl's text goes to the log.
    const std::string log_prefix = std::string("[Upload] ") + rule.path + " failed: ";
    outcome.error = unreachable_error(upload, utils::report_http_failure(sent.error(), log_prefix));
    return outcome;
  }
  // A broken 500 thus reads like a complete one, while a broken 200 goes on to the readability
  // check and fails there.
  const long status = sent ? sent->status : sent.error().status;
  if (status < 200 || status > 299) {
    outcome.error = status_error(upload, status);
    return outcome;
  }
  // The service answers JSON or nothing: a 2xx that broke off or is not JSON (a captive
  // portal's page, a proxy's garbage) is no proof that the upload arrived.
  const bool readable = sent && (sent->body.find_first_not_of(" \t\r\n") == std::string::npos ||
                                 (!utils::json_text_nested_deeper_than(sent->body) &&
                                  nlohmann::json::accept(sent->body)));
  // An empty or blank body is readable, "<html>" is not. The nesting check runs before the parser
  // sees the text. Past this point sent holds a value, which the body access below relies on.
  if (!readable) {
    utils::log_line("[Upload] Unexpected answer with status " + std::to_string(status) + " to " + rule.path);
    outcome.error = unexpected_answer_error(status);
    return outcome;
  }
  outcome.success = true;
  // A body of blanks gets in here too; parsing without exceptions then gives a discarded value,
  // which is no object, so the upload succeeds without a bundle id.
  if (upload == Upload::Diagnostics && !sent->body.empty()) {
    // Only a text bundleId of an object is a reference; any other JSON answer still counts.
    auto body = nlohmann::json::parse(sent->body, nullptr, false);
    if (body.is_object()) {
      auto id = body.find("bundleId");
      if (id != body.end() && id->is_string()) outcome.bundle_id = id->get<std::string>();
    }
  }
  return outcome;
}

}  // namespace palox::account_upload
